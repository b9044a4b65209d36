#include "monitor/core/LogRows.h"

#include "tests/monitor/core/MonitorTestSupport.h"

#include <gtest/gtest.h>

using namespace zelto::monitor;
using monitortest::LocaleScope;

namespace {

WallClockTime At(int y, int mo, int d, int h, int mi, int s)
{
    return WallClockAt(QDate(y, mo, d), QTime(h, mi, s));
}

// One log of one entry: an attempt, or a line kept as text.
ConnectionLog One(const char *line)
{
    return monitortest::TextLog({line});
}
ConnectionLog One(WallClockTime when, const char *from, uint16_t port)
{
    return monitortest::LogOf({{when, from, port}});
}

} // namespace

// An attempt shows its time in the locale's forms; a line kept as text shows
// its fields cut at each ";": where one is missing, that field and all later
// ones are empty, and anything after the fourth ";" is left out.
TEST(LogRows, RowsShowAttemptsAndLinesKeptAsText)
{
    struct Texts
    {
        const char *Time, *FromIP, *FromPort;
    };
    struct Case
    {
        const char *Line;
        Texts Row;
    };
    const Case cases[] = {
        {"12.03.2006;14:05:07;192.168.0.7;1032;", {"12.03.2006   14:05:07", "192.168.0.7", "1032"}},
        {"no separator at all", {"   ", "", ""}},
        {"d;t;", {"d   t", "", ""}},
        {"d;t;addr", {"d   t", "", ""}},
        {"d;t;a;p;ignored;too;", {"d   t", "a", "p"}},
        {"", {"   ", "", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Line);
        const ConnectionLog log = One(c.Line);
        LogRows rows;
        rows.Add(log, 80);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows.Text(0, LogColumnTime), c.Row.Time);
        EXPECT_EQ(rows.Text(0, LogColumnFromIP), c.Row.FromIP);
        EXPECT_EQ(rows.Text(0, LogColumnFromPort), c.Row.FromPort);
        EXPECT_EQ(rows.Text(0, LogColumnPort), "80");
    }
    for (const auto &[name, time] :
         {std::pair{"de_DE", "12.03.06   14:05:07"}, std::pair{"en_US", "3/12/06   2:05:07 PM"},
          std::pair{"C", "2006-03-12   14:05:07"}}) {
        SCOPED_TRACE(name);
        LocaleScope locale(name);
        const ConnectionLog log = One(At(2006, 3, 12, 14, 5, 7), "2001:db8::7", 3345);
        LogRows rows;
        rows.Add(log, 22);
        EXPECT_EQ(rows.Text(0, LogColumnTime), time);
        EXPECT_EQ(rows.Text(0, LogColumnFromIP), "2001:db8::7");
        EXPECT_EQ(rows.Text(0, LogColumnFromPort), "3345");
        EXPECT_EQ(rows.Text(0, LogColumnPort), "22");
    }
}

// Each column orders by what it means; lines kept as text come after the
// attempts, by their fields' meaning where they have one, else by text.
TEST(LogRows, ColumnsSortByWhatTheyShow)
{
    struct Case
    {
        int Column;
        ConnectionLog A;
        ConnectionLog B;
        int Ascending;
    };
    const WallClockTime t = At(2006, 3, 12, 14, 5, 7);
    const Case cases[] = {
        // Ports as numbers (the watched port is in "Port", see below).
        {LogColumnFromPort, One(t, "10.0.0.1", 100), One(t, "10.0.0.1", 25), 1},
        {LogColumnFromPort, One(t, "10.0.0.1", 8), One(t, "10.0.0.1", 80), -1},
        {LogColumnFromPort, One(t, "10.0.0.1", 1032), One(t, "10.0.0.1", 1032), 0},
        {LogColumnFromPort, One("d;t;a;;"), One("d;t;a;0;"), 1},
        {LogColumnFromPort, One("d;t;a;x1;"), One("d;t;a;x2;"), -1},
        {LogColumnFromPort, One(t, "10.0.0.1", 65535), One("d;t;a;port;"), -1},
        {LogColumnFromPort, One("d;t;a;99999;"), One("d;t;a;port;"), -1},
        // Addresses as addresses, every IPv4 one before every IPv6 one.
        {LogColumnFromIP, One(t, "10.0.0.10", 1), One(t, "10.0.0.9", 1), 1},
        {LogColumnFromIP, One(t, "9.255.255.255", 1), One(t, "10.0.0.0", 1), -1},
        {LogColumnFromIP, One(t, "192.168.0.7", 1), One(t, "192.168.0.7", 1), 0},
        {LogColumnFromIP, One(t, "255.255.255.255", 1), One("d;t;host.lan;1;"), -1},
        {LogColumnFromIP, One(t, "255.255.255.255", 1), One(t, "::", 1), -1},
        {LogColumnFromIP, One(t, "2001:db8::10", 1), One(t, "2001:db8::9", 1), 1},
        {LogColumnFromIP, One(t, "2001:db8::a", 1), One(t, "2001:db8:0:0:1::", 1), -1},
        {LogColumnFromIP, One("d;t;2001:0DB8::1;1;"), One(t, "2001:db8::1", 1), 0},
        {LogColumnFromIP, One("d;t;::ffff:10.0.0.9;1;"), One(t, "10.0.0.10", 1), -1},
        {LogColumnFromIP, One(t, "::1", 1), One(t, "fe80::", 1), -1},
        {LogColumnFromIP, One(t, "ffff::", 1), One("d;t;host.lan;1;"), -1},
        {LogColumnFromIP, One("d;t;fe80::1%eth0;1;"), One(t, "::", 1), 1},
        // Time chronologically, across a month's end and a year's end;
        // lines kept as text after every attempt, by their texts.
        {LogColumnTime, One(At(2006, 4, 1, 8, 0, 0), "10.0.0.1", 1),
         One(At(2006, 3, 31, 23, 0, 0), "10.0.0.1", 1), 1},
        {LogColumnTime, One(At(2006, 1, 1, 9, 0, 0), "10.0.0.1", 1),
         One(At(2005, 12, 31, 23, 0, 0), "10.0.0.1", 1), 1},
        {LogColumnTime, One(At(2006, 3, 12, 9, 0, 0), "10.0.0.1", 1), One(t, "10.0.0.1", 1), -1},
        {LogColumnTime, One(At(9999, 12, 31, 23, 59, 59), "10.0.0.1", 1), One("0;0;a;1;"), -1},
        {LogColumnTime, One("13.03.06;1:00:00;a;1;"), One("3/12/06;1:00:00 PM;a;1;"), -1},
        {LogColumnTime, One("d;t2;a;1;"), One("d;t10;a;1;"), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(&c - cases);
        LogRows rows;
        rows.Add(c.A, 80);
        rows.Add(c.B, 80);
        EXPECT_EQ(rows.Compare(0, 1, c.Column, false), c.Ascending);
        EXPECT_EQ(rows.Compare(0, 1, c.Column, true), -c.Ascending);
    }

    // The watched port, given by the viewer, sorts as a number as well.
    const ConnectionLog log = One(t, "10.0.0.1", 1);
    LogRows rows;
    for (int64_t port : {8080, 25, 443, 80})
        rows.Add(log, port);
    rows.Sort(LogColumnPort, false);
    std::vector<std::string> sorted;
    for (std::size_t i = 0; i < rows.size(); ++i)
        sorted.push_back(rows.Text(i, LogColumnPort));
    EXPECT_EQ(sorted, (std::vector<std::string>{"25", "80", "443", "8080"}));
}

// Logs of several ports, each in time order, come out by time whether they
// are merged (a few runs) or sorted (many); descending reverses the order.
TEST(LogRows, FullLogSortsByTimeAcrossPorts)
{
    for (const std::size_t ports : {2u, 3u, 100u}) {
        SCOPED_TRACE(ports);
        std::vector<ConnectionLog> logs(ports);
        for (std::size_t i = 0; i < 3000; ++i)
            logs[i % ports].Append(At(2026, 1, 1, 0, 0, 0) + std::chrono::seconds(i),
                                   monitortest::Ip("10.0.0.1"), uint16_t(i));
        LogRows rows;
        for (std::size_t p = 0; p < ports; ++p)
            rows.Add(logs[p], int64_t(p));
        rows.Sort(LogColumnTime, false);
        for (std::size_t i = 0; i < rows.size(); ++i)
            ASSERT_EQ(rows.Text(i, LogColumnFromPort), std::to_string(i)) << i;
        rows.Sort(LogColumnTime, true);
        for (std::size_t i = 0; i < rows.size(); ++i)
            ASSERT_EQ(rows.Text(i, LogColumnFromPort), std::to_string(rows.size() - 1 - i)) << i;
    }
}

// A closed viewer's rows of a flood are memory it no longer needs; the rows
// can be filled again after.
TEST(LogRows, ClearGivesTheRowsMemoryBack)
{
    const std::size_t empty = LogRows().Footprint();
    ConnectionLog log;
    for (int i = 0; i < 10000; ++i)
        log.Append(At(2026, 1, 1, 0, 0, 0) + std::chrono::seconds(i), monitortest::Ip("10.0.0.1"),
                   uint16_t(i));
    LogRows rows;
    rows.Add(log, 80);
    rows.Sort(LogColumnFromPort, true);
    EXPECT_GT(rows.Footprint(), empty + 10000 * 8);
    rows.Clear();
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(rows.Footprint(), empty);
    rows.Add(log, 22);
    ASSERT_EQ(rows.size(), 10000u);
    EXPECT_EQ(rows.Text(9999, LogColumnPort), "22");
}

TEST(LogRows, SortOrderFollowsHeadingClicks)
{
    LogSortOrder order;
    EXPECT_EQ(order.Column, LogColumnTime);
    EXPECT_FALSE(order.Descending);
    const std::pair<int, bool> steps[] = {
        {LogColumnFromPort, false}, {LogColumnFromPort, true}, {LogColumnFromPort, false},
        {LogColumnTime, false},     {LogColumnTime, true},     {LogColumnPort, false},
    };
    for (const auto &[column, descending] : steps) {
        order.Click(column);
        EXPECT_EQ(order.Column, column);
        EXPECT_EQ(order.Descending, descending);
    }
}
