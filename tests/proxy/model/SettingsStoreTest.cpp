/*
 * Tests reading and writing the settings file. SaveSettings writes a ProxyLists (policy entries,
 * then users with periods, day counts and history) in a fixed layout whose lines end in CR LF.
 * LoadSettings reads such a file back, appends to the lists it is given, and reports through
 * FileResult: Ok, Notice for values named but kept, Partial when reading stopped early, Unusable
 * when nothing could be read, plus message text, caption and icon. KeepOriginalAside and
 * SettingsStore put a file aside before it is replaced, and a store save also drops days and
 * history past keeping. The helpers build users, policies and the sample file's exact bytes.
 */
#include "proxy/model/SettingsStore.h"
#include "common/core/LocaleDateTime.h"
#include "common/core/TaggedText.h"
#include "proxy/model/SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tests/proxy/model/ModelTestSupport.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/LocaleTestSupport.h"
#include "tests/support/ProcessTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace zelto::proxy;
using zelto::FileResult;
using zelto::KeepOriginalAside;
using zelto::MessageIcon;

namespace {

using testsupport::LocalPath;
using testsupport::ReadFileBytes;

// ASSERT_TRUE inside a helper returns only from this helper, so a failed write is reported but the
// calling test carries on.
void writeFile(const QString &path, const std::string &bytes)
{
    ASSERT_TRUE(testsupport::WriteFileBytes(path, bytes));
}

// A user whose history holds `history`: lines kept as text, as a file
// leaves those that do not read.
UserPtr makeUser(std::string name, std::string ip, int64_t max, int32_t type, int64_t current,
                 bool enabled, std::initializer_list<std::string_view> history)
{
    auto u = std::make_shared<ProxyUser>();
    u->Name = std::move(name);
    u->IP = std::move(ip);
    u->MaxTraffic = max;
    u->TrafficType = type;
    u->CurrentTraffic = current;
    u->Enabled = enabled;
    u->History = modeltest::TextHistory(history);
    return u;
}

// Arguments run year, month, day, hour, minute, second; the result is the local-time value that
// history lines carry, so tests can compare it with what a file reads back.
zelto::LocalSeconds At(int y, int mo, int d, int h, int mi, int s)
{
    return zelto::LocalSecondsAt(QDate(y, mo, d), QTime(h, mi, s));
}

// HostOnly defaults to false, and an entry without it writes no HOSTONLY line, which keeps the
// sample layout as it is.
PolicyPtr makePolicy(std::string url, std::string action, int32_t index, bool hostOnly = false)
{
    auto p = std::make_shared<PolicyEntry>();
    p->URL = std::move(url);
    p->Action = std::move(action);
    p->ActionIndex = index;
    p->HostOnly = hostOnly;
    return p;
}

// Compares only the fields the older layout holds; Period, PeriodStart, Days and Unread are
// checked separately by the tests that set them.
void expectSameUser(const ProxyUser &a, const ProxyUser &b)
{
    EXPECT_EQ(a.Name, b.Name);
    EXPECT_EQ(a.IP, b.IP);
    EXPECT_EQ(a.MaxTraffic, b.MaxTraffic);
    EXPECT_EQ(a.TrafficType, b.TrafficType);
    EXPECT_EQ(a.CurrentTraffic, b.CurrentTraffic);
    EXPECT_EQ(a.Enabled, b.Enabled);
    EXPECT_EQ(a.History, b.History);
}

void expectSamePolicy(const PolicyEntry &a, const PolicyEntry &b)
{
    EXPECT_EQ(a.URL, b.URL);
    EXPECT_EQ(a.Action, b.Action);
    EXPECT_EQ(a.ActionIndex, b.ActionIndex);
    EXPECT_EQ(a.HostOnly, b.HostOnly);
}

// Builds exactly what SampleFile describes, in the same order, since a save writes entries and
// users in the order they were added. Worked through against the sample: UploadDownload is written
// as traffic type 3 and Download as 1, Enabled true as -1 and false as 0, and the single Append
// becomes the first user's one history line.
void fillSample(ProxyLists &lists)
{
    lists.AddPolicy(makePolicy("doubleclick", "Drop request", 0));
    lists.AddPolicy(makePolicy("ads.", "404 error", 1));
    UserPtr bob = makeUser("Bob", "192.168.0.2", 1000, UploadDownload, 5, true, {});
    bob->History.Append(At(2024, 2, 1, 10, 0, 0), "host", "GET http://host/ HTTP/1.1");
    lists.AddUser(bob);
    lists.AddUser(makeUser("Ann", "192.168.0.3", 0, Download, 0, false, {}));
}

// The expected bytes of a save of fillSample, apart from the lines withPeriodLines adds: header
// lines, the policy block, then the users block, every line ended by CR LF. A history line joins
// date, time, host and request with backslashes, in the order Append takes them.
const std::string SampleFile =
    "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
    "\r\n"
    "<!-- Created by Zelto Proxy Server (https://zelto.example.org/) -->\r\n"
    "\r\n"
    "<ZELTOPROXY>\r\n"
    "<WEBPOLICY>\r\n"
    "<POLICYENTRY>\r\n"
    "<URL>doubleclick</URL>\r\n"
    "<ACTION>Drop request</ACTION>\r\n"
    "<ACTIONINDEX>0</ACTIONINDEX>\r\n"
    "</POLICYENTRY>\r\n"
    "<POLICYENTRY>\r\n"
    "<URL>ads.</URL>\r\n"
    "<ACTION>404 error</ACTION>\r\n"
    "<ACTIONINDEX>1</ACTIONINDEX>\r\n"
    "</POLICYENTRY>\r\n"
    "</WEBPOLICY>\r\n"
    "<USERS>\r\n"
    "<USER>\r\n"
    "<NAME>Bob</NAME>\r\n"
    "<IP>192.168.0.2</IP>\r\n"
    "<MAX_TRAFFIC>1000</MAX_TRAFFIC>\r\n"
    "<TRAFICTYPE>3</TRAFICTYPE>\r\n"
    "<CURRTRAFF>5</CURRTRAFF>\r\n"
    "<ENABLED>-1</ENABLED>\r\n"
    "<HISTORY>\r\n"
    "2024-02-01\\10:00:00\\host\\GET http://host/ HTTP/1.1\r\n"
    "</HISTORY>\r\n"
    "</USER>\r\n"
    "<USER>\r\n"
    "<NAME>Ann</NAME>\r\n"
    "<IP>192.168.0.3</IP>\r\n"
    "<MAX_TRAFFIC>0</MAX_TRAFFIC>\r\n"
    "<TRAFICTYPE>1</TRAFICTYPE>\r\n"
    "<CURRTRAFF>0</CURRTRAFF>\r\n"
    "<ENABLED>0</ENABLED>\r\n"
    "<HISTORY>\r\n"
    "</HISTORY>\r\n"
    "</USER>\r\n"
    "</USERS>\r\n"
    "</ZELTOPROXY>\r\n";

// The sample as this program writes it: each user's period after ENABLED,
// "None" for users that never had one; nothing else differs.
std::string withPeriodLines(std::string text)
{
    const std::string enabledEnd = "</ENABLED>\r\n";
    for (std::size_t at = text.find(enabledEnd); at != std::string::npos;
         at = text.find(enabledEnd, at)) {
        // Moving past the match puts the insert after the end of ENABLED. The search then resumes
        // at the inserted text, which holds no closing ENABLED tag, so each user gets exactly one
        // line and the loop ends.
        at += enabledEnd.size();
        text.insert(at, "<PERIOD>None</PERIOD>\r\n");
    }
    return text;
}

// Each test gets a fresh temporary folder, removed with the fixture. path is declared after dir,
// and members are initialised in declaration order, so dir exists when path is built from it.
class SettingsFileTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString path = dir.filePath("settings.xml");
};

} // namespace

TEST_F(SettingsFileTest, WritesTheLayoutByteForByte)
{
    ProxyLists lists;
    fillSample(lists);
    const FileResult result = SaveSettings(lists, LocalPath(path));
    ASSERT_TRUE(result.Ok) << result.Text;
    // Compared byte for byte, so any change to spacing, line ends or line order fails here. A
    // fresh save always writes a PERIOD line, None for users without a period.
    EXPECT_EQ(ReadFileBytes(path), withPeriodLines(SampleFile));
}

TEST_F(SettingsFileTest, EmptyListsWriteTheFrameOnly)
{
    ProxyLists lists;
    ASSERT_TRUE(SaveSettings(lists, LocalPath(path)).Ok);
    const std::string text = ReadFileBytes(path);
    // Searched for rather than compared, since the header lines come first; an empty list still
    // writes its opening and closing tags.
    EXPECT_NE(text.find("<WEBPOLICY>\r\n</WEBPOLICY>\r\n<USERS>\r\n</USERS>\r\n</ZELTOPROXY>\r\n"),
              std::string::npos)
        << text;
}

// Stresses escaping and number range: markup characters in names, URLs and history, empty strings,
// INT64_MAX and INT64_MIN limits, a negative counter, a traffic type of 9 that matches no named
// kind, and a two-byte UTF-8 character. Each must come back unchanged.
TEST_F(SettingsFileTest, RoundTripKeepsUsersHistoriesAndPolicy)
{
    ProxyLists saved;
    saved.AddPolicy(makePolicy("a&b<c>", "Drop request", 1)); // caption and index differ
    saved.AddPolicy(makePolicy("", "", 7));
    saved.AddPolicy(makePolicy("example.org", "404 error", 1, true));
    UserPtr tom = makeUser("Tom & <Jerry>", "10.0.0.1", INT64_MAX, Upload, -42, true,
                           {"h1", "h2 with <tags> & stuff", "h3"});
    tom->History.Append(At(2024, 2, 29, 23, 59, 59), "a.test", "c\\d & <e>");
    saved.AddUser(tom);
    // Empty name and address with the lowest possible limit; it is still read back as a user of
    // its own.
    saved.AddUser(makeUser("", "", INT64_MIN, 9, 0, false, {}));
    saved.AddUser(makeUser("Caf\xC3\xA9", "10.0.0.3", 1, Download, 1, true, {"x"}));
    ASSERT_TRUE(SaveSettings(saved, LocalPath(path)).Ok);

    ProxyLists loaded;
    // Whole; the lines kept as text are named again.
    const FileResult result = LoadSettings(loaded, LocalPath(path));
    // Notice without Partial: the history lines made from plain text are named in the message, yet
    // the file was read whole.
    EXPECT_TRUE(result.Notice) << result.Text;
    EXPECT_FALSE(result.Partial);
    ASSERT_EQ(loaded.Users().size(), saved.Users().size());
    ASSERT_EQ(loaded.Policy().size(), saved.Policy().size());
    for (std::size_t i = 0; i < saved.Users().size(); ++i)
        expectSameUser(*loaded.Users()[i], *saved.Users()[i]);
    for (std::size_t i = 0; i < saved.Policy().size(); ++i)
        expectSamePolicy(*loaded.Policy()[i], *saved.Policy()[i]);
}

// A "host only" entry gains one line in its block, which readers that know
// no such line skip; other entries are written as before.
// A settings file saved under any of these locales, by this version or by
// the versions before it (which wrote history dates and times in the
// locale's own forms), reads under any other with every user and every
// history line, date and time as they were, and without a word.
TEST_F(SettingsFileTest, EveryLocaleReadsWhatAnyLocaleWrote)
{
    const char *const locales[] = {"de_DE", "en_US", "en_AU", "C"};
    ProxyLists original;
    fillSample(original);
    UserPtr ann = original.Users()[1];
    // Three more history lines for the second user, with single-digit fields, midnight and the
    // second but last of a day, so a locale's short and long forms differ from the program's own
    // form.
    for (const auto &[day, time] : {std::pair{QDate(2026, 12, 1), QTime(9, 5, 7)},
                                    std::pair{QDate(2026, 12, 14), QTime(0, 0)},
                                    std::pair{QDate(2026, 11, 30), QTime(23, 59, 58)}})
        ann->History.Append(zelto::LocalSecondsAt(day, time), "b.test",
                            "GET http://b.test/ HTTP/1.1");
    // Passed to every rewrite below, so every writer and version case gets the same change time.
    const QDateTime changed(QDate(2026, 12, 15), QTime(10, 0));
    for (const char *writer : locales) {
        for (const bool earlier : {false, true}) {
            {
                // This scope ends with its block, before any reader sets its own locale.
                testsupport::LocaleScope locale(writer);
                ASSERT_TRUE(SaveSettings(original, LocalPath(path)).Ok);
                std::string bytes = ReadFileBytes(path);
                if (earlier) {
                    // History lines as versions before this one wrote them.
                    const zelto::proxy::UrlHistory &lines = ann->History;
                    for (std::size_t i = 0; i < lines.size(); ++i) {
                        const std::string now = HistoryLineText(lines[i]);
                        const QDate date = zelto::DateOf(*lines[i].When);
                        const QTime time = zelto::TimeOf(*lines[i].When);
                        // Rebuilds a line the older way: the writer locale's short date and long
                        // time, then everything from the host field on, copied from the line as
                        // written now. Each current line is found once in the file, since the
                        // three lines differ in date or time.
                        const std::string was = zelto::FormatShortDate(date) + "\\" +
                                                zelto::FormatLongTime(time) +
                                                now.substr(now.find("\\b.test"));
                        bytes.replace(bytes.find(now), now.size(), was);
                    }
                }
                ASSERT_TRUE(testsupport::WriteFileChanged(path, bytes, changed));
            }
            // Each written file is read under all four locales, including the one that wrote it: 4
            // writers x 2 forms x 4 readers gives 32 reads.
            for (const char *reader : locales) {
                SCOPED_TRACE(std::string(earlier ? "earlier version, " : "") + writer + " -> " +
                             reader);
                // Each read runs under its own locale, set for this iteration only.
                testsupport::LocaleScope locale(reader);
                ProxyLists read;
                const FileResult result = LoadSettings(read, LocalPath(path));
                EXPECT_TRUE(result.Ok) << result.Text;
                ASSERT_EQ(read.Users().size(), original.Users().size());
                for (std::size_t i = 0; i < read.Users().size(); ++i)
                    expectSameUser(*read.Users()[i], *original.Users()[i]);
            }
        }
    }
}

// HOSTONLY is written as -1, and only for entries that have it set. On reading, -1 and 1 count as
// set, while 0 or no line at all leave it off.
TEST_F(SettingsFileTest, HostOnlyIsALineOfItsOwnWhereSet)
{
    ProxyLists saved;
    saved.AddPolicy(makePolicy("example.org", "Drop request", 0, true));
    saved.AddPolicy(makePolicy("ads", "Drop request", 0));
    ASSERT_TRUE(SaveSettings(saved, LocalPath(path)).Ok);
    const std::string text = ReadFileBytes(path);
    EXPECT_NE(text.find("<URL>example.org</URL>\r\n<ACTION>Drop request</ACTION>\r\n"
                        "<ACTIONINDEX>0</ACTIONINDEX>\r\n<HOSTONLY>-1</HOSTONLY>\r\n"
                        "</POLICYENTRY>\r\n<POLICYENTRY>\r\n<URL>ads</URL>\r\n"
                        "<ACTION>Drop request</ACTION>\r\n<ACTIONINDEX>0</ACTIONINDEX>\r\n"
                        "</POLICYENTRY>"),
              std::string::npos)
        << text;

    // Read back, also as other programs may write the flag.
    writeFile(path, "<POLICYENTRY>\r\n<URL>a</URL>\r\n<HOSTONLY>-1</HOSTONLY>\r\n</POLICYENTRY>\r\n"
                    "<POLICYENTRY>\r\n<URL>b</URL>\r\n<HOSTONLY>0</HOSTONLY>\r\n</POLICYENTRY>\r\n"
                    "<POLICYENTRY>\r\n<URL>c</URL>\r\n<HOSTONLY>1</HOSTONLY>\r\n</POLICYENTRY>\r\n"
                    "<POLICYENTRY>\r\n<URL>d</URL>\r\n</POLICYENTRY>\r\n");
    // The entries written above have no ACTION or ACTIONINDEX lines and no enclosing policy block,
    // yet each is still read as a policy entry.
    ProxyLists loaded;
    ASSERT_TRUE(LoadSettings(loaded, LocalPath(path)).Ok);
    ASSERT_EQ(loaded.Policy().size(), 4u);
    EXPECT_TRUE(loaded.Policy()[0]->HostOnly);
    EXPECT_FALSE(loaded.Policy()[1]->HostOnly);
    EXPECT_TRUE(loaded.Policy()[2]->HostOnly);
    EXPECT_FALSE(loaded.Policy()[3]->HostOnly);
}

// The output depends only on the lists, so saving the same lists again gives the same bytes.
TEST_F(SettingsFileTest, SavingTwiceGivesIdenticalFiles)
{
    ProxyLists lists;
    fillSample(lists);
    ASSERT_TRUE(SaveSettings(lists, LocalPath(path)).Ok);
    const std::string first = ReadFileBytes(path);
    ASSERT_TRUE(SaveSettings(lists, LocalPath(path)).Ok);
    EXPECT_EQ(ReadFileBytes(path), first);
}

// Each CR, LF or Ctrl-Z byte in a value is written as one blank, so a value never spans two lines:
// the name with CR LF inside becomes "a  b" with two blanks, and the address's trailing LF becomes
// a trailing blank.
TEST_F(SettingsFileTest, LineBreaksInValuesNeverSplitARecord)
{
    ProxyLists lists;
    lists.AddUser(
        makeUser("a\r\nb", "1.2.3.4\n", 0, Download, 0, true, {"line\rone", "Ctrl\x1AZ"}));
    lists.AddUser(makeUser("next", "5.6.7.8", 0, Download, 0, true, {}));
    ASSERT_TRUE(SaveSettings(lists, LocalPath(path)).Ok);
    const std::string text = ReadFileBytes(path);
    EXPECT_NE(text.find("\r\n<NAME>a  b</NAME>\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nline one\r\nCtrl Z\r\n"), std::string::npos);

    ProxyLists loaded;
    // The blank stays inside the tags: an address not understood, named.
    const FileResult result = LoadSettings(loaded, LocalPath(path));
    EXPECT_TRUE(result.Notice) << result.Text;
    EXPECT_NE(result.Text.find("user a  b, address '1.2.3.4 '"), std::string::npos) << result.Text;
    ASSERT_EQ(loaded.Users().size(), 2u);
    EXPECT_EQ(loaded.Users()[0]->Name, "a  b");
    // The trailing blank is kept, so the address reads as text that names no address, and the
    // message names it.
    EXPECT_EQ(loaded.Users()[0]->IP, "1.2.3.4 ");
    EXPECT_EQ(modeltest::FileLines(loaded.Users()[0]->History),
              (std::vector<std::string>{"line one", "Ctrl Z"}));
    EXPECT_EQ(loaded.Users()[1]->Name, "next");
}

// Lines are matched loosely. Blanks around a line, the case of tag names, a closing tag in another
// case, unknown tags, and blank or stray lines outside any block are all accepted or passed over.
TEST_F(SettingsFileTest, ReadsTolerantly)
{
    // The file ends inside the second user's history, with no closing lines after it.
    writeFile(path, "  <?xml version=\"1.0\"?>\r\n"
                    "\t<policyentry>\r\n"
                    "\t\t<ACTIONINDEX>1</ACTIONINDEX>\r\n"
                    "   <url>ads.</url>   \n"
                    "\t\t<Action>404 error</aCtIoN>\r\n"
                    "\t\t<ACTIONINDEX>x</ACTIONINDEX>\r\n"
                    "\t\t<ACTIONINDEX>1</ACTIONINDEX>\r\n"
                    "\t\t<unknown>zzz</unknown>\r\n"
                    "\t</PolicyEntry>\r\n"
                    "\r\n"
                    "   \r\n"
                    "<stray line>\r\n"
                    "  <user>\r\n"
                    "    <name>Bob & <Co></name>\r\n"
                    "    <IP>10.0.0.9</IP>\r\n"
                    "    <MAX_TRAFFIC>lots</MAX_TRAFFIC>\r\n"
                    "    <CURRTRAFF>$10</CURRTRAFF>\r\n"
                    "    <TRAFICTYPE>2</TRAFICTYPE>\r\n"
                    "    <ENABLED>False</ENABLED>\r\n"
                    "    <history>\r\n"
                    "       first line   \r\n"
                    "\r\n"
                    "<NAME>not a name</NAME>\r\n"
                    "    </History>\r\n"
                    "  </USER>\r\n"
                    "<USER>\r\n"
                    "<NAME>" +
                        std::string(300, 'n') +
                        "</NAME>\r\n"
                        "<HISTORY>\r\n"
                        "cut off here");

    ProxyLists lists;
    // Only the limit that does not read produces a message here; the other odd values either read
    // or are passed over.
    const FileResult result = LoadSettings(lists, LocalPath(path));
    // The limit that is no number is named, and kept; nothing else is amiss.
    EXPECT_TRUE(result.Notice) << result.Text;
    EXPECT_FALSE(result.Partial);
    EXPECT_NE(result.Text.find("line 16: user Bob & <Co>, limit 'lots' is no number"),
              std::string::npos)
        << result.Text;
    ASSERT_EQ(lists.Policy().size(), 1u);
    expectSamePolicy(*lists.Policy()[0], PolicyEntry{"ads.", "404 error", 1});

    ASSERT_EQ(lists.Users().size(), 2u);
    const ProxyUser &bob = *lists.Users()[0];
    EXPECT_EQ(bob.Name, "Bob & <Co>");
    EXPECT_EQ(bob.IP, "10.0.0.9");
    // The value that does not read is kept with its tag in Unread, so a later save can write it
    // back as it was.
    EXPECT_EQ(bob.Unread, (std::vector<UnreadValue>{{"MAX_TRAFFIC", "lots"}}));
    // A leading '$' reads the rest as hexadecimal: "$10" is 16.
    EXPECT_EQ(bob.CurrentTraffic, 16);
    // Traffic type 2 reads as Upload.
    EXPECT_EQ(bob.TrafficType, Upload);
    EXPECT_FALSE(bob.Enabled);
    // Inside HISTORY every line up to the closing tag is history. Blanks around a line are
    // trimmed, an empty line stays as an empty entry, and a NAME line is taken as text rather than
    // as a new name.
    EXPECT_EQ(modeltest::FileLines(bob.History),
              (std::vector<std::string>{"first line", "", "<NAME>not a name</NAME>"}));

    const ProxyUser &cut = *lists.Users()[1];
    // A name of 300 characters is cut to 255.
    EXPECT_EQ(cut.Name, std::string(255, 'n'));
    // What was read before the file ended is kept, and the load is not Partial.
    EXPECT_EQ(modeltest::FileLines(cut.History), std::vector<std::string>{"cut off here"});
}

// ACTIONINDEX begins with the letters of ACTION, yet it is read only as the index, and the action
// caption stays empty.
TEST_F(SettingsFileTest, ActionIndexLineIsNotAnActionLine)
{
    writeFile(path, "<POLICYENTRY>\r\n<ACTIONINDEX>1</ACTIONINDEX>\r\n</POLICYENTRY>\r\n");
    ProxyLists lists;
    ASSERT_TRUE(LoadSettings(lists, LocalPath(path)).Ok);
    ASSERT_EQ(lists.Policy().size(), 1u);
    EXPECT_EQ(lists.Policy()[0]->Action, "");
    EXPECT_EQ(lists.Policy()[0]->ActionIndex, 1);
}

struct EnabledCase
{
    std::string text;
    bool enabled;
};

// Lets gtest print a case as its text in failure messages.
void PrintTo(const EnabledCase &c, std::ostream *os)
{
    *os << c.text;
}

class EnabledValueTest : public ::testing::TestWithParam<EnabledCase>
{
};

TEST_P(EnabledValueTest, ReadsNumbersAndWords)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.xml");
    writeFile(path, "<USER>\r\n<ENABLED>" + GetParam().text + "</ENABLED>\r\n</USER>\r\n");
    ProxyLists lists;
    const FileResult result = LoadSettings(lists, LocalPath(path));
    ASSERT_TRUE(result.Ok) << GetParam().text << ": " << result.Text;
    ASSERT_EQ(lists.Users().size(), 1u);
    EXPECT_EQ(lists.Users()[0]->Enabled, GetParam().enabled) << GetParam().text;
}

// Any number but zero is true; "$0" is hexadecimal zero and false, "0x10" is hexadecimal 16 and
// true, and the words true and false are read in any mix of case.
INSTANTIATE_TEST_SUITE_P(Values, EnabledValueTest,
                         ::testing::Values(EnabledCase{"-1", true}, EnabledCase{"1", true},
                                           EnabledCase{"7", true}, EnabledCase{"0", false},
                                           EnabledCase{"$0", false}, EnabledCase{"0x10", true},
                                           EnabledCase{"True", true}, EnabledCase{"tRUE", true},
                                           EnabledCase{"FALSE", false},
                                           EnabledCase{"false", false}));

// A value that is no boolean stops reading at its line. Users and entries read before it stay, and
// the user being read is kept but disabled. Nothing after it is read: not that user's later lines,
// not the third user, not the last policy entry. The result is Partial rather than Ok, with the
// Error icon and the program's name as caption.
TEST_F(SettingsFileTest, BadEnabledValueStopsReadingAndDisablesThatUser)
{
    writeFile(path, "<POLICYENTRY>\r\n<URL>a</URL>\r\n</POLICYENTRY>\r\n"
                    "<USER>\r\n<NAME>First</NAME>\r\n<ENABLED>-1</ENABLED>\r\n</USER>\r\n"
                    "<USER>\r\n<NAME>Second</NAME>\r\n<ENABLED>yes</ENABLED>\r\n"
                    "<CURRTRAFF>99</CURRTRAFF>\r\n</USER>\r\n"
                    "<USER>\r\n<NAME>Third</NAME>\r\n</USER>\r\n"
                    "<POLICYENTRY>\r\n<URL>b</URL>\r\n</POLICYENTRY>\r\n");
    ProxyLists lists;
    const FileResult result = LoadSettings(lists, LocalPath(path));
    EXPECT_FALSE(result.Ok);
    EXPECT_TRUE(result.Partial);
    // The message gives the value, then the file line where reading stopped, and the path.
    EXPECT_EQ(result.Text, "'yes' is not a valid boolean value.\nReading stopped at line 10 of " +
                               LocalPath(path) + ".");
    EXPECT_EQ(result.Caption, "Zelto Proxy Server");
    EXPECT_EQ(result.Icon, MessageIcon::Error);

    ASSERT_EQ(lists.Users().size(), 2u);
    EXPECT_EQ(lists.Users()[0]->Name, "First");
    EXPECT_TRUE(lists.Users()[0]->Enabled);
    EXPECT_EQ(lists.Users()[1]->Name, "Second");
    EXPECT_FALSE(lists.Users()[1]->Enabled);
    EXPECT_EQ(lists.Users()[1]->CurrentTraffic, 0); // nothing after the bad line is read
    ASSERT_EQ(lists.Policy().size(), 1u);
    EXPECT_EQ(lists.Policy()[0]->URL, "a");
}

// Zero bytes make an empty settings file, unlike bytes with nothing readable in them, which a test
// further down reports as unusable.
TEST_F(SettingsFileTest, EmptyFileGivesEmptyListsAndNoMessage)
{
    writeFile(path, "");
    ProxyLists lists;
    const FileResult result = LoadSettings(lists, LocalPath(path));
    EXPECT_TRUE(result.Ok);
    EXPECT_TRUE(result.Text.empty());
    EXPECT_TRUE(lists.Users().empty());
    EXPECT_TRUE(lists.Policy().empty());
}

// Three places that exist yet cannot be read: a folder, a named pipe no process writes to, and a
// file with every permission bit cleared. Each gives the same message, is Unusable and loads
// nothing.
TEST_F(SettingsFileTest, FileThatCannotBeReadLoadsNothing)
{
    const QString unreadable = dir.filePath("unreadable.xml");
    writeFile(unreadable, SampleFile);
    // An empty permission set clears every bit, owner read included.
    ASSERT_TRUE(QFile::setPermissions(unreadable, {}));
    const QString pipe = dir.filePath("pipe.xml");
    // Opening a FIFO for reading blocks until a writer appears, so this case shows the load
    // returns without one.
    ASSERT_EQ(::mkfifo(LocalPath(pipe).c_str(), 0600), 0);
    struct Case
    {
        const char *Name;
        QString Where;
        bool Unusable; // there, so it may hold users
    };
    const Case cases[] = {
        {"folder", dir.path(), true},
        {"pipe without a writer", pipe, true}, // must not wait for one
        {"no permission", unreadable, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // Root reads anything; without these it meets the file's bits.
        const testsupport::DropCapabilities unprivileged({CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH});
        ProxyLists lists;
        const FileResult result = LoadSettings(lists, LocalPath(c.Where));
        EXPECT_FALSE(result.Ok);
        EXPECT_EQ(result.Text, "Can't read settings file");
        EXPECT_EQ(result.Caption, "Error");
        // Caption "Error" with the Information icon, unlike the Error icon of a read that stopped
        // part way.
        EXPECT_EQ(result.Icon, MessageIcon::Information);
        EXPECT_EQ(result.Unusable, c.Unusable);
        EXPECT_TRUE(lists.Users().empty());
        EXPECT_TRUE(lists.Policy().empty());
    }
}

// A file that is not there is the normal first start: Ok, no message, not Unusable, nothing
// loaded.
TEST_F(SettingsFileTest, MissingFileIsTheFirstStartAndNoError)
{
    ProxyLists lists;
    const FileResult result = LoadSettings(lists, LocalPath(path));
    EXPECT_TRUE(result.Ok);
    EXPECT_TRUE(result.Text.empty());
    EXPECT_FALSE(result.Unusable);
    EXPECT_FALSE(result.Partial);
    EXPECT_TRUE(lists.Users().empty());
}

TEST_F(SettingsFileTest, BytesWithNothingReadableInThemAreNotAnEmptyList)
{
    // The sample as a Windows editor saves "Unicode": UTF-16 with its mark.
    std::string utf16 = "\xFF\xFE";
    // Each byte followed by a zero byte after the FF FE mark is how ASCII text looks in
    // little-endian UTF-16, so no line reads as a tag.
    for (const char c : SampleFile)
        utf16 += std::string{c, '\0'};
    struct Case
    {
        const char *Name;
        std::string Bytes;
    };
    // Zeros and blank lines hold no tag. The other program's file holds only a self-closing USERS
    // tag among foreign lines, which yields nothing. A Ctrl-Z as first byte ends the text before
    // anything is read.
    const Case cases[] = {
        {"utf-16", utf16},
        {"zeros", std::string(4096, '\0')},
        {"blank lines", "\r\n  \t\r\n"},
        {"another program's file", "[General]\nkey=value\n<USERS/>\n"},
        {"ctrl-z first", "\x1A" + SampleFile},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        writeFile(path, c.Bytes);
        ProxyLists lists;
        const FileResult result = LoadSettings(lists, LocalPath(path));
        EXPECT_FALSE(result.Ok);
        EXPECT_TRUE(result.Unusable);
        // The message names the path, which sets it apart from the bare message for a file that
        // could not be opened.
        EXPECT_EQ(result.Text,
                  "Can't read settings file\nNothing in " + LocalPath(path) + " could be read.");
        EXPECT_EQ(result.Caption, "Error");
        EXPECT_EQ(result.Icon, MessageIcon::Information);
        EXPECT_TRUE(lists.Users().empty());
        EXPECT_TRUE(lists.Policy().empty());
    }

    // The program's own file with both lists empty is just that.
    ProxyLists empty;
    ASSERT_TRUE(SaveSettings(empty, LocalPath(path)).Ok);
    // The frame alone counts as something read, so a file of the program's own with no users or
    // entries is Ok and not Unusable.
    const FileResult result = LoadSettings(empty, LocalPath(path));
    EXPECT_TRUE(result.Ok) << result.Text;
    EXPECT_FALSE(result.Unusable);
}

// Each copy put aside takes the first free name among .bak, .1.bak, .2.bak and so on. The earlier
// .bak therefore survives, and the two later originals land in .1.bak and .2.bak.
TEST_F(SettingsFileTest, KeepingAsideNeverReplacesAnEarlierCopy)
{
    writeFile(path + ".bak", "earlier");
    writeFile(path, SampleFile);
    ProxyLists lists;
    // Kept, then replaced by a save as the window does it.
    ASSERT_TRUE(KeepOriginalAside(LocalPath(path)).Ok);
    ASSERT_TRUE(SaveSettings(lists, LocalPath(path)).Ok);
    ASSERT_TRUE(QFile::remove(path));
    writeFile(path, "second");
    ASSERT_TRUE(QFile::setPermissions(path, {}));
    {
        // A file that cannot be read is kept all the same.
        const testsupport::DropCapabilities unprivileged({CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH});
        ASSERT_TRUE(KeepOriginalAside(LocalPath(path)).Ok);
    }
    // Writable again (the read-only bit refuses any save), then replaced.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ASSERT_TRUE(SaveSettings(lists, LocalPath(path)).Ok);
    EXPECT_EQ(ReadFileBytes(path + ".bak"), "earlier");
    EXPECT_EQ(ReadFileBytes(path + ".1.bak"), SampleFile);
    EXPECT_EQ(ReadFileBytes(path + ".2.bak"), "second");

    // Nothing to keep: no file, or a folder that no save replaces.
    EXPECT_TRUE(KeepOriginalAside(LocalPath(dir.filePath("missing.xml"))).Ok);
    EXPECT_TRUE(KeepOriginalAside(LocalPath(dir.path())).Ok);
    // Four files: the settings file and its three copies, since neither call above added one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 4);
}

// A file without write permission still loads. Its save is refused with a message naming it, and
// its bytes stay as they were even though a counter changed.
TEST_F(SettingsFileTest, ReadOnlyFileIsReadButNotSaved)
{
    writeFile(path, SampleFile);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup);

    ProxyLists lists;
    ASSERT_TRUE(LoadSettings(lists, LocalPath(path)).Ok);
    ASSERT_EQ(lists.Users().size(), 2u);
    lists.Users()[0]->CurrentTraffic = 12345;

    const FileResult result = SaveSettings(lists, LocalPath(path));
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Text, "Can't save read-only file " + LocalPath(path) + "!");
    EXPECT_EQ(result.Caption, "Error");
    EXPECT_EQ(result.Icon, MessageIcon::Information);
    EXPECT_EQ(ReadFileBytes(path), SampleFile);
}

// Two paths that cannot be created: one inside a folder that does not exist, one that is itself a
// folder. The message names the path and the current working folder, not the path's parent.
TEST_F(SettingsFileTest, FileThatCannotBeCreatedNamesPathAndFolder)
{
    QDir(dir.path()).mkdir("folder");
    const std::string cwd = LocalPath(QDir::toNativeSeparators(QDir::currentPath()));
    for (const QString &where : {dir.filePath("missing/settings.xml"), dir.filePath("folder")}) {
        ProxyLists lists;
        fillSample(lists);
        const FileResult result = SaveSettings(lists, LocalPath(where));
        EXPECT_FALSE(result.Ok);
        EXPECT_EQ(result.Text,
                  "Unable to save " + LocalPath(where) + " in the folder " + cwd + "!");
        EXPECT_EQ(result.Caption, "Error");
        EXPECT_EQ(result.Icon, MessageIcon::Information);
    }
    // The failed save left the folder in place.
    EXPECT_TRUE(QFileInfo(dir.filePath("folder")).isDir());
}

// A write fault part way through must leave the old file byte for byte and no other file behind.
TEST_F(SettingsFileTest, FailurePartWayKeepsThePreviousFile)
{
    writeFile(path, SampleFile);
    ProxyLists lists;
    fillSample(lists);
    // Enough history to need several physical writes.
    for (int i = 0; i < 2000; ++i)
        lists.Users()[0]->History.AppendText(std::string(100, 'h'));

    // 2000 lines of 100 characters add about 200 000 bytes to the save.
    FileResult result;
    {
        const testsupport::WriteFaultGuard fault(2, "No space left on device");
        result = SaveSettings(lists, LocalPath(path));
    }

    EXPECT_FALSE(result.Ok);
    // The fault's text becomes the message with a full stop added, under the program's caption and
    // the Error icon.
    EXPECT_EQ(result.Text, "No space left on device.");
    EXPECT_EQ(result.Caption, "Zelto Proxy Server");
    EXPECT_EQ(result.Icon, MessageIcon::Error);
    EXPECT_EQ(ReadFileBytes(path), SampleFile);
    // Only settings.xml remains, so the failed save left no other file in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"settings.xml"});
}

// Loading adds to what the lists already hold: the user already there keeps first place, and the
// file's users follow in file order.
TEST_F(SettingsFileTest, LoadAppendsAfterExistingRows)
{
    writeFile(path, SampleFile);
    ProxyLists lists;
    lists.AddUser(makeUser("Existing", "1.1.1.1", 0, Download, 0, true, {}));
    ASSERT_TRUE(LoadSettings(lists, LocalPath(path)).Ok);
    ASSERT_EQ(lists.Users().size(), 3u);
    EXPECT_EQ(lists.Users()[0]->Name, "Existing");
    EXPECT_EQ(lists.Users()[1]->Name, "Bob");
    EXPECT_EQ(lists.Users()[2]->Name, "Ann");
}

// A month period on day 28, a week period and no period each round-trip with their start date and
// day counts. PERIODDAY is written only for the month period, and a DAY line carries a date and
// two counts, the largest here being INT64_MAX.
TEST_F(SettingsFileTest, PeriodsAndDaysRoundTripInTheirLines)
{
    modeltest::ManualClock clock;
    clock.SetLocal("2024-03-14 12:00:00");
    ProxyLists saved;
    // The saved and the loaded lists share one manual calendar, so both sides see the same today.
    saved.SetCalendar(clock.Calendar());
    UserPtr month = makeUser("Ann", "10.0.0.1", 1 << 30, Download, 77, true, {});
    month->History.Append(At(2024, 3, 14, 11, 59, 59), "b", "c\\d");
    month->Period = {PeriodKind::Month, 28};
    month->PeriodStart = QDate(2024, 2, 28);
    month->Days = {{QDate(2024, 2, 29), 1, 2}, {QDate(2024, 3, 14), 0, 9223372036854775807}};
    UserPtr week = makeUser("Bob", "10.0.0.2", 0, Upload, 0, false, {});
    week->Period = {PeriodKind::Week, 1};
    week->PeriodStart = QDate(2024, 3, 11);
    UserPtr none = makeUser("Cy", "10.0.0.3", 0, Upload, 5, true, {});
    none->Days = {{QDate(2023, 12, 31), 5, 0}};
    for (const UserPtr &user : {month, week, none})
        saved.AddUser(user);
    ASSERT_TRUE(SaveSettings(saved, LocalPath(path)).Ok);

    // The new lines stand between ENABLED and HISTORY, where the format's
    // older readers skip them.
    const std::string text = ReadFileBytes(path);
    EXPECT_NE(text.find("<ENABLED>-1</ENABLED>\r\n"
                        "<PERIOD>Month</PERIOD>\r\n"
                        "<PERIODDAY>28</PERIODDAY>\r\n"
                        "<PERIODSTART>2024-02-28</PERIODSTART>\r\n"
                        "<DAY>2024-02-29 1 2</DAY>\r\n"
                        "<DAY>2024-03-14 0 9223372036854775807</DAY>\r\n"
                        "<HISTORY>\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<ENABLED>0</ENABLED>\r\n"
                        "<PERIOD>Week</PERIOD>\r\n"
                        "<PERIODSTART>2024-03-11</PERIODSTART>\r\n"
                        "<HISTORY>\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("<CURRTRAFF>5</CURRTRAFF>\r\n<ENABLED>-1</ENABLED>\r\n"
                        "<PERIOD>None</PERIOD>\r\n"
                        "<DAY>2023-12-31 5 0</DAY>\r\n"
                        "<HISTORY>\r\n"),
              std::string::npos);

    ProxyLists loaded;
    loaded.SetCalendar(clock.Calendar());
    ASSERT_TRUE(LoadSettings(loaded, LocalPath(path)).Ok);
    ASSERT_EQ(loaded.Users().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const ProxyUser &a = *loaded.Users()[i];
        const ProxyUser &b = *saved.Users()[i];
        expectSameUser(a, b);
        EXPECT_EQ(a.Period, b.Period);
        EXPECT_EQ(a.PeriodStart, b.PeriodStart);
        EXPECT_EQ(a.Days, b.Days);
        // Every line read, so nothing is left in Unread.
        EXPECT_TRUE(a.Unread.empty());
    }
    // Saved again, the same bytes.
    ASSERT_TRUE(SaveSettings(loaded, LocalPath(path)).Ok);
    // The loaded lists save to the very bytes that were loaded.
    EXPECT_EQ(ReadFileBytes(path), text);
}

// A file without period lines loads with the default period, an invalid start and no days. Its
// next save differs from it only by one PERIOD None line per user.
TEST_F(SettingsFileTest, OldFormatFileLoadsUnchangedAndSavesWithOnlyThePeriodLinesAdded)
{
    writeFile(path, SampleFile);
    ProxyLists lists;
    ASSERT_TRUE(LoadSettings(lists, LocalPath(path)).Ok);
    ProxyLists expected;
    fillSample(expected);
    ASSERT_EQ(lists.Users().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        expectSameUser(*lists.Users()[i], *expected.Users()[i]);
        EXPECT_EQ(lists.Users()[i]->Period, UserPeriod{});
        EXPECT_FALSE(lists.Users()[i]->PeriodStart.isValid());
        EXPECT_TRUE(lists.Users()[i]->Days.empty());
    }
    ASSERT_TRUE(SaveSettings(lists, LocalPath(path)).Ok);
    EXPECT_EQ(ReadFileBytes(path), withPeriodLines(SampleFile));
}

// Period and day lines that do not read are named and kept as they were
// written: a period not understood renews nothing, whole; days that read are
// added up by date, in date order.
TEST_F(SettingsFileTest, PeriodAndDayLinesThatDoNotReadAreKeptAsTheyWere)
{
    const std::string annPeriod = "<period>month</period>\r\n"
                                  "<periodday>31</periodday>\r\n"
                                  "<periodstart>2024-02-30</periodstart>\r\n";
    // Worked through the days: the two lines for one date add up, 10 + 1 and 20 + 2 giving 11 and
    // 22, and the earlier date sorts first. A negative count and a line with one count do not read
    // and are named. Period day 31 lies outside 1 to 28, so the whole period stays unread.
    writeFile(path, "<user>\r\n"
                    "<name>Ann</name>\r\n" +
                        annPeriod +
                        "<day>2024-03-01 10 20</day>\r\n"
                        "  <DAY>2024-03-01  1   2 </DAY>\r\n" // same date: added up
                        "<DAY>2024-02-01 5 5</DAY>\r\n"       // out of order: sorted
                        "<DAY>2024-03-02 -1 5</DAY>\r\n"
                        "<DAY>2024-03-03 1</DAY>\r\n"
                        "</user>\r\n"
                        "<USER>\r\n<NAME>Bob</NAME>\r\n<PERIOD>Week</PERIOD>\r\n"
                        "<PERIODSTART>2024-03-31</PERIODSTART>\r\n</USER>\r\n");
    ProxyLists lists;
    const FileResult result = LoadSettings(lists, LocalPath(path));
    EXPECT_TRUE(result.Notice);
    EXPECT_FALSE(result.Partial);
    for (const char *named :
         {"line 4: user Ann, period day '31'", "line 9: user Ann, day '2024-03-02 -1 5'",
          "line 10: user Ann, day '2024-03-03 1'"})
        EXPECT_NE(result.Text.find(named), std::string::npos) << named << "\n" << result.Text;
    ASSERT_EQ(lists.Users().size(), 2u);
    const ProxyUser &ann = *lists.Users()[0];
    // The default period, with all three period lines kept as written, the start that is no real
    // date among them.
    EXPECT_EQ(ann.Period, UserPeriod{});
    EXPECT_EQ(ann.Days,
              (std::vector<DayTraffic>{{QDate(2024, 2, 1), 5, 5}, {QDate(2024, 3, 1), 11, 22}}));
    const ProxyUser &bob = *lists.Users()[1];
    EXPECT_EQ(bob.Period.Kind, PeriodKind::Week);
    EXPECT_TRUE(bob.Unread.empty());

    ASSERT_TRUE(SaveSettings(lists, LocalPath(path)).Ok);
    const std::string text = ReadFileBytes(path);
    // On saving, tags are written in upper case while values not understood keep their own form.
    // The days that read come first, in date order, then the day lines that did not.
    EXPECT_NE(text.find("<ENABLED>-1</ENABLED>\r\n<PERIOD>month</PERIOD>\r\n"
                        "<PERIODDAY>31</PERIODDAY>\r\n<PERIODSTART>2024-02-30</PERIODSTART>\r\n"
                        "<DAY>2024-02-01 5 5</DAY>\r\n<DAY>2024-03-01 11 22</DAY>\r\n"
                        "<DAY>2024-03-02 -1 5</DAY>\r\n<DAY>2024-03-03 1</DAY>\r\n"),
              std::string::npos)
        << text;
    ProxyLists again;
    // A second load names the same lines again and keeps the same Unread, so kept lines survive
    // any number of saves.
    EXPECT_TRUE(LoadSettings(again, LocalPath(path)).Notice);
    EXPECT_EQ(again.Users()[0]->Unread, ann.Unread);
}

// A store save trims against the calendar's today. With history kept 10 days, the line from 13
// days back is dropped and the one from a day back stays. The day exactly KeptTrafficDays back is
// dropped, while today's stays.
TEST_F(SettingsFileTest, SaveDropsDaysAndHistoryPastKeeping)
{
    modeltest::ManualClock clock;
    clock.SetLocal("2024-03-14 12:00:00");
    ProxyLists lists;
    lists.SetCalendar(clock.Calendar());
    const QDate today(2024, 3, 14);
    UserPtr user = makeUser("Ann", "10.0.0.1", 0, Download, 0, true, {});
    user->History.Append(At(2024, 3, 1, 10, 0, 0), "old", "x");
    user->History.Append(At(2024, 3, 13, 10, 0, 0), "new", "y");
    user->Days = {{today.addDays(-KeptTrafficDays), 1, 1}, {today, 2, 2}};
    lists.AddUser(user);
    // Loads from and saves to the same path.
    SettingsStore store({LocalPath(path), LocalPath(path)});
    store.SetKeepHistoryDays(10);
    ASSERT_TRUE(store.Save(lists).Ok);
    const std::string text = ReadFileBytes(path);
    EXPECT_EQ(text.find("<DAY>" + IsoDate(today.addDays(-KeptTrafficDays))), std::string::npos);
    EXPECT_NE(text.find("<DAY>2024-03-14 2 2</DAY>"), std::string::npos);
    EXPECT_EQ(text.find("\\old\\"), std::string::npos);
    EXPECT_NE(text.find("\r\n2024-03-13\\10:00:00\\new\\y\r\n"), std::string::npos);
}

// Damaged files: every user read before the damage is kept, the message says
// where reading stopped, and the first save keeps the original aside. A
// value that cannot be read is named, kept in the file as it was written,
// and never read as a looser one; such a file was read whole and needs no
// copy.
TEST_F(SettingsFileTest, DamagedFilesKeepEveryUserReadAndTheOriginalAside)
{
    // Replaces the first occurrence; the searched text must be present, since replace at npos
    // throws std::out_of_range.
    const auto replaced = [](std::string text, const std::string &what, const std::string &by) {
        text.replace(text.find(what), what.size(), by);
        return text;
    };
    // The text between the first user's end and the second user's name, where the cases below cut
    // in damage.
    const std::string secondUser = "</USER>\r\n<USER>\r\n<NAME>Ann</NAME>";
    const std::string bobEnabled = "<ENABLED>-1</ENABLED>\r\n";
    const std::string where = " of " + LocalPath(path);
    struct Case
    {
        const char *Name;
        std::string Bytes;
        std::vector<std::string> Users; // name and address of each user kept
        bool Partial;
        std::string Message; // what the message holds; empty: no message
        std::string Kept;    // a line the next save writes as it was read
    };
    // Worked through: a Ctrl-Z mid-file ends the text, so only the first user stays. A user cut
    // short by the next USER line keeps both users. A bad boolean keeps the third user with an
    // empty address. A Ctrl-Z as the last byte loses nothing and says nothing. The remaining
    // values are named but kept, and do not stop reading.
    const Case cases[] = {
        {"Ctrl-Z between two users",
         replaced(SampleFile, secondUser,
                  "</USER>\r\n\x1a"
                  "<USER>\r\n<NAME>Ann</NAME>"),
         {"Bob 192.168.0.2"},
         true,
         "Can't read settings file\nNothing after line 29" + where +
             " could be read: a Ctrl-Z byte ends the text there.",
         ""},
        {"a user without </USER>",
         replaced(SampleFile, secondUser, "<USER>\r\n<NAME>Ann</NAME>"),
         {"Bob 192.168.0.2", "Ann 192.168.0.3"},
         true,
         "Can't read settings file\nThe user before line 29" + where + " has no </USER> line.",
         ""},
        {"a bad value",
         SampleFile + "<USER>\r\n<NAME>Cy</NAME>\r\n<ENABLED>yes</ENABLED>\r\n</USER>\r\n",
         {"Bob 192.168.0.2", "Ann 192.168.0.3", "Cy "},
         true,
         "'yes' is not a valid boolean value.\nReading stopped at line 44" + where + ".",
         ""},
        {"a Ctrl-Z at the very end",
         SampleFile + "\x1a",
         {"Bob 192.168.0.2", "Ann 192.168.0.3"},
         false,
         "",
         ""},
        {"a limit that is no number",
         replaced(SampleFile, "<MAX_TRAFFIC>1000<", "<MAX_TRAFFIC>1e3<"),
         {"Bob 192.168.0.2", "Ann 192.168.0.3"},
         false,
         "line 22: user Bob, limit '1e3' is no number: the user is refused until it is set",
         "<MAX_TRAFFIC>1e3</MAX_TRAFFIC>"},
        {"a traffic type that is no number",
         replaced(SampleFile, "<TRAFICTYPE>3<", "<TRAFICTYPE>both<"),
         {"Bob 192.168.0.2", "Ann 192.168.0.3"},
         false,
         "line 23: user Bob, traffic type 'both' is no number",
         "<TRAFICTYPE>both</TRAFICTYPE>"},
        {"a counter that is no number",
         replaced(SampleFile, "<CURRTRAFF>5<", "<CURRTRAFF>5O<"),
         {"Bob 192.168.0.2", "Ann 192.168.0.3"},
         false,
         "line 24: user Bob, current traffic '5O' is no number",
         "<CURRTRAFF>5O</CURRTRAFF>"},
        {"an address that is none",
         replaced(SampleFile, "<IP>192.168.0.2<", "<IP>192.168.0.9/33<"),
         {"Bob 192.168.0.9/33", "Ann 192.168.0.3"},
         false,
         "line 21: user Bob, address '192.168.0.9/33': ",
         "<IP>192.168.0.9/33</IP>"},
        {"a period that is none",
         replaced(SampleFile, bobEnabled, bobEnabled + "<PERIOD>Fortnight</PERIOD>\r\n"),
         {"Bob 192.168.0.2", "Ann 192.168.0.3"},
         false,
         "line 26: user Bob, period 'Fortnight' is none of",
         "<PERIOD>Fortnight</PERIOD>"},
        {"a period day out of range",
         replaced(SampleFile, bobEnabled,
                  bobEnabled + "<PERIOD>Month</PERIOD>\r\n<PERIODDAY>0</PERIODDAY>\r\n"),
         {"Bob 192.168.0.2", "Ann 192.168.0.3"},
         false,
         "line 27: user Bob, period day '0' is not a day from 1 to 28",
         "<PERIOD>Month</PERIOD>\r\n<PERIODDAY>0</PERIODDAY>"},
        {"a period start that is no date",
         replaced(SampleFile, bobEnabled,
                  bobEnabled + "<PERIOD>Day</PERIOD>\r\n<PERIODSTART>2028-02-30</PERIODSTART>\r\n"),
         {"Bob 192.168.0.2", "Ann 192.168.0.3"},
         false,
         "line 27: user Bob, period start '2028-02-30' is no date",
         "<PERIODSTART>2028-02-30</PERIODSTART>"},
        {"a day line that is none",
         replaced(SampleFile, bobEnabled, bobEnabled + "<DAY>yesterday 1 2</DAY>\r\n"),
         {"Bob 192.168.0.2", "Ann 192.168.0.3"},
         false,
         "line 26: user Bob, day 'yesterday 1 2'",
         "<DAY>yesterday 1 2</DAY>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts without a copy, so the check after the save sees only what that save
        // made.
        QFile::remove(path + ".bak");
        writeFile(path, c.Bytes);
        SettingsStore store({LocalPath(path), LocalPath(path)});
        ProxyLists lists;
        const FileResult loaded = store.Load(lists);
        EXPECT_EQ(loaded.Partial, c.Partial);
        // Ok is false exactly when a message is expected, for named values as well as for a stop.
        EXPECT_EQ(loaded.Ok, c.Message.empty());
        // A stopped read gives the whole message exactly; a named value is looked for within a
        // longer message.
        if (c.Partial) {
            EXPECT_EQ(loaded.Text, c.Message);
        } else {
            EXPECT_NE(loaded.Text.find(c.Message), std::string::npos) << loaded.Text;
        }
        std::vector<std::string> users;
        for (const UserPtr &user : lists.Users())
            users.push_back(user->Name + " " + user->IP);
        EXPECT_EQ(users, c.Users);

        ASSERT_TRUE(store.Save(lists).Ok);
        // After a partial read the first save puts the original bytes aside as .bak; after a whole
        // read no copy is made.
        if (c.Partial) {
            EXPECT_EQ(ReadFileBytes(path + ".bak"), c.Bytes);
        } else {
            EXPECT_FALSE(QFile::exists(path + ".bak"));
        }
        // The kept line appears in the saved file; an empty Kept checks only a line end.
        EXPECT_NE(ReadFileBytes(path).find(c.Kept + "\r\n"), std::string::npos);
        ProxyLists reloaded;
        // What was saved reads whole, with as many users as were kept.
        EXPECT_FALSE(LoadSettings(reloaded, LocalPath(path)).Partial);
        EXPECT_EQ(reloaded.Users().size(), c.Users.size());
    }
}

// After a partial read the store replaces the file only once it has kept it aside. When the folder
// takes neither a copy nor a new name, the save is refused and the file stays as it was.
TEST_F(SettingsFileTest, StoreRefusesToReplaceAFileItCannotKeepAside)
{
    const std::string partial = SampleFile + "<USER>\r\n<ENABLED>yes</ENABLED>\r\n</USER>\r\n";
    writeFile(path, partial);
    SettingsStore store({LocalPath(path), LocalPath(path)});
    ProxyLists lists;
    ASSERT_TRUE(store.Load(lists).Partial);
    {
        // A folder that takes no new name: neither a second name nor a copy.
        ASSERT_TRUE(
            QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // Dropping CAP_DAC_OVERRIDE makes the folder's owner bits hold when the tests run as root
        // too.
        const testsupport::DropCapabilities unprivileged({CAP_DAC_OVERRIDE});
        const FileResult refused = store.Save(lists);
        EXPECT_FALSE(refused.Ok);
        EXPECT_EQ(refused.Text,
                  "Can't keep a copy of " + LocalPath(path) + ", so it was not saved!");
        EXPECT_EQ(refused.Caption, "Error");
        EXPECT_EQ(ReadFileBytes(path), partial);
    }
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner));
    // Once a copy can be made, the next save makes it and replaces the file;
    // the save after that keeps nothing more.
    ASSERT_TRUE(store.Save(lists).Ok);
    EXPECT_EQ(ReadFileBytes(path + ".bak"), partial);
    EXPECT_NE(ReadFileBytes(path), partial);
    // The same store already made its copy, so this save replaces the file without another, and
    // the folder ends with exactly two files.
    ASSERT_TRUE(store.Save(lists).Ok);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
              (QStringList{"settings.xml", "settings.xml.bak"}));
}

// Read from one file (beside the program) and saved to another (the user's
// folder, where an older file waits): the file read is never replaced, so
// nothing is kept aside.
TEST_F(SettingsFileTest, StoreSavingElsewhereKeepsNothingAside)
{
    const std::string partial = SampleFile + "<USER>\r\n<ENABLED>yes</ENABLED>\r\n</USER>\r\n";
    writeFile(path, partial);
    const QString saved = dir.filePath("user/settings.xml");
    ASSERT_TRUE(QDir(dir.path()).mkdir("user"));
    writeFile(saved, "older");
    // The load and save paths differ here.
    SettingsStore store({LocalPath(path), LocalPath(saved)});
    ProxyLists lists;
    ASSERT_TRUE(store.Load(lists).Partial);
    ASSERT_TRUE(store.Save(lists).Ok);
    // The file read stays as it was, the file in the user folder is replaced, and neither folder
    // gains a copy.
    EXPECT_EQ(ReadFileBytes(path), partial);
    EXPECT_NE(ReadFileBytes(saved).find("<NAME>Bob</NAME>"), std::string::npos);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"settings.xml"});
    EXPECT_EQ(QDir(dir.filePath("user")).entryList(QDir::Files), QStringList{"settings.xml"});
}
