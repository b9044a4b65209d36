#include "monitor/core/AttemptSources.h"

#include "tests/monitor/core/MonitorTestSupport.h"

#include <gtest/gtest.h>

using namespace zelto::monitor;
using monitortest::Ip;
using monitortest::LocaleScope;
using monitortest::LogOf;
using monitortest::TextLog;

namespace {

WallClockTime At(int y, int mo, int d, int h, int mi, int s)
{
    return WallClockAt(QDate(y, mo, d), QTime(h, mi, s));
}

std::vector<std::string> Column(const std::vector<AttemptSource> &sources, int column)
{
    std::vector<std::string> texts;
    for (const AttemptSource &source : sources)
        texts.push_back(SourceText(source, column));
    return texts;
}

} // namespace

// A scan across several watched ports reads as one source; the same port
// watched on two addresses counts once among the ports tried.
TEST(AttemptSources, AttemptsAreGroupedByRemoteAddress)
{
    LocaleScope locale("de_DE");
    PortWatchList ports;
    ports.Add(80, "Any address").Log = LogOf({
        {At(2006, 3, 12, 14, 5, 7), "10.0.0.9", 40001},
        {At(2006, 3, 12, 9, 0, 0), "192.168.0.7", 1032},
    });
    ports.Add(22, "Any address").Log = LogOf({{At(2006, 3, 12, 14, 5, 8), "10.0.0.9", 40002}});
    ports.Add(81, "127.0.0.1").Log = LogOf({{At(2006, 3, 12, 14, 5, 9), "10.0.0.9", 40003}});
    PortWatch &local = ports.Add(80, "127.0.0.1");
    local.Log = LogOf({{At(2006, 3, 11, 23, 59, 59), "10.0.0.9", 40000},
                       {At(2006, 3, 13, 0, 0, 1), "10.0.0.9", 40004}});
    // A line kept as text that names the address: counted, but never first
    // or last while the source has attempts.
    local.Log.AppendText("x;y;10.0.0.9;1;");
    ports.Add(443, "Any address").Log = LogOf({{At(2006, 3, 12, 10, 0, 0), "192.168.0.7", 1033}});
    ports.Add(8080, "Any address"); // no attempts

    const std::vector<AttemptSource> sources = GroupSources(ports);
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(Column(sources, SourceColumnFromIP),
              (std::vector<std::string>{"10.0.0.9", "192.168.0.7"}));
    EXPECT_EQ(Column(sources, SourceColumnAttempts), (std::vector<std::string>{"6", "2"}));
    EXPECT_EQ(Column(sources, SourceColumnPorts), (std::vector<std::string>{"3", "2"}));
    EXPECT_EQ(Column(sources, SourceColumnPortsTried),
              (std::vector<std::string>{"22, 80-81", "80, 443"}));
    EXPECT_EQ(Column(sources, SourceColumnFirstSeen),
              (std::vector<std::string>{"11.03.06   23:59:59", "12.03.06   09:00:00"}));
    EXPECT_EQ(Column(sources, SourceColumnLastSeen),
              (std::vector<std::string>{"13.03.06   00:00:01", "12.03.06   10:00:00"}));

    // A source of lines kept as text only is first and last seen by their
    // texts.
    PortWatchList odd;
    odd.Add(1, "Any address").Log =
        TextLog({"b;t;host.lan;1;", "a;t;host.lan;2;", "c;t;host.lan;3;"});
    const std::vector<AttemptSource> oddSources = GroupSources(odd);
    ASSERT_EQ(oddSources.size(), 1u);
    EXPECT_EQ(oddSources[0].First.Text, "a   t");
    EXPECT_EQ(oddSources[0].Last.Text, "c   t");
    EXPECT_TRUE(GroupSources(PortWatchList()).empty());
}

// Spellings of one IPv6 address (also in a line kept as text) are one
// source, shown in canonical form; the IPv6 form of an IPv4 address is that
// address. Sorted by address, IPv4 comes first.
TEST(AttemptSources, IPv6SourcesAreGroupedByAddress)
{
    LocaleScope locale("de_DE");
    PortWatchList ports;
    ports.Add(22, "::1").Log = LogOf({
        {At(2006, 3, 12, 14, 5, 7), "2001:db8::7", 40001},
        {At(2006, 3, 12, 14, 5, 8), "2001:DB8:0:0:0:0:0:7", 40002},
        {At(2006, 3, 12, 14, 5, 9), "::1", 40003},
    });
    ports.Add(80, "Any address").Log = TextLog({"12.03.06;14:05:10;2001:0db8::0007;40004;"});
    ports[1].Log.Append(At(2006, 3, 12, 14, 5, 11), Ip("::ffff:10.0.0.9"), 40005);
    ports[1].Log.Append(At(2006, 3, 12, 14, 5, 12), Ip("10.0.0.9"), 40006);
    std::vector<AttemptSource> sources = GroupSources(ports);
    EXPECT_EQ(Column(sources, SourceColumnFromIP),
              (std::vector<std::string>{"2001:db8::7", "::1", "10.0.0.9"}));
    EXPECT_EQ(Column(sources, SourceColumnAttempts), (std::vector<std::string>{"3", "1", "2"}));
    EXPECT_EQ(Column(sources, SourceColumnPortsTried),
              (std::vector<std::string>{"22, 80", "22", "80"}));
    SortSources(sources, SourceColumnFromIP, false);
    EXPECT_EQ(Column(sources, SourceColumnFromIP),
              (std::vector<std::string>{"10.0.0.9", "::1", "2001:db8::7"}));
}

TEST(AttemptSources, PortsTriedAreListedWithRangesForNeighbours)
{
    struct Case
    {
        std::vector<int64_t> Ports;
        const char *Text;
    };
    const Case cases[] = {
        {{}, ""},
        {{22}, "22"},
        {{22, 23}, "22-23"},
        {{1, 2, 3, 5, 7, 8, 65535}, "1-3, 5, 7-8, 65535"},
        {{80, 443}, "80, 443"},
    };
    for (const Case &c : cases) {
        AttemptSource source;
        source.Ports = c.Ports;
        EXPECT_EQ(SourceText(source, SourceColumnPortsTried), c.Text);
    }
}

// Every column sorts by what it shows: addresses as addresses, counts and
// ports as numbers, times chronologically (the log viewer's rules).
TEST(AttemptSources, ColumnsSortByWhatTheyShow)
{
    LocaleScope locale("en_US");
    PortWatchList ports;
    // 10.0.0.10: 10 attempts on 10 ports, from 1/1/06 to 3/12/06 1 PM.
    // 10.0.0.9: 9 attempts on port 100, 12/31/05 11 PM to 3/12/06 11 AM.
    // host.lan: 2 lines kept as text on ports 25 and 26.
    for (int port = 1; port <= 10; ++port) {
        const WallClockTime when = port == 1 ? At(2006, 1, 1, 9, 0, 0) : At(2006, 3, 12, 13, 0, 0);
        ports.Add(port, "Any address").Log = LogOf({{when, "10.0.0.10", 1}});
    }
    PortWatch &hundred = ports.Add(100, "Any address");
    hundred.Log.Append(At(2005, 12, 31, 23, 0, 0), Ip("10.0.0.9"), 1);
    for (int i = 0; i < 8; ++i)
        hundred.Log.Append(At(2006, 3, 12, 11, 0, 0), Ip("10.0.0.9"), 1);
    ports.Add(25, "Any address").Log = TextLog({"someday;noon;host.lan;1;"});
    ports.Add(26, "Any address").Log = TextLog({"someday;noon;host.lan;2;"});

    struct Case
    {
        int Column;
        std::vector<std::string> Ascending; // by "From IP"
    };
    const Case cases[] = {
        {SourceColumnFromIP, {"10.0.0.9", "10.0.0.10", "host.lan"}},
        {SourceColumnAttempts, {"host.lan", "10.0.0.9", "10.0.0.10"}},
        {SourceColumnPorts, {"10.0.0.9", "host.lan", "10.0.0.10"}},
        {SourceColumnPortsTried, {"10.0.0.10", "host.lan", "10.0.0.9"}},
        {SourceColumnFirstSeen, {"10.0.0.9", "10.0.0.10", "host.lan"}},
        {SourceColumnLastSeen, {"10.0.0.9", "10.0.0.10", "host.lan"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(SourceColumnCaptions()[std::size_t(c.Column)]);
        std::vector<AttemptSource> sources = GroupSources(ports);
        SortSources(sources, c.Column, false);
        EXPECT_EQ(Column(sources, SourceColumnFromIP), c.Ascending);
        SortSources(sources, c.Column, true);
        const std::vector<std::string> descending(c.Ascending.rbegin(), c.Ascending.rend());
        EXPECT_EQ(Column(sources, SourceColumnFromIP), descending);
    }
}
