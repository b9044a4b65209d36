#include "monitor/core/ProjectFile.h"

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

struct LocaleCase
{
    const char *Locale;
    std::vector<std::string> Blocks;    // the sample's port blocks
    std::vector<std::string> RowTexts0; // "Last connect" of the rows read back
};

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

// Row texts, log lines and file lines in a locale with dots and a 24-hour
// clock and in one with slashes and AM/PM; the file read back gives the same
// rows and logs and, saved again, the same bytes.
TEST_F(ProjectFile, RoundTripInLocaleScopes)
{
    const LocaleCase cases[] = {
        {"de_DE",
         {"<PORT>",
          "<LocalPort>80</LocalPort>",
          "<LocalAddress>Any address</LocalAddress>",
          "<LastConnectDate>13.03.06</LastConnectDate>",
          "<LastConnectTime>08:00:01</LastConnectTime>",
          "<RemotePort>49152</RemotePort>",
          "<RemoteAddress>192.168.0.7</RemoteAddress>",
          "<LOG>",
          "<LOGITEM>12.03.06;14:05:07;10.0.0.7;3345;</LOGITEM>",
          "<LOGITEM>13.03.06;08:00:01;192.168.0.7;49152;</LOGITEM>",
          "</LOG>",
          "</PORT>",
          "<PORT>",
          "<LocalPort>21</LocalPort>",
          "<LocalAddress>192.168.1.10</LocalAddress>",
          "<LastConnectDate>30.12.99</LastConnectDate>",
          "<LastConnectTime>00:00:00</LastConnectTime>",
          "<RemotePort>0</RemotePort>",
          "<RemoteAddress></RemoteAddress>",
          "<LOG>",
          "</LOG>",
          "</PORT>",
          "<PORT>",
          "<LocalPort>22</LocalPort>",
          "<LocalAddress>10.0.0.5</LocalAddress>",
          "<LastConnectDate>30.11.24</LastConnectDate>",
          "<LastConnectTime>23:59:58</LastConnectTime>",
          "<RemotePort>1</RemotePort>",
          "<RemoteAddress>172.16.4.200</RemoteAddress>",
          "<LOG>",
          "<LOGITEM>30.11.24;23:59:58;172.16.4.200;1;</LOGITEM>",
          "</LOG>",
          "</PORT>"},
         {"13.03.06 08:00:01", "", "30.11.24 23:59:58"}},
        {"en_US",
         {"<PORT>",
          "<LocalPort>80</LocalPort>",
          "<LocalAddress>Any address</LocalAddress>",
          "<LastConnectDate>3/13/06</LastConnectDate>",
          "<LastConnectTime>8:00:01 AM</LastConnectTime>",
          "<RemotePort>49152</RemotePort>",
          "<RemoteAddress>192.168.0.7</RemoteAddress>",
          "<LOG>",
          "<LOGITEM>3/12/06;2:05:07 PM;10.0.0.7;3345;</LOGITEM>",
          "<LOGITEM>3/13/06;8:00:01 AM;192.168.0.7;49152;</LOGITEM>",
          "</LOG>",
          "</PORT>",
          "<PORT>",
          "<LocalPort>21</LocalPort>",
          "<LocalAddress>192.168.1.10</LocalAddress>",
          "<LastConnectDate>12/30/99</LastConnectDate>",
          "<LastConnectTime>12:00:00 AM</LastConnectTime>",
          "<RemotePort>0</RemotePort>",
          "<RemoteAddress></RemoteAddress>",
          "<LOG>",
          "</LOG>",
          "</PORT>",
          "<PORT>",
          "<LocalPort>22</LocalPort>",
          "<LocalAddress>10.0.0.5</LocalAddress>",
          "<LastConnectDate>11/30/24</LastConnectDate>",
          "<LastConnectTime>11:59:58 PM</LastConnectTime>",
          "<RemotePort>1</RemotePort>",
          "<RemoteAddress>172.16.4.200</RemoteAddress>",
          "<LOG>",
          "<LOGITEM>11/30/24;11:59:58 PM;172.16.4.200;1;</LOGITEM>",
          "</LOG>",
          "</PORT>"},
         {"3/13/06 8:00:01 AM", "", "11/30/24 11:59:58 PM"}},
    };
    for (const LocaleCase &c : cases) {
        SCOPED_TRACE(c.Locale);
        LocaleScope locale(c.Locale);
        PortWatchList original;
        FillSample(original);
        const std::string path = PathOf("sample.zids");
        ASSERT_TRUE(SaveProject(original, path).Ok);
        const std::string bytes = ReadFileBytes(dir.filePath("sample.zids"));
        EXPECT_EQ(bytes, JoinCrLf(WithFrame(c.Blocks)));

        PortWatchList loaded;
        const FileResult result = LoadProject(loaded, path);
        EXPECT_TRUE(result.Ok) << result.Text;
        ASSERT_EQ(loaded.size(), original.size());
        for (std::size_t i = 0; i < loaded.size(); ++i) {
            SCOPED_TRACE(i);
            auto expected = RowTexts(original[i]);
            // A port read from a file shows its remote port, 0 included.
            if (i == 1)
                expected[ColumnFromPort] = "0";
            EXPECT_EQ(RowTexts(loaded[i]), expected);
            EXPECT_EQ(RowTexts(loaded[i])[ColumnLastConnect], c.RowTexts0[i]);
            EXPECT_EQ(loaded[i].Log, original[i].Log);
            EXPECT_EQ(loaded[i].LastConnect, original[i].LastConnect);
            EXPECT_FALSE(loaded[i].Socket.valid());
        }
        // Saved again, the file is the same to the byte.
        ASSERT_TRUE(SaveProject(loaded, PathOf("again.zids")).Ok);
        EXPECT_EQ(ReadFileBytes(dir.filePath("again.zids")), bytes);
    }
}

// Addresses are text in the file: rows on IPv6 addresses, IPv6 remote
// addresses and IPv6 ignore entries go out and come back as they are, and a
// file written before IPv6 (an "Any address" row) reads back and is written
// again to the byte. A row's address in another spelling (an address with
// leading zeros an older version took, IPv6 written out in full, an IPv4
// address in IPv6 form, an interface on an address that needs none) reads
// as the canonical form the window shows and the logs name, and is written
// so.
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
        std::vector<std::string> rows = {}; // the rows' addresses as read; empty: as written
    };
    std::vector<Case> cases;
    Case before{"before", {}, {}};
    for (const auto &b :
         {block("Any address", "192.168.0.7", "13.03.06;08:00:01;192.168.0.7;49152;")})
        before.blocks.insert(before.blocks.end(), b.begin(), b.end());
    cases.push_back(before);
    Case six{"six", {}, {"<IGNORE>2001:db8::/32</IGNORE>", "<IGNORE>10.0.0.0/8</IGNORE>"}};
    for (const auto &b :
         {block("::1", "::1", "13.03.06;08:00:01;::1;49152;"),
          block("fe80::1%eth0", "fe80::9", "13.03.06;08:00:01;fe80::9;49152;"),
          block("Any address", "2001:db8::7", "13.03.06;08:00:01;2001:db8::7;49152;")})
        six.blocks.insert(six.blocks.end(), b.begin(), b.end());
    cases.push_back(six);
    Case spelt{"other spellings", {}, {}};
    const std::pair<const char *, const char *> spellings[] = {
        {"010.000.000.005", "10.0.0.5"},    {"0:0:0:0:0:0:0:1", "::1"},
        {"::ffff:127.0.0.1", "127.0.0.1"},  {"::1%lo", "::1"},
        {"FE80:0::1%eth0", "fe80::1%eth0"}, {"2001:DB8::5", "2001:db8::5"},
        {"scanner.lan", "scanner.lan"}};
    for (const auto &[written, read] : spellings) {
        const auto b = block(written, "10.0.0.9", nullptr);
        spelt.blocks.insert(spelt.blocks.end(), b.begin(), b.end());
        spelt.rows.push_back(read);
    }
    cases.push_back(spelt);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = WithFrame(c.blocks);
        lines.insert(lines.begin() + 6, c.ignored.begin(), c.ignored.end());
        const std::string bytes = JoinCrLf(lines);
        const std::string path = PathOf("in.zids");
        ASSERT_TRUE(WriteFileBytes(dir.filePath("in.zids"), bytes));
        PortWatchList loaded;
        IgnoreList ignored;
        const FileResult result = LoadProject(loaded, path, &ignored);
        ASSERT_TRUE(result.Ok) << result.Text;
        EXPECT_EQ(ignored.Texts().size(), c.ignored.size());
        ASSERT_TRUE(SaveProject(loaded, PathOf("again.zids"), ignored).Ok);
        if (c.rows.empty()) {
            EXPECT_EQ(ReadFileBytes(dir.filePath("again.zids")), bytes);
            continue;
        }
        ASSERT_EQ(loaded.size(), c.rows.size());
        std::string expected = bytes;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(loaded[i].LocalAddress, c.rows[i]);
            const std::string from = std::string("<LocalAddress>") + spellings[i].first + "<";
            expected.replace(expected.find(from), from.size(), "<LocalAddress>" + c.rows[i] + "<");
        }
        EXPECT_EQ(ReadFileBytes(dir.filePath("again.zids")), expected);
    }
}

// Day zero written with a two-digit year would parse as 1999; it must still
// read back as "no attempt".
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

    // Hand-edited: the tag in any case counts; a rule that does not read is
    // skipped, and the last that reads holds.
    std::vector<std::string> editedLines = ProjectLines(ports);
    editedLines.insert(editedLines.begin() + 6,
                       {"<keeplog>lines 500</keeplog>", "<KEEPLOG>lines many</KEEPLOG>"});
    std::string bytes;
    for (const std::string &line : editedLines)
        bytes += line + "\r\n";
    ASSERT_TRUE(WriteFileBytes(dir.filePath("edited.zids"), bytes));
    LogRetention read;
    ASSERT_TRUE(LoadProject(again, PathOf("edited.zids"), nullptr, &read).Ok);
    EXPECT_EQ(read, (LogRetention{LogRetention::Rule::Lines, 500}));
}

// Hand-edited files: tags in any case and anywhere outside a port block
// count; entries the rule refuses, repeats and lines inside a port block
// are skipped.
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
    ASSERT_TRUE(LoadProject(ports, PathOf("in.zids"), &read).Ok);
    EXPECT_EQ(read.Texts(),
              (std::vector<std::string>{"172.16.0.0/12", "192.168.1.20", "10.0.0.7"}));
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].LocalPort, 23);
}

TEST_F(ProjectFile, DayZeroReadsBackAsNoAttempt)
{
    for (const char *name : {"de_DE", "en_US", "en_GB", "C"}) {
        SCOPED_TRACE(name);
        LocaleScope locale(name);
        PortWatchList original;
        original.Add(7, "Any address");
        const std::string path = PathOf("zero.zids");
        ASSERT_TRUE(SaveProject(original, path).Ok);
        ports.Clear();
        ASSERT_TRUE(LoadProject(ports, path).Ok);
        ASSERT_EQ(ports.size(), 1u);
        EXPECT_FALSE(ports[0].LastConnect.has_value());
        const auto texts = RowTexts(ports[0]);
        EXPECT_EQ(texts[ColumnLastConnect], "");
        EXPECT_EQ(texts[ColumnFromIP], "");
        EXPECT_EQ(texts[ColumnFromPort], "0");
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
                                        "</LOG>\r\n"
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
    EXPECT_EQ(ports[0].Log, ConnectionLog{"12.03.06;14:05:07;10.0.0.7;3345;"});
    EXPECT_EQ(ports[1].LocalPort, 9);
}

// Only the exact "</LOG>" ends a log: after a lower-case one every line up
// to the next exact "</LOG>" belongs to the log, other ports included.
TEST_F(ProjectFile, LogEndsOnlyAtExactCloseTag)
{
    const FileResult result = LoadBytes("<PORT>\n"
                                        "<LocalPort>1</LocalPort>\n"
                                        "<LOG>\n"
                                        "<LOGITEM>a;</LOGITEM>\n"
                                        "</log>\n"
                                        "</PORT>\n"
                                        "<PORT>\n"
                                        "<LocalPort>2</LocalPort>\n"
                                        "<LOG>\n"
                                        "<LOGITEM>b;</LOGITEM>\n"
                                        "</LOG>\n"
                                        "</PORT>\n"
                                        "<PORT>\n"
                                        "<LocalPort>3</LocalPort>\n"
                                        "<LOG>\n"
                                        "<LOGITEM>c;</LOGITEM>\n");
    EXPECT_TRUE(result.Ok);
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].LocalPort, 1);
    EXPECT_EQ(ports[0].Log, (ConnectionLog{"a;", "b;"}));
    // The last block ends with the file, inside its log.
    EXPECT_EQ(ports[1].LocalPort, 3);
    EXPECT_EQ(ports[1].Log, ConnectionLog{"c;"});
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
// they stand between the tags, addresses cut to 255 bytes.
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
    EXPECT_TRUE(result.Ok) << result.Text;
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].LocalPort, 31);
    EXPECT_EQ(ports[0].LocalAddress, std::string(255, 'x'));
    EXPECT_EQ(ports[0].RemoteAddress, "1.2.3.4");
    EXPECT_EQ(ports[0].Log, (ConnectionLog{" a & <b>;c; ", "no closing tag;"}));
}

// A value that does not convert stops the read: the rows before it stay, the
// port being read is dropped, and the message names the text.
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
        EXPECT_EQ(result.Text, c.Message);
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
    ASSERT_TRUE(WriteFileBytes(file, "old contents"));
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
    ports.Add(80, "Any address");
    const std::string path = LocalPath(file);
    const FileResult result = SaveProject(ports, path);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Text, "Can't save read-only file " + path + "!");
    EXPECT_EQ(result.Caption, "Error");
    EXPECT_EQ(result.Icon, MessageIcon::Information);
    EXPECT_EQ(ReadFileBytes(file), "old contents");
    // It can still be read.
    PortWatchList loaded;
    EXPECT_TRUE(LoadProject(loaded, path).Ok);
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
        busy.Log.push_back("12.03.06;14:05:07;10.0.0.7;" + std::to_string(i) + ";");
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
    watch.Log.push_back("x\ny;\x1a");
    const auto lines = ProjectLines(ports);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "<LocalAddress>a  b</LocalAddress>"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "<LOGITEM>x y; </LOGITEM>"), lines.end());
}
