#include "monitor/core/LogRetention.h"

#include "tests/monitor/core/MonitorTestSupport.h"

#include <gtest/gtest.h>

using namespace zelto::monitor;
using monitortest::LocaleScope;

TEST(LogRetention, TextsReadBackAndNothingElseReads)
{
    using Rule = LogRetention::Rule;
    const std::pair<LogRetention, const char *> forms[] = {
        {{Rule::KeepAll, 0}, ""},
        {{Rule::Days, 30}, "days 30"},
        {{Rule::Lines, 1}, "lines 1"},
        {{Rule::Lines, MaxRetentionCount}, "lines 999999999"},
    };
    for (const auto &[retention, text] : forms) {
        EXPECT_EQ(RetentionText(retention), text);
        if (retention.Keep != Rule::KeepAll) {
            EXPECT_EQ(ParseRetention(text), retention) << text;
        }
    }
    for (const char *text : {"", "days", "days ", "days 0", "days -1", "days 1000000000", "Days 30",
                             "weeks 3", "lines 1e3", "lines  5", "lines 5 ", "all"})
        EXPECT_FALSE(ParseRetention(text).has_value()) << text;
}

// Days go back from the present to the millisecond; lines are counted per
// port; a line whose time does not read, or lies ahead, is never dropped.
TEST(LogRetention, SavingCutsEachLogByTheRule)
{
    LocaleScope locale("de_DE");
    const WallClockTime now = WallClockAt(QDate(2026, 3, 31), QTime(12, 0));
    const auto daysAgo = [&](int days, int seconds) {
        return MakeLogLine(now - std::chrono::days(days) + std::chrono::seconds(seconds),
                           "10.0.0.1", 1);
    };
    const auto fill = [&](PortWatchList &ports) {
        ports.Add(80, "Any address").Log = {daysAgo(40, 0), daysAgo(2, -1),
                                            daysAgo(2, 0),  "kein;datum;10.0.0.1;1;",
                                            daysAgo(1, 0),  daysAgo(-1, 0)};
        ports.Add(25, "Any address").Log = {daysAgo(3, 0), daysAgo(0, 0)};
        ports.Add(22, "Any address");
    };
    {
        PortWatchList ports;
        fill(ports);
        EXPECT_EQ(ApplyRetention(ports, {LogRetention::Rule::Days, 2}, now), 3u);
        EXPECT_EQ(ports[0].Log, (ConnectionLog{daysAgo(2, 0), "kein;datum;10.0.0.1;1;",
                                               daysAgo(1, 0), daysAgo(-1, 0)}));
        EXPECT_EQ(ports[1].Log, (ConnectionLog{daysAgo(0, 0)}));
        EXPECT_TRUE(ports[2].Log.empty());
    }
    {
        PortWatchList ports;
        fill(ports);
        EXPECT_EQ(ApplyRetention(ports, {LogRetention::Rule::Lines, 2}, now), 4u);
        EXPECT_EQ(ports[0].Log, (ConnectionLog{daysAgo(1, 0), daysAgo(-1, 0)}));
        EXPECT_EQ(ports[1].Log.size(), 2u);
    }
    {
        PortWatchList ports;
        fill(ports);
        EXPECT_EQ(ApplyRetention(ports, LogRetention(), now), 0u);
        EXPECT_EQ(ports[0].Log.size(), 6u);
    }
}

// Lines are packed into blocks; each reads back whole wherever it lies: at
// a block's edge, empty, or longer than a block.
TEST(ConnectionLog, LinesReadBackAcrossBlocks)
{
    ConnectionLog log;
    std::vector<std::string> lines;
    for (int i = 0; i < 60000; ++i) {
        std::string line = "13.12.26;01:30:" + std::to_string(i) + ";192.168.100.200;54321;";
        if (i % 1000 == 7)
            line.clear();
        if (i == 30000)
            line.assign(3u << 20, 'x'); // three times a block
        lines.push_back(line);
        log.push_back(line);
    }
    ASSERT_EQ(log.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(log[i], lines[i]) << i;
    EXPECT_EQ(log.back(), lines.back());
    EXPECT_TRUE(std::equal(log.begin(), log.end(), lines.begin(), lines.end()));

    ConnectionLog tail = log;
    tail.KeepLast(3);
    EXPECT_EQ(tail, (ConnectionLog{lines[59997], lines[59998], lines[59999]}));
    tail.KeepLast(5);
    EXPECT_EQ(tail.size(), 3u);
    tail.clear();
    EXPECT_TRUE(tail.empty());
    EXPECT_NE(tail, log);
    // Packed: the bytes themselves and a little for each line.
    std::size_t bytes = 0;
    for (const std::string &line : lines)
        bytes += line.size();
    EXPECT_LT(log.Footprint(), bytes + lines.size() * 16 + (2u << 20));
}
