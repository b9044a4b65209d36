/*
 * Tests how a retention rule is written as text and read back, how ApplyRetention cuts each port's
 * ConnectionLog by days or by lines, and how ConnectionLog stores many attempts and text lines.
 */
#include "monitor/core/LogRetention.h"

#include "tests/monitor/core/MonitorTestSupport.h"

#include <gtest/gtest.h>

using namespace zelto::monitor;
using monitortest::Ip;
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
        // KeepAll writes as an empty text, which ParseRetention refuses (see the next loop), so
        // only the other rules are read back.
        if (retention.Keep != Rule::KeepAll) {
            EXPECT_EQ(ParseRetention(text), retention) << text;
        }
    }
    // Refused: a missing, zero or negative count; one past MaxRetentionCount; a capitalised or
    // unknown word; an exponent; and a doubled or trailing space.
    for (const char *text : {"", "days", "days ", "days 0", "days -1", "days 1000000000", "Days 30",
                             "weeks 3", "lines 1e3", "lines  5", "lines 5 ", "all"})
        EXPECT_FALSE(ParseRetention(text).has_value()) << text;
}

// Days go back from the present to the second; lines are counted per port;
// a line kept as text, or an attempt that lies ahead, is never dropped.
TEST(LogRetention, SavingCutsEachLogByTheRule)
{
    // The present is 2026-03-31 12:00, so daysAgo(2, -1) is 2026-03-29 11:59:59, one second before
    // the two-day cut.
    const WallClockTime now = WallClockAt(QDate(2026, 3, 31), QTime(12, 0));
    const auto daysAgo = [&](int days, int seconds) {
        return now - std::chrono::days(days) + std::chrono::seconds(seconds);
    };
    // The log's entries as the file holds them.
    const auto lines = [](const ConnectionLog &log) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < log.size(); ++i)
            out.push_back(monitortest::Line(log, i));
        return out;
    };
    // Port 80 gets six entries: 40 days back, two days less one second, exactly two days, a text
    // line, one day, and one day ahead. Port 25 gets two entries and port 22 none.
    const auto fill = [&](PortWatchList &ports) {
        ConnectionLog &web = ports.Add(80, "Any address").Log;
        for (const auto &[days, seconds] : {std::pair{40, 0}, std::pair{2, -1}, std::pair{2, 0},
                                            std::pair{1, 0}, std::pair{-1, 0}}) {
            if (days == 1)
                web.AppendText("kein;datum;10.0.0.1;1;");
            web.Append(daysAgo(days, seconds), Ip("10.0.0.1"), 1);
        }
        ConnectionLog &mail = ports.Add(25, "Any address").Log;
        mail.Append(daysAgo(3, 0), Ip("10.0.0.1"), 1);
        mail.Append(daysAgo(0, 0), Ip("10.0.0.1"), 1);
        ports.Add(22, "Any address");
    };
    {
        PortWatchList ports;
        fill(ports);
        // The cut is 2026-03-29 12:00:00. Port 80 loses its 40-day entry and the entry one second
        // before the cut, and port 25 loses its three-day entry, making 3. The entry exactly at
        // the cut stays.
        EXPECT_EQ(ApplyRetention(ports, {LogRetention::Rule::Days, 2}, now), 3u);
        EXPECT_EQ(lines(ports[0].Log),
                  (std::vector<std::string>{
                      "2026-03-29;12:00:00;10.0.0.1;1;", "kein;datum;10.0.0.1;1;",
                      "2026-03-30;12:00:00;10.0.0.1;1;", "2026-04-01;12:00:00;10.0.0.1;1;"}));
        EXPECT_EQ(lines(ports[1].Log),
                  (std::vector<std::string>{"2026-03-31;12:00:00;10.0.0.1;1;"}));
        EXPECT_TRUE(ports[2].Log.empty());
    }
    {
        PortWatchList ports;
        fill(ports);
        // Port 80 keeps its last two of six entries, so four go. Port 25 already has two, so it
        // loses nothing.
        EXPECT_EQ(ApplyRetention(ports, {LogRetention::Rule::Lines, 2}, now), 4u);
        EXPECT_EQ(lines(ports[0].Log),
                  (std::vector<std::string>{"2026-03-30;12:00:00;10.0.0.1;1;",
                                            "2026-04-01;12:00:00;10.0.0.1;1;"}));
        EXPECT_EQ(ports[1].Log.size(), 2u);
    }
    {
        PortWatchList ports;
        fill(ports);
        // A default LogRetention drops nothing, and all six port-80 entries remain.
        EXPECT_EQ(ApplyRetention(ports, LogRetention(), now), 0u);
        EXPECT_EQ(ports[0].Log.size(), 6u);
    }
}

// Entries are fixed records in blocks; lines kept as text are packed
// beside them. Each reads back whole wherever it lies: at a block's edge,
// an empty text or one longer than a text block; a copy is equal, and the
// log costs its records and texts, not an object per entry.
TEST(ConnectionLog, EntriesReadBackAcrossBlocks)
{
    ConnectionLog log;
    std::vector<std::string> texts;
    const WallClockTime start = WallClockAt(QDate(2026, 12, 13), QTime(1, 30));
    // Every thousandth index from 7 on is a text line, 200 in all. Those at an index of 7 modulo
    // 2000 are empty, except 30007, which is 3 MiB long. The other entries are a second apart,
    // alternate between IPv4 and IPv6 sources, and have ports that wrap at 65536.
    const std::size_t count = 200000;
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 1000 == 7) {
            std::string line = i == 30007 ? std::string(3u << 20, 'x') // three text blocks
                                          : (i % 2000 == 7 ? "" : "kept;" + std::to_string(i));
            texts.push_back(line);
            log.AppendText(line);
            continue;
        }
        log.Append(start + std::chrono::seconds(i), Ip(i % 2 ? "192.168.100.200" : "2001:db8::9"),
                   uint16_t(i % 65536));
    }
    ASSERT_EQ(log.size(), count);
    std::size_t text = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const LogEntry &entry = log[i];
        if (i % 1000 == 7) {
            ASSERT_TRUE(entry.IsText()) << i;
            ASSERT_EQ(log.TextOf(entry), texts[text++]) << i;
            continue;
        }
        ASSERT_FALSE(entry.IsText()) << i;
        ASSERT_EQ(entry.When(), start + std::chrono::seconds(i)) << i;
        ASSERT_EQ(entry.From(), Ip(i % 2 ? "192.168.100.200" : "2001:db8::9")) << i;
        ASSERT_EQ(entry.Port, uint16_t(i % 65536)) << i;
    }

    ConnectionLog copy = log;
    EXPECT_EQ(copy, log);
    ConnectionLog tail = log;
    tail.KeepLast(3);
    ASSERT_EQ(tail.size(), 3u);
    EXPECT_EQ(tail[2].When(), log[count - 1].When());
    // Asking to keep more entries than the log holds leaves it as it is.
    tail.KeepLast(5);
    EXPECT_EQ(tail.size(), 3u);
    tail.clear();
    EXPECT_TRUE(tail.empty());
    EXPECT_FALSE(tail == log);
    std::size_t bytes = 0;
    for (const std::string &t : texts)
        bytes += t.size();
    // The bound is one record per entry plus the text bytes, with 4 MiB to spare.
    EXPECT_LT(log.Footprint(), count * sizeof(LogEntry) + bytes + (4u << 20));
}
