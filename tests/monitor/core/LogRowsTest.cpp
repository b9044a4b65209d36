#include "monitor/core/LogRows.h"

#include "tests/monitor/core/MonitorTestSupport.h"

#include <gtest/gtest.h>

using namespace zelto::monitor;
using monitortest::LocaleScope;

TEST(LogRows, FieldsAreCutAtEachSemicolon)
{
    struct Texts
    {
        const char *Time, *FromIP, *FromPort, *Port, *TimeKey;
    };
    struct Case
    {
        const char *Line;
        Texts Row;
    };
    const Case cases[] = {
        {"12.03.2006;14:05:07;192.168.0.7;1032;",
         {"12.03.2006   14:05:07", "192.168.0.7", "1032", "80", "12.03.200614:05:07"}},
        {"no separator at all", {"   ", "", "", "80", ""}},
        {"d;t;", {"d   t", "", "", "80", "dt"}},
        {"d;t;addr", {"d   t", "", "", "80", "dt"}},
        {"d;t;a;p;ignored;too;", {"d   t", "a", "p", "80", "dt"}},
        {"", {"   ", "", "", "80", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Line);
        const LogRow row = MakeLogRow(c.Line, "80");
        EXPECT_EQ(row.Time, c.Row.Time);
        EXPECT_EQ(row.FromIP, c.Row.FromIP);
        EXPECT_EQ(row.FromPort, c.Row.FromPort);
        EXPECT_EQ(row.Port, c.Row.Port);
        EXPECT_EQ(row.TimeKey, c.Row.TimeKey);
    }
}

// Each column orders by what it shows; where texts and meanings disagree,
// the meaning wins. Fields that do not read as their kind come after those
// that do, by their text.
TEST(LogRows, ColumnsSortByWhatTheyShow)
{
    struct Case
    {
        const char *Locale;
        int Column;
        const char *A; // log line
        const char *B;
        int Ascending;
    };
    const Case cases[] = {
        // Ports as numbers (the watched port is in "Port", see below).
        {"de_DE", LogColumnFromPort, "d;t;a;100;", "d;t;a;25;", 1},
        {"de_DE", LogColumnFromPort, "d;t;a;8;", "d;t;a;80;", -1},
        {"de_DE", LogColumnFromPort, "d;t;a;1032;", "d;t;a;1032;", 0},
        {"de_DE", LogColumnFromPort, "d;t;a;;", "d;t;a;0;", 1},
        {"de_DE", LogColumnFromPort, "d;t;a;x1;", "d;t;a;x2;", -1},
        {"de_DE", LogColumnFromPort, "d;t;a;99999;", "d;t;a;port;", -1},
        // Addresses as addresses.
        {"de_DE", LogColumnFromIP, "d;t;10.0.0.10;1;", "d;t;10.0.0.9;1;", 1},
        {"de_DE", LogColumnFromIP, "d;t;9.255.255.255;1;", "d;t;10.0.0.0;1;", -1},
        {"de_DE", LogColumnFromIP, "d;t;192.168.0.7;1;", "d;t;192.168.0.7;1;", 0},
        {"de_DE", LogColumnFromIP, "d;t;255.255.255.255;1;", "d;t;host.lan;1;", -1},
        // Every IPv4 address before every IPv6 one, IPv6 numerically and in
        // any spelling; the IPv6 form of an IPv4 address is that address.
        {"de_DE", LogColumnFromIP, "d;t;255.255.255.255;1;", "d;t;::;1;", -1},
        {"de_DE", LogColumnFromIP, "d;t;2001:db8::10;1;", "d;t;2001:db8::9;1;", 1},
        {"de_DE", LogColumnFromIP, "d;t;2001:db8::a;1;", "d;t;2001:db8:0:0:1::;1;", -1},
        {"de_DE", LogColumnFromIP, "d;t;2001:0DB8::1;1;", "d;t;2001:db8::1;1;", 0},
        {"de_DE", LogColumnFromIP, "d;t;::ffff:10.0.0.9;1;", "d;t;10.0.0.10;1;", -1},
        {"de_DE", LogColumnFromIP, "d;t;::1;1;", "d;t;fe80::;1;", -1},
        {"de_DE", LogColumnFromIP, "d;t;ffff::;1;", "d;t;host.lan;1;", -1},
        {"de_DE", LogColumnFromIP, "d;t;fe80::1%eth0;1;", "d;t;::;1;", 1},
        // Time chronologically: across a month's end, a year's end, and a
        // 12-hour clock.
        {"de_DE", LogColumnTime, "01.04.06;08:00:00;a;1;", "31.03.06;23:00:00;a;1;", 1},
        {"de_DE", LogColumnTime, "12.03.06;09:00:00;a;1;", "12.03.06;14:05:07;a;1;", -1},
        {"en_US", LogColumnTime, "1/1/06;9:00:00 AM;a;1;", "12/31/05;11:00:00 PM;a;1;", 1},
        {"en_US", LogColumnTime, "3/12/06;9:00:00 AM;a;1;", "3/12/06;10:00:00 AM;a;1;", -1},
        {"en_US", LogColumnTime, "3/12/06;1:00:00 PM;a;1;", "3/12/06;11:00:00 AM;a;1;", 1},
        {"en_US", LogColumnTime, "3/12/06;1:00:00 PM;a;1;", "13.03.06;1:00:00;a;1;", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.Locale) + " " + c.A + " vs " + c.B);
        LocaleScope locale(c.Locale);
        const LogRow a = MakeLogRow(c.A, "80");
        const LogRow b = MakeLogRow(c.B, "80");
        EXPECT_EQ(CompareLogRows(a, b, c.Column, false), c.Ascending);
        EXPECT_EQ(CompareLogRows(a, b, c.Column, true), -c.Ascending);
    }

    // The watched port, given by the viewer, sorts as a number as well.
    const std::vector<std::string> ports = {"8080", "25", "443", "80"};
    std::vector<LogRow> rows;
    for (const std::string &port : ports)
        rows.push_back(MakeLogRow("d;t;a;1;", port));
    SortLogRows(rows, LogColumnPort, false);
    std::vector<std::string> sorted;
    for (const LogRow &row : rows)
        sorted.push_back(row.Port);
    EXPECT_EQ(sorted, (std::vector<std::string>{"25", "80", "443", "8080"}));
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
