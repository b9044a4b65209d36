#include "monitor/core/ProjectFile.h"

#include "common/core/LocaleDateTime.h"
#include "common/core/TaggedText.h"
#include "tests/monitor/core/ProjectTestSupport.h"
#include "tests/support/FileTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace zelto::monitor;
using zelto::FileResult;
using zelto::MessageIcon;
using namespace projecttest;
using monitortest::Line;
using testsupport::LocalPath;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

std::string JoinCrLf(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\r\n";
    return text;
}

const std::vector<std::string> FrameHead = {
    "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>",
    "",
    "<!-- Created by Zelto IDS (https://zelto.example.org/) -->",
    "",
    "<IDSSTRUCT>",
    "<HEADER>",
    "</HEADER>",
    "<PORTSLIST>",
};

std::vector<std::string> WithFrame(const std::vector<std::string> &blocks)
{
    std::vector<std::string> lines = FrameHead;
    lines.insert(lines.end(), blocks.begin(), blocks.end());
    lines.push_back("</PORTSLIST>");
    lines.push_back("</IDSSTRUCT>");
    return lines;
}

class ProjectFile : public ::testing::Test
{
protected:
    std::string PathOf(const char *name) const { return LocalPath(dir.filePath(name)); }

    // Loads `bytes` from a file into `ports`.
    FileResult LoadBytes(const std::string &bytes)
    {
        const QString path = dir.filePath("in.zids");
        EXPECT_TRUE(WriteFileBytes(path, bytes));
        return LoadProject(ports, LocalPath(path));
    }

    QTemporaryDir dir;
    PortWatchList ports;
};

const QDateTime Saved(QDate(2026, 12, 15), QTime(10, 0));

// Three ports: one with two attempts (IPv4, then IPv6), one never reached,
// one with an attempt a month earlier. Days above 12 tell day and month
// apart wherever the file's form puts them.
void FillDecember(PortWatchList &ports)
{
    PortWatch &web = ports.Add(80, "Any address");
    RecordAttempt(web, At(2026, 12, 1, 9, 5, 7), Ip("10.0.0.7"), 3345);
    RecordAttempt(web, At(2026, 12, 14, 14, 5, 7), Ip("2001:db8::7"), 49152);
    ports.Add(21, "192.168.1.10");
    PortWatch &ssh = ports.Add(22, "10.0.0.5");
    RecordAttempt(ssh, At(2026, 11, 30, 23, 59, 58), Ip("172.16.4.200"), 1);
}

// The port blocks of `ports` as versions before this one wrote them: dates
// and times in the current locale's short date and long time forms.
std::vector<std::string> EarlierBlocks(const PortWatchList &ports)
{
    const auto date = [](QDate d) { return zelto::FormatShortDate(d); };
    const auto time = [](QTime t) { return zelto::FormatLongTime(t); };
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const PortWatch &watch = ports[i];
        const WallClockTime last = watch.LastConnect.value_or(At(1899, 12, 30, 0, 0, 0));
        for (const std::string &line :
             {std::string("<PORT>"),
              "<LocalPort>" + std::to_string(watch.LocalPort) + "</LocalPort>",
              "<LocalAddress>" + watch.LocalAddress + "</LocalAddress>",
              "<LastConnectDate>" + date(DateOf(last)) + "</LastConnectDate>",
              "<LastConnectTime>" + time(TimeOf(last)) + "</LastConnectTime>",
              "<RemotePort>" + std::to_string(watch.RemotePort) + "</RemotePort>",
              "<RemoteAddress>" + watch.RemoteAddress + "</RemoteAddress>", std::string("<LOG>")})
            lines.push_back(line);
        for (std::size_t e = 0; e < watch.Log.size(); ++e) {
            const LogEntry &entry = watch.Log[e];
            lines.push_back("<LOGITEM>" + date(DateOf(entry.When())) + ";" +
                            time(TimeOf(entry.When())) + ";" + zelto::IpAddressText(entry.From()) +
                            ";" + std::to_string(entry.Port) + ";</LOGITEM>");
        }
        lines.insert(lines.end(), {"</LOG>", "</PORT>"});
    }
    return lines;
}

// Same rows, same last attempts, same logs, entry by entry.
void ExpectSameProject(const PortWatchList &read, const PortWatchList &original)
{
    ASSERT_EQ(read.size(), original.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i].LocalPort, original[i].LocalPort);
        EXPECT_EQ(read[i].LocalAddress, original[i].LocalAddress);
        EXPECT_EQ(read[i].LastConnect, original[i].LastConnect);
        EXPECT_EQ(read[i].RemotePort, original[i].RemotePort);
        EXPECT_EQ(read[i].RemoteAddress, original[i].RemoteAddress);
        EXPECT_EQ(read[i].Log, original[i].Log);
        EXPECT_FALSE(read[i].Socket.valid());
    }
}

} // namespace

TEST_F(ProjectFile, EmptyListIsTheTenFrameLines)
{
    const std::vector<std::string> expected = WithFrame({});
    ASSERT_EQ(expected.size(), 10u);
    EXPECT_EQ(ProjectLines(ports), expected);
    const std::string path = PathOf("empty.zids");
    EXPECT_TRUE(SaveProject(ports, path).Ok);
    EXPECT_EQ(ReadFileBytes(dir.filePath("empty.zids")), JoinCrLf(expected));
    EXPECT_TRUE(LoadProject(ports, path).Ok);
    EXPECT_TRUE(ports.empty());
}

// Dates and times go into the file in one form whatever the locale: the
// same bytes under every one, read back to the same rows and logs, and
// saved again to the same bytes. The row shows the locale's forms.
TEST_F(ProjectFile, FileFormIsTheSameUnderEveryLocale)
{
    const std::vector<std::string> blocks = {
        "<PORT>",
        "<LocalPort>80</LocalPort>",
        "<LocalAddress>Any address</LocalAddress>",
        "<LastConnectDate>2026-12-14</LastConnectDate>",
        "<LastConnectTime>14:05:07</LastConnectTime>",
        "<RemotePort>49152</RemotePort>",
        "<RemoteAddress>2001:db8::7</RemoteAddress>",
        "<LOG>",
        "<LOGITEM>2026-12-01;09:05:07;10.0.0.7;3345;</LOGITEM>",
        "<LOGITEM>2026-12-14;14:05:07;2001:db8::7;49152;</LOGITEM>",
        "</LOG>",
        "</PORT>",
        "<PORT>",
        "<LocalPort>21</LocalPort>",
        "<LocalAddress>192.168.1.10</LocalAddress>",
        "<LastConnectDate>1899-12-30</LastConnectDate>",
        "<LastConnectTime>00:00:00</LastConnectTime>",
        "<RemotePort>0</RemotePort>",
        "<RemoteAddress></RemoteAddress>",
        "<LOG>",
        "</LOG>",
        "</PORT>",
        "<PORT>",
        "<LocalPort>22</LocalPort>",
        "<LocalAddress>10.0.0.5</LocalAddress>",
        "<LastConnectDate>2026-11-30</LastConnectDate>",
        "<LastConnectTime>23:59:58</LastConnectTime>",
        "<RemotePort>1</RemotePort>",
        "<RemoteAddress>172.16.4.200</RemoteAddress>",
        "<LOG>",
        "<LOGITEM>2026-11-30;23:59:58;172.16.4.200;1;</LOGITEM>",
        "</LOG>",
        "</PORT>"};
    for (const auto &[name, shown] :
         {std::pair{"de_DE", "14.12.26 14:05:07"}, std::pair{"en_US", "12/14/26 2:05:07 PM"},
          std::pair{"ko_KR", ""}, std::pair{"C", "2026-12-14 14:05:07"}}) {
        SCOPED_TRACE(name);
        LocaleScope locale(name);
        PortWatchList original;
        FillDecember(original);
        const std::string path = PathOf("sample.zids");
        ASSERT_TRUE(SaveProject(original, path).Ok);
        const std::string bytes = ReadFileBytes(dir.filePath("sample.zids"));
        EXPECT_EQ(bytes, JoinCrLf(WithFrame(blocks)));

        PortWatchList loaded;
        const FileResult result = LoadProject(loaded, path);
        EXPECT_TRUE(result.Ok) << result.Text;
        ExpectSameProject(loaded, original);
        if (*shown) {
            EXPECT_EQ(RowTexts(loaded[0])[ColumnLastConnect], shown);
        }
        // A port read from a file shows its remote port, 0 included.
        EXPECT_EQ(RowTexts(loaded[1]),
                  (std::array<std::string, PortColumnCount>{"192.168.1.10", "21", "", "", "0"}));
        ASSERT_TRUE(SaveProject(loaded, PathOf("again.zids")).Ok);
        EXPECT_EQ(ReadFileBytes(dir.filePath("again.zids")), bytes);
    }
}

// A project saved under any of these locales, by this version or by the
// versions before it (which wrote the locale's own forms), opens under any
// other with every row, every last attempt and every log entry as it was,
// and without a word: the file's dates fit one form only.
TEST_F(ProjectFile, EveryLocaleReadsWhatAnyLocaleWrote)
{
    const char *const locales[] = {"de_DE", "en_US", "en_AU", "C"};
    PortWatchList original;
    FillDecember(original);
    for (const char *writer : locales) {
        for (const bool earlier : {false, true}) {
            std::string bytes;
            {
                LocaleScope locale(writer);
                bytes = earlier ? JoinCrLf(WithFrame(EarlierBlocks(original)))
                                : JoinCrLf(ProjectLines(original));
            }
            const QString file = dir.filePath("moved.zids");
            ASSERT_TRUE(testsupport::WriteFileChanged(file, bytes, Saved));
            for (const char *reader : locales) {
                SCOPED_TRACE(std::string(earlier ? "earlier version, " : "") + writer + " -> " +
                             reader);
                LocaleScope locale(reader);
                PortWatchList read;
                const FileResult result = LoadProject(read, LocalPath(file));
                EXPECT_TRUE(result.Ok) << result.Text;
                ExpectSameProject(read, original);
                for (std::size_t i = 0; i < read.size() && i < original.size(); ++i)
                    EXPECT_EQ(RowTexts(read[i])[ColumnLastConnect],
                              RowTexts(original[i])[ColumnLastConnect]);
            }
        }
    }
}

// Dates that fit more than one form are read in the one under which the
// latest of them lies nearest to the file's last change, and the user is
// told which form was taken; a date after the file's last change rules a
// form out.
TEST_F(ProjectFile, AmbiguousDatesSayWhichFormWasTaken)
{
    const auto fileOf = [](const char *first, const char *second) {
        return JoinCrLf(
            WithFrame({"<PORT>", "<LocalPort>23</LocalPort>",
                       "<LastConnectDate>" + std::string(second) + "</LastConnectDate>",
                       "<LastConnectTime>8:00:00 AM</LastConnectTime>", "<LOG>",
                       "<LOGITEM>" + std::string(first) + ";7:00:00 PM;10.0.0.7;1;</LOGITEM>",
                       "<LOGITEM>" + std::string(second) + ";8:00:00 AM;10.0.0.7;2;</LOGITEM>",
                       "</LOG>", "</PORT>"}));
    };
    struct Case
    {
        const char *Reader;
        const char *First, *Second;
        QDateTime Changed;
        QDate Read;       // the second date as read
        const char *Form; // named in the message; none when there is no doubt
    };
    const Case cases[] = {
        // Written under en_US on 2 December 2026: 1 and 2 December, or 12
        // January and 12 February.
        {"en_AU", "12/1/26", "12/2/26", QDateTime(QDate(2026, 12, 2), QTime(9, 0)),
         QDate(2026, 12, 2), "month/day/year (M/d/yy)"},
        {"en_US", "12/1/26", "12/2/26", QDateTime(QDate(2026, 12, 2), QTime(9, 0)),
         QDate(2026, 12, 2), "month/day/year (M/d/yy)"},
        // Written under en_AU on 13 February 2026.
        {"en_US", "12/1/26", "12/2/26", QDateTime(QDate(2026, 2, 13), QTime(9, 0)),
         QDate(2026, 2, 12), "day/month/year (d/M/yy)"},
        // A file changed on 5 February 2026 cannot hold 1 December 2026.
        {"en_AU", "1/12/26", "2/1/26", QDateTime(QDate(2026, 2, 5), QTime(9, 0)), QDate(2026, 2, 1),
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.Reader) + " " + c.First + " " + c.Second);
        LocaleScope locale(c.Reader);
        const QString file = dir.filePath("dates.zids");
        ASSERT_TRUE(testsupport::WriteFileChanged(file, fileOf(c.First, c.Second), c.Changed));
        PortWatchList read;
        const FileResult result = LoadProject(read, LocalPath(file));
        ASSERT_EQ(read.size(), 1u);
        ASSERT_TRUE(read[0].LastConnect.has_value());
        EXPECT_EQ(DateOf(*read[0].LastConnect), c.Read);
        ASSERT_EQ(read[0].Log.size(), 2u);
        EXPECT_EQ(read[0].Log[1].When(), WallClockAt(c.Read, QTime(8, 0)));
        EXPECT_FALSE(read[0].Log[0].IsText());
        EXPECT_FALSE(result.Partial);
        if (c.Form == nullptr) {
            EXPECT_TRUE(result.Ok) << result.Text;
            continue;
        }
        EXPECT_TRUE(result.Notice);
        EXPECT_NE(result.Text.find(LocalPath(file)), std::string::npos) << result.Text;
        EXPECT_NE(result.Text.find(std::string("they were read as ") + c.Form), std::string::npos)
            << result.Text;
    }
}

// Addresses are text in the rows: rows on IPv6 addresses, IPv6 remote
// addresses and IPv6 ignore entries read back as written, and remote
// addresses in the logs come back as the same addresses. A row's address in
// another spelling (an address with leading zeros an older version took, IPv6
// written out in full, an IPv4 address in IPv6 form, an interface on an
// address that needs none) reads as the canonical form the window shows and
// the logs name. The file saved again is saved the same way the next time.
TEST_F(ProjectFile, AddressesOfBothFamiliesReadBackUnchanged)
{
    LocaleScope locale("de_DE");
    const auto block = [](const char *local, const char *remote, const char *log) {
        std::vector<std::string> lines = {"<PORT>",
                                          "<LocalPort>22</LocalPort>",
                                          std::string("<LocalAddress>") + local + "</LocalAddress>",
                                          "<LastConnectDate>13.03.06</LastConnectDate>",
                                          "<LastConnectTime>08:00:01</LastConnectTime>",
                                          "<RemotePort>49152</RemotePort>",
                                          std::string("<RemoteAddress>") + remote +
                                              "</RemoteAddress>",
                                          "<LOG>"};
        if (log != nullptr)
            lines.push_back(std::string("<LOGITEM>") + log + "</LOGITEM>");
        lines.insert(lines.end(), {"</LOG>", "</PORT>"});
        return lines;
    };
    struct Case
    {
        const char *name;
        std::vector<std::string> blocks;
        std::vector<std::string> ignored;
        std::vector<std::string> locals; // the rows' addresses read
        std::vector<std::string> logged; // the remote addresses of the logs read
    };
    std::vector<Case> cases;
    Case before{"before", {}, {}, {"Any address"}, {"192.168.0.7"}};
    for (const auto &b :
         {block("Any address", "192.168.0.7", "13.03.06;08:00:01;192.168.0.7;49152;")})
        before.blocks.insert(before.blocks.end(), b.begin(), b.end());
    cases.push_back(before);
    Case six{"six",
             {},
             {"<IGNORE>2001:db8::/32</IGNORE>", "<IGNORE>10.0.0.0/8</IGNORE>"},
             {"::1", "fe80::1%eth0", "Any address", "Any address"},
             {"::1", "fe80::9", "2001:db8::7", "10.0.0.9"}};
    for (const auto &b :
         {block("::1", "::1", "13.03.06;08:00:01;::1;49152;"),
          block("fe80::1%eth0", "fe80::9", "13.03.06;08:00:01;FE80::9;49152;"),
          block("Any address", "2001:db8::7", "13.03.06;08:00:01;2001:db8:0::7;49152;"),
          block("Any address", "10.0.0.9", "13.03.06;08:00:01;::ffff:10.0.0.9;49152;")})
        six.blocks.insert(six.blocks.end(), b.begin(), b.end());
    cases.push_back(six);
    Case spelt{"other spellings", {}, {}, {}, {}};
    const std::pair<const char *, const char *> spellings[] = {
        {"010.000.000.005", "10.0.0.5"},    {"0:0:0:0:0:0:0:1", "::1"},
        {"::ffff:127.0.0.1", "127.0.0.1"},  {"::1%lo", "::1"},
        {"FE80:0::1%eth0", "fe80::1%eth0"}, {"2001:DB8::5", "2001:db8::5"},
        {"scanner.lan", "scanner.lan"}};
    for (const auto &[written, read] : spellings) {
        const auto b = block(written, "10.0.0.9", nullptr);
        spelt.blocks.insert(spelt.blocks.end(), b.begin(), b.end());
        spelt.locals.push_back(read);
    }
    cases.push_back(spelt);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = WithFrame(c.blocks);
        lines.insert(lines.begin() + 6, c.ignored.begin(), c.ignored.end());
        const std::string path = PathOf("in.zids");
        ASSERT_TRUE(WriteFileBytes(dir.filePath("in.zids"), JoinCrLf(lines)));
        PortWatchList loaded;
        IgnoreList ignored;
        const FileResult result = LoadProject(loaded, path, &ignored);
        ASSERT_TRUE(result.Ok) << result.Text;
        EXPECT_EQ(ignored.Texts().size(), c.ignored.size());
        std::vector<std::string> locals, logged;
        for (std::size_t i = 0; i < loaded.size(); ++i) {
            locals.push_back(loaded[i].LocalAddress);
            for (std::size_t e = 0; e < loaded[i].Log.size(); ++e)
                logged.push_back(zelto::IpAddressText(loaded[i].Log[e].From()));
        }
        EXPECT_EQ(locals, c.locals);
        EXPECT_EQ(logged, c.logged);
        ASSERT_TRUE(SaveProject(loaded, PathOf("again.zids"), ignored).Ok);
        PortWatchList again;
        IgnoreList ignoredAgain;
        ASSERT_TRUE(LoadProject(again, PathOf("again.zids"), &ignoredAgain).Ok);
        ExpectSameProject(again, loaded);
        ASSERT_TRUE(SaveProject(again, PathOf("third.zids"), ignoredAgain).Ok);
        EXPECT_EQ(ReadFileBytes(dir.filePath("third.zids")),
                  ReadFileBytes(dir.filePath("again.zids")));
    }
}

// The ignore list rides in the header, where readers without it skip it: the
// rows read the same with and without it, and a file without one is written
// back byte for byte.
TEST_F(ProjectFile, IgnoreLinesRoundTripOutsideThePortBlocks)
{
    LocaleScope locale("de_DE");
    FillSample(ports);
    IgnoreList ignored;
    for (const char *entry : {"192.168.1.20", "10.0.0.0/8"})
        ignored.Add(*ParseIgnoreEntry(entry).Range);
    const std::vector<std::string> lines = ProjectLines(ports, ignored);
    std::vector<std::string> expected = ProjectLines(ports);
    expected.insert(expected.begin() + 6,
                    {"<IGNORE>192.168.1.20</IGNORE>", "<IGNORE>10.0.0.0/8</IGNORE>"});
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(lines[5], "<HEADER>");

    const std::string path = PathOf("ignore.zids");
    ASSERT_TRUE(SaveProject(ports, path, ignored).Ok);
    PortWatchList again;
    IgnoreList ignoredAgain;
    ASSERT_TRUE(LoadProject(again, path, &ignoredAgain).Ok);
    EXPECT_EQ(ignoredAgain.Texts(), ignored.Texts());
    EXPECT_EQ(ProjectLines(again, ignoredAgain), lines);
    // A reader that knows no ignore list gets the same rows.
    PortWatchList plain;
    ASSERT_TRUE(LoadProject(plain, path).Ok);
    EXPECT_EQ(ProjectLines(plain), ProjectLines(ports));

    // A file from before: the same bytes after a round trip, no entries.
    const std::string before = PathOf("before.zids");
    ASSERT_TRUE(SaveProject(ports, before).Ok);
    PortWatchList old;
    IgnoreList none;
    ASSERT_TRUE(LoadProject(old, before, &none).Ok);
    EXPECT_TRUE(none.empty());
    ASSERT_TRUE(SaveProject(old, PathOf("resaved.zids"), none).Ok);
    EXPECT_EQ(ReadFileBytes(dir.filePath("resaved.zids")),
              ReadFileBytes(dir.filePath("before.zids")));
}

// The retention rule is one header line readers that do not know it skip;
// without a rule the file is as before.
TEST_F(ProjectFile, RetentionLineRoundTripsOutsideThePortBlocks)
{
    LocaleScope locale("de_DE");
    FillSample(ports);
    IgnoreList ignored;
    ignored.Add(*ParseIgnoreEntry("10.0.0.0/8").Range);
    const LogRetention keep{LogRetention::Rule::Days, 30};
    const std::vector<std::string> lines = ProjectLines(ports, ignored, keep);
    std::vector<std::string> expected = ProjectLines(ports, ignored);
    expected.insert(expected.begin() + 7, "<KEEPLOG>days 30</KEEPLOG>");
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(ProjectLines(ports, ignored, LogRetention()), ProjectLines(ports, ignored));

    const std::string path = PathOf("keep.zids");
    ASSERT_TRUE(SaveProject(ports, path, ignored, keep).Ok);
    PortWatchList again;
    IgnoreList ignoredAgain;
    LogRetention keepAgain;
    ASSERT_TRUE(LoadProject(again, path, &ignoredAgain, &keepAgain).Ok);
    EXPECT_EQ(keepAgain, keep);
    EXPECT_EQ(ProjectLines(again, ignoredAgain, keepAgain), lines);
    PortWatchList plain;
    ASSERT_TRUE(LoadProject(plain, path).Ok);
    EXPECT_EQ(ProjectLines(plain), ProjectLines(ports));

    // Hand-edited: the tag in any case counts.
    std::vector<std::string> editedLines = ProjectLines(ports);
    editedLines.insert(editedLines.begin() + 6, "<keeplog>lines 500</keeplog>");
    ASSERT_TRUE(WriteFileBytes(dir.filePath("edited.zids"), JoinCrLf(editedLines)));
    LogRetention read;
    ASSERT_TRUE(LoadProject(again, PathOf("edited.zids"), nullptr, &read).Ok);
    EXPECT_EQ(read, (LogRetention{LogRetention::Rule::Lines, 500}));
    // A rule that does not read drops nothing: the whole log is kept, and the
    // user is told which line was not understood.
    editedLines.insert(editedLines.begin() + 7, "<KEEPLOG>lines many</KEEPLOG>");
    ASSERT_TRUE(WriteFileBytes(dir.filePath("edited.zids"), JoinCrLf(editedLines)));
    const FileResult result = LoadProject(again, PathOf("edited.zids"), nullptr, &read);
    EXPECT_TRUE(result.Notice);
    EXPECT_FALSE(result.Partial);
    EXPECT_NE(result.Text.find("'lines many' on line 8"), std::string::npos) << result.Text;
    EXPECT_EQ(read, LogRetention());
}

// Hand-edited files: tags in any case and anywhere outside a port block
// count; repeats and lines inside a port block are skipped. Entries the rule
// refuses are named, match nothing, and survive a save as they were.
TEST_F(ProjectFile, IgnoreLinesAreReadTolerantly)
{
    ASSERT_TRUE(WriteFileBytes(dir.filePath("in.zids"), JoinCrLf({
                                                            "<ignore>172.16.0.0/12</ignore>",
                                                            "<IGNORE> 192.168.1.20 </IGNORE>",
                                                            "<IGNORE>not an address</IGNORE>",
                                                            "<IGNORE>10.1.2.3/8</IGNORE>",
                                                            "<IGNORE>192.168.1.20</IGNORE>",
                                                            "<PORT>",
                                                            "<LocalPort>23</LocalPort>",
                                                            "<IGNORE>10.9.9.9</IGNORE>",
                                                            "</PORT>",
                                                            "<IGNORE>10.0.0.7",
                                                        })));
    IgnoreList read;
    const FileResult result = LoadProject(ports, PathOf("in.zids"), &read);
    EXPECT_TRUE(result.Notice);
    EXPECT_FALSE(result.Partial);
    EXPECT_NE(result.Text.find("line 3: ignore entry 'not an address'"), std::string::npos)
        << result.Text;
    EXPECT_NE(result.Text.find("line 4: ignore entry '10.1.2.3/8': "), std::string::npos)
        << result.Text;
    EXPECT_EQ(read.Texts(),
              (std::vector<std::string>{"172.16.0.0/12", "192.168.1.20", "10.0.0.7"}));
    EXPECT_EQ(read.Unread(), (std::vector<std::string>{"not an address", "10.1.2.3/8"}));
    EXPECT_FALSE(read.Matches("10.1.2.3"));
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].LocalPort, 23);

    ASSERT_TRUE(SaveProject(ports, PathOf("saved.zids"), read).Ok);
    const std::vector<std::string> saved = testsupport::ReadFileLines(dir.filePath("saved.zids"));
    for (const char *line : {"<IGNORE>not an address</IGNORE>\r", "<IGNORE>10.1.2.3/8</IGNORE>\r"})
        EXPECT_NE(std::find(saved.begin(), saved.end(), line), saved.end()) << line;
    IgnoreList again;
    PortWatchList rows;
    EXPECT_TRUE(LoadProject(rows, PathOf("saved.zids"), &again).Notice);
    EXPECT_EQ(again.Unread(), read.Unread());
    EXPECT_EQ(again.Ranges(), read.Ranges());
}

// Day zero stands for "no attempt" however it was written: in the one form
// of today's files, or as an earlier version wrote it under its locale (a
// two-digit year reads it a century later).
TEST_F(ProjectFile, DayZeroReadsBackAsNoAttempt)
{
    for (const char *name : {"de_DE", "en_US", "en_GB", "C"}) {
        for (const bool earlier : {false, true}) {
            SCOPED_TRACE(std::string(name) + (earlier ? ", earlier version" : ""));
            LocaleScope locale(name);
            PortWatchList original;
            original.Add(7, "Any address");
            const std::string path = PathOf("zero.zids");
            if (earlier)
                ASSERT_TRUE(
                    WriteFileBytes(dir.filePath("zero.zids"), JoinCrLf(EarlierBlocks(original))));
            else
                ASSERT_TRUE(SaveProject(original, path).Ok);
            ports.Clear();
            const FileResult result = LoadProject(ports, path);
            EXPECT_TRUE(result.Ok) << result.Text;
            ASSERT_EQ(ports.size(), 1u);
            EXPECT_FALSE(ports[0].LastConnect.has_value());
            const auto texts = RowTexts(ports[0]);
            EXPECT_EQ(texts[ColumnLastConnect], "");
            EXPECT_EQ(texts[ColumnFromIP], "");
            EXPECT_EQ(texts[ColumnFromPort], "0");
        }
    }
    // With a four-digit year, 30 December 1999 is a real attempt.
    LocaleScope locale("en_GB");
    ports.Clear();
    ASSERT_TRUE(LoadBytes("<PORT>\n<LastConnectDate>30/12/1999</LastConnectDate>\n</PORT>\n").Ok);
    ASSERT_EQ(ports.size(), 1u);
    ASSERT_TRUE(ports[0].LastConnect.has_value());
    EXPECT_EQ(DateOf(*ports[0].LastConnect), QDate(1999, 12, 30));
}

TEST_F(ProjectFile, LowerCaseTagsReadLikeUpperCase)
{
    LocaleScope locale("de_DE");
    const FileResult result = LoadBytes("<idsstruct>\r\n"
                                        "<port>\r\n"
                                        "<localport>8080</localport>\r\n"
                                        "<localaddress>127.0.0.1</localaddress>\r\n"
                                        "<lastconnectdate>12.03.06</lastconnectdate>\r\n"
                                        "<lastconnecttime>14:05:07</lastconnecttime>\r\n"
                                        "<remoteport>3345</remoteport>\r\n"
                                        "<remoteaddress>10.0.0.7</remoteaddress>\r\n"
                                        "<log>\r\n"
                                        "<logitem>12.03.06;14:05:07;10.0.0.7;3345;</logitem>\r\n"
                                        "</log>\r\n"
                                        "</port>\r\n"
                                        "<Port>\r\n"
                                        "<LocalPort>9</LocalPort>\r\n"
                                        "</Port>\r\n"
                                        "</idsstruct>\r\n");
    EXPECT_TRUE(result.Ok);
    ASSERT_EQ(ports.size(), 2u);
    const auto texts = RowTexts(ports[0]);
    EXPECT_EQ(texts, (std::array<std::string, PortColumnCount>{
                         "127.0.0.1", "8080", "12.03.06 14:05:07", "10.0.0.7", "3345"}));
    ASSERT_EQ(ports[0].Log.size(), 1u);
    EXPECT_EQ(Line(ports[0].Log, 0), "2006-03-12;14:05:07;10.0.0.7;3345;");
    EXPECT_EQ(ports[1].LocalPort, 9);
}

TEST_F(ProjectFile, LastBlockWithoutClosingTagStillGivesItsRow)
{
    LocaleScope locale("de_DE");
    const std::vector<std::string> lines = {"<PORTSLIST>",
                                            "<PORT>",
                                            "<LocalPort>1</LocalPort>",
                                            "</PORT>",
                                            "<PORT>",
                                            "<LocalPort>2</LocalPort>",
                                            "<LocalAddress>10.0.0.1</LocalAddress>",
                                            "<RemotePort>44</RemotePort>"};
    const FileResult result = LoadBytes(JoinCrLf(lines));
    EXPECT_TRUE(result.Ok);
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(RowTexts(ports[1]),
              (std::array<std::string, PortColumnCount>{"10.0.0.1", "2", "", "", "44"}));
}

TEST_F(ProjectFile, EmptyFileGivesNoRowsAndNoMessage)
{
    const FileResult result = LoadBytes("");
    EXPECT_TRUE(result.Ok);
    EXPECT_TRUE(result.Text.empty());
    EXPECT_TRUE(ports.empty());
}

// Blank lines, stray lines and a file without its frame; values taken as
// they stand between the tags, addresses cut to 255 bytes; log lines that
// are no attempt kept as they were, and named.
TEST_F(ProjectFile, ToleratesStrayLinesAndKeepsValuesAsTheyAre)
{
    const std::string longAddress(300, 'x');
    const FileResult result = LoadBytes("garbage\n"
                                        "\n"
                                        "   <PORT>   \n"
                                        "\t\n"
                                        "something else\n"
                                        "<LocalPort> 0x1F</LocalPort>\n"
                                        "<LocalAddress>" +
                                        longAddress +
                                        "</LocalAddress>\n"
                                        "<LOG>\n"
                                        "stray\n"
                                        "<LOGITEM> a & <b>;c; </LOGITEM>\n"
                                        "<LOGITEM>no closing tag;\n"
                                        "</LOG>\n"
                                        "<RemoteAddress>1.2.3.4</RemoteAddress>\n"
                                        "</PORT>\n");
    EXPECT_TRUE(result.Notice) << result.Text;
    EXPECT_FALSE(result.Partial);
    EXPECT_NE(result.Text.find("line 10: 2 log lines that are no attempt"), std::string::npos)
        << result.Text;
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].LocalPort, 31);
    EXPECT_EQ(ports[0].LocalAddress, std::string(255, 'x'));
    EXPECT_EQ(ports[0].RemoteAddress, "1.2.3.4");
    EXPECT_EQ(ports[0].Log, TextLog({" a & <b>;c; ", "no closing tag;"}));
}

// A value that does not convert stops the read: the rows before it stay, the
// port being read is dropped, and the message names the text, the line and
// the file.
TEST_F(ProjectFile, ConversionErrorStopsWithRowsSoFar)
{
    LocaleScope locale("de_DE");
    struct Case
    {
        const char *Line;
        const char *Message;
    };
    const Case cases[] = {
        {"<LocalPort>80a</LocalPort>", "'80a' is not a valid integer value."},
        {"<RemotePort></RemotePort>", "'' is not a valid integer value."},
        {"<LastConnectDate>32.13.06</LastConnectDate>", "'32.13.06' is not a valid date."},
        {"<LastConnectTime>25:61:00</LastConnectTime>", "'25:61:00' is not a valid time."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Line);
        ports.Clear();
        const FileResult result = LoadBytes(JoinCrLf(
            {"<PORT>", "<LocalPort>1</LocalPort>", "</PORT>", "<PORT>", "<LocalPort>2</LocalPort>",
             c.Line, "</PORT>", "<PORT>", "<LocalPort>3</LocalPort>", "</PORT>"}));
        EXPECT_FALSE(result.Ok);
        EXPECT_TRUE(result.Partial);
        EXPECT_EQ(result.Text, std::string(c.Message) + "\nReading stopped at line 6 of " +
                                   PathOf("in.zids") + ".");
        EXPECT_EQ(result.Caption, "Zelto IDS");
        EXPECT_EQ(result.Icon, MessageIcon::Error);
        ASSERT_EQ(ports.size(), 1u);
        EXPECT_EQ(ports[0].LocalPort, 1);
    }
}

TEST_F(ProjectFile, UnreadableFileLeavesTheListAlone)
{
    ports.Add(5, "Any address");
    const std::string missing = PathOf("missing.zids");
    const std::string folder = LocalPath(dir.path());
    for (const std::string &path : {missing, folder}) {
        const FileResult result = LoadProject(ports, path);
        EXPECT_FALSE(result.Ok);
        EXPECT_FALSE(result.Partial);
        EXPECT_EQ(result.Text, "Can't read file " + path + "!");
        EXPECT_EQ(result.Caption, "Error");
        EXPECT_EQ(result.Icon, MessageIcon::Information);
        ASSERT_EQ(ports.size(), 1u);
    }
}

TEST_F(ProjectFile, ReadOnlyFileIsNotTouched)
{
    const QString file = dir.filePath("locked.zids");
    ASSERT_TRUE(WriteFileBytes(file, "<PORT>\r\n<LocalPort>7</LocalPort>\r\n</PORT>\r\n"));
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
    ports.Add(80, "Any address");
    const std::string path = LocalPath(file);
    const FileResult result = SaveProject(ports, path);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Text, "Can't save read-only file " + path + "!");
    EXPECT_EQ(result.Caption, "Error");
    EXPECT_EQ(result.Icon, MessageIcon::Information);
    EXPECT_EQ(ReadFileBytes(file), "<PORT>\r\n<LocalPort>7</LocalPort>\r\n</PORT>\r\n");
    // It can still be read.
    PortWatchList loaded;
    EXPECT_TRUE(LoadProject(loaded, path).Ok);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].LocalPort, 7);
}

TEST_F(ProjectFile, FolderThatDoesNotExistCannotBeSaved)
{
    const std::string path = PathOf("no/such/folder/p.zids");
    const FileResult result = SaveProject(ports, path);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Text,
              "Unable to save " + path + " in the folder " + zelto::CurrentFolder() + "!");
    EXPECT_EQ(result.Caption, "Error");
    EXPECT_FALSE(QFile::exists(dir.filePath("no")));
}

TEST_F(ProjectFile, FailedWriteKeepsThePreviousFile)
{
    LocaleScope locale("de_DE");
    FillSample(ports);
    const std::string path = PathOf("kept.zids");
    ASSERT_TRUE(SaveProject(ports, path).Ok);
    const std::string before = ReadFileBytes(dir.filePath("kept.zids"));
    // Large enough for several physical writes: the fault hits the first, or
    // one part-way through.
    PortWatch &busy = ports.Add(443, "Any address");
    for (int i = 0; i < 4000; ++i)
        busy.Log.Append(At(2006, 3, 12, 14, 5, 7), Ip("10.0.0.7"), uint16_t(i));
    for (int failing : {1, 2}) {
        testsupport::WriteFaultGuard fault(failing, "No space left on device");
        const FileResult result = SaveProject(ports, path);
        EXPECT_FALSE(result.Ok);
        EXPECT_EQ(result.Text, "No space left on device.");
        EXPECT_EQ(result.Caption, "Zelto IDS");
        EXPECT_EQ(result.Icon, MessageIcon::Error);
        EXPECT_EQ(ReadFileBytes(dir.filePath("kept.zids")), before);
    }
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"kept.zids"});
}

// A line break or Ctrl-Z in a held value would break the file's lines: it
// is written as a space.
TEST_F(ProjectFile, ValuesNeverSpanTwoLines)
{
    PortWatch &watch = ports.Add(1, "a\r\nb");
    watch.Log.AppendText("x\ny;\x1a");
    const auto lines = ProjectLines(ports);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "<LocalAddress>a  b</LocalAddress>"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "<LOGITEM>x y; </LOGITEM>"), lines.end());
}
