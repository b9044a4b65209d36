#include "monitor/core/AttemptTimeline.h"

#include "tests/monitor/core/MonitorTestSupport.h"

#include <gtest/gtest.h>

using namespace zelto::monitor;
using namespace std::chrono;
using monitortest::LocaleScope;

namespace {

WallClockTime At(int year, int month, int day, int hour, int minute, int second = 0)
{
    return WallClockAt(QDate(year, month, day), QTime(hour, minute, second));
}

void Log(PortWatch &watch, WallClockTime when)
{
    watch.Log.Append(when, monitortest::Ip("10.0.0.1"), 40000);
}

} // namespace

// Hours end at the present hour, days at today; what lies outside the span,
// or later than the present, or is a line kept as text, is counted apart.
TEST(AttemptTimeline, AttemptsFallIntoHoursAndDaysEndingNow)
{
    LocaleScope locale("de_DE");
    const WallClockTime now = At(2026, 3, 1, 14, 30, 15);
    PortWatchList ports;
    PortWatch &web = ports.Add(80, "Any address");
    PortWatch &mail = ports.Add(25, "Any address");
    Log(web, At(2026, 3, 1, 14, 30, 15));  // now: the last hour, today
    Log(web, At(2026, 3, 1, 14, 0, 0));    // the last hour's first second
    Log(web, At(2026, 3, 1, 13, 59, 59));  // the hour before
    Log(web, At(2026, 2, 28, 15, 0, 0));   // the first hour of 24 (leap-free February)
    Log(web, At(2026, 2, 28, 14, 59, 59)); // just before the 24 hours; yesterday
    Log(web, At(2026, 1, 31, 0, 0, 0));    // the first of 30 days
    Log(web, At(2026, 1, 30, 23, 59, 59)); // before the 30 days
    Log(web, At(2026, 3, 1, 14, 30, 16));  // after the present
    web.Log.AppendText("kein;datum;10.0.0.1;1;");
    Log(mail, At(2026, 3, 1, 0, 5, 0));

    const AttemptTimeline hours =
        CountAttempts(ports, std::nullopt, TimelineSpan::Last24Hours, now);
    ASSERT_EQ(hours.Counts.size(), 24u);
    EXPECT_EQ(hours.Start, At(2026, 2, 28, 15, 0));
    EXPECT_EQ(hours.BucketStart(23), At(2026, 3, 1, 14, 0));
    std::vector<int64_t> expected(24, 0);
    expected[23] = 2;
    expected[22] = 1;
    expected[0] = 1;
    expected[9] = 1; // 00:05 on the day: mail
    EXPECT_EQ(hours.Counts, expected);
    EXPECT_EQ(hours.Total, 5);
    EXPECT_EQ(hours.Outside, 5);

    const AttemptTimeline days = CountAttempts(ports, std::nullopt, TimelineSpan::Last30Days, now);
    ASSERT_EQ(days.Counts.size(), 30u);
    EXPECT_EQ(days.Start, At(2026, 1, 31, 0, 0));
    std::vector<int64_t> daily(30, 0);
    daily[29] = 4; // today: three on web, one on mail
    daily[28] = 2; // 28 February
    daily[0] = 1;
    EXPECT_EQ(days.Counts, daily);
    EXPECT_EQ(days.Outside, 3);

    // One row alone.
    const AttemptTimeline mailOnly = CountAttempts(ports, 1, TimelineSpan::Last30Days, now);
    EXPECT_EQ(mailOnly.Total, 1);
    EXPECT_EQ(mailOnly.Counts[29], 1);
    EXPECT_EQ(mailOnly.Outside, 0);
}

TEST(AttemptTimeline, CountAxisHasRoundStepsAndReachesTheLargestCount)
{
    struct Case
    {
        int64_t Largest, Step;
        int Ticks;
    };
    const Case cases[] = {
        {0, 1, 1},
        {1, 1, 1},
        {3, 1, 3},
        {5, 1, 5},
        {6, 2, 3},
        {10, 2, 5},
        {11, 5, 3},
        {25, 5, 5},
        {26, 10, 3},
        {99, 20, 5},
        {100, 20, 5},
        {101, 50, 3},
        {2000000, 500000, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Largest);
        const CountAxis axis = NiceCountAxis(c.Largest);
        EXPECT_EQ(axis.Step, c.Step);
        EXPECT_EQ(axis.Ticks, c.Ticks);
        EXPECT_EQ(axis.Top, c.Step * c.Ticks);
        EXPECT_GE(axis.Top, c.Largest);
    }
}
