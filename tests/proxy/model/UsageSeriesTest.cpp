/*
 * Turns per-day traffic records into chart data: fixed windows of daily or monthly bars that end
 * at a given day, per-user totals ranked over a day, week or month, a value axis in round byte
 * steps with its labels, and a line of the period counter worked back from its current value. Each
 * function takes the dates and records as arguments, so every test sets its own "today". Bars from
 * DailyBars feed PeriodCounter, and bars from either series feed CountedBytes.
 */
#include "proxy/model/UsageSeries.h"

#include <gtest/gtest.h>

using namespace zelto::proxy;

namespace {

// Binary units: the axis and the labels step by 1024, so 1536 KB shows as "1.5 MB".
constexpr int64_t KB = 1024, MB = 1024 * KB, GB = 1024 * MB;

} // namespace

TEST(UsageSeries, DailyBarsCoverTheLastDaysWithGapsAsZero)
{
    const QDate today(2024, 3, 1);
    const std::vector<DayTraffic> days = {
        {QDate(2024, 1, 30), 9, 9}, // one day before the 31 shown
        {QDate(2024, 1, 31), 1, 2}, // the first one shown
        {QDate(2024, 2, 29), 3, 4}, {QDate(2024, 3, 1), 5, 6},
        {QDate(2024, 3, 2), 7, 7}, // after today (a clock set back)
    };
    // The 31 bars end at today inclusive: Jan 31, the 29 days of leap-year February, and Mar 1.
    // Records before the window or after today are left out, and days with no record become zero
    // bars.
    const std::vector<UsageBar> bars = DailyBars(days, today, 31);
    ASSERT_EQ(bars.size(), 31u);
    EXPECT_EQ(bars.front(), (UsageBar{QDate(2024, 1, 31), 1, 2}));
    EXPECT_EQ(bars[1], (UsageBar{QDate(2024, 2, 1), 0, 0}));
    EXPECT_EQ(bars[29], (UsageBar{QDate(2024, 2, 29), 3, 4}));
    EXPECT_EQ(bars.back(), (UsageBar{today, 5, 6}));
}

TEST(UsageSeries, MonthlyBarsAddUpCalendarMonthsAcrossTheYear)
{
    const std::vector<DayTraffic> days = {
        {QDate(2023, 3, 31), 100, 100}, // the month before the twelve
        {QDate(2023, 4, 1), 1, 1},      {QDate(2023, 4, 30), 2, 2}, {QDate(2023, 12, 31), 3, 0},
        {QDate(2024, 1, 1), 0, 4},      {QDate(2024, 2, 29), 5, 5}, {QDate(2024, 3, 10), 6, 6},
    };
    // Twelve bars end in the month of the given day, from April 2023 to March 2024, each dated the
    // 1st. April's bar adds Apr 1 and Apr 30 to (3, 3), while Mar 31 2023 falls before the window.
    const std::vector<UsageBar> bars = MonthlyBars(days, QDate(2024, 3, 10), 12);
    ASSERT_EQ(bars.size(), 12u);
    EXPECT_EQ(bars[0], (UsageBar{QDate(2023, 4, 1), 3, 3}));
    EXPECT_EQ(bars[8], (UsageBar{QDate(2023, 12, 1), 3, 0}));
    EXPECT_EQ(bars[9], (UsageBar{QDate(2024, 1, 1), 0, 4}));
    EXPECT_EQ(bars[10], (UsageBar{QDate(2024, 2, 1), 5, 5}));
    EXPECT_EQ(bars[11], (UsageBar{QDate(2024, 3, 1), 6, 6}));
    // CountedBytes adds the fields the traffic type selects: Download gives 3, both give 6, and 0
    // selects nothing.
    EXPECT_EQ(CountedBytes(bars[0], Download), 3);
    EXPECT_EQ(CountedBytes(bars[0], UploadDownload), 6);
    EXPECT_EQ(CountedBytes(bars[0], 0), 0);
}

TEST(UsageSeries, TopUsersOfTodayTheWeekAndTheMonth)
{
    // The Monday-first week is Mar 4–6 and the Sunday-first week Mar 3–6, so only the latter holds
    // cy's 1. The month is Mar 1–6, which leaves out dee's February day. Users with nothing in the
    // range are absent, ties keep row order, and count cuts the list.
    const QDate today(2024, 3, 6); // a Wednesday
    const auto user = [](const char *name, std::vector<DayTraffic> days) {
        UserUsage usage;
        usage.Name = name;
        usage.Days = std::move(days);
        return usage;
    };
    const std::vector<UserUsage> users = {
        user("ann", {{QDate(2024, 3, 6), 10, 0}}),
        user("bob", {{QDate(2024, 3, 4), 0, 50}, {QDate(2024, 3, 6), 0, 5}}),
        user("cy", {{QDate(2024, 3, 1), 100, 100}, {QDate(2024, 3, 3), 0, 1}}),
        user("dee", {{QDate(2024, 2, 29), 999, 999}}),
        user("eve", {{QDate(2024, 3, 6), 5, 5}}), // ties with ann: row order
    };
    const auto names = [&](TopRange range, Qt::DayOfWeek firstDay, int count) {
        std::vector<std::string> out;
        for (const UserTotal &t : TopUsers(users, TopRangeDates(range, today, firstDay), count))
            out.push_back(t.Name + "=" + std::to_string(t.Total()));
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(names(TopRange::Today, Qt::Monday, 10), (V{"ann=10", "eve=10", "bob=5"}));
    EXPECT_EQ(names(TopRange::Week, Qt::Monday, 10), (V{"bob=55", "ann=10", "eve=10"}));
    EXPECT_EQ(names(TopRange::Week, Qt::Sunday, 10), (V{"bob=55", "ann=10", "eve=10", "cy=1"}));
    EXPECT_EQ(names(TopRange::Month, Qt::Monday, 2), (V{"cy=201", "bob=55"}));
}

TEST(UsageSeries, ValueAxisInRoundStepsOfOneUnit)
{
    struct Case
    {
        int64_t Largest;
        int64_t Top;
        int64_t Step;
        const char *TopLabel;
    };
    const Case cases[] = {
        {0, 1 * MB, 256 * KB, "1 MB"},
        {700 * KB, 1 * MB, 256 * KB, "1 MB"},
        {1 * MB + 1, 1536 * KB, 512 * KB, "1.5 MB"},
        {90 * MB, 100 * MB, 25 * MB, "100 MB"},
        {999 * MB, 1000 * MB, 250 * MB, "1000 MB"},
        {1 * GB, 1 * GB, 256 * MB, "1 GB"},
        {7 * GB + 1, 8 * GB, 2 * GB, "8 GB"},
        {3 * 1024 * GB, 3 * 1024 * GB, 1024 * GB, "3 TB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Largest);
        // The top is at or above the largest value and a whole number of steps. For 1 MB + 1 byte,
        // 1 MB is too small, so the top becomes 1.5 MB in three 512 KB steps; 0 still gets a 1 MB
        // axis.
        const ByteAxis axis = NiceByteAxis(c.Largest);
        EXPECT_EQ(axis.Top, c.Top);
        EXPECT_EQ(axis.Step, c.Step);
        EXPECT_EQ(axis.Ticks * axis.Step, axis.Top);
        EXPECT_GE(axis.Top, c.Largest);
        EXPECT_EQ(AxisLabel(axis, axis.Top), c.TopLabel);
        EXPECT_EQ(AxisLabel(axis, 0), "0");
    }
    EXPECT_EQ(ByteText(740), "740 B");
    // The shown cases keep three significant digits: 12 MB + 300 KB is about 12.29 MB and prints
    // as 12.3 MB.
    EXPECT_EQ(ByteText(12 * MB + 300 * KB), "12.3 MB");
    EXPECT_EQ(ByteText(GB + GB / 4), "1.25 GB");
    EXPECT_EQ(ByteText(500 * GB), "500 GB");
}

TEST(UsageSeries, PeriodCounterWorksBackFromTheCounterToThePeriodStart)
{
    UserUsage user;
    user.Period = {PeriodKind::Month, 28};
    user.PeriodStart = QDate(2024, 2, 28);
    user.TrafficType = Download;
    user.CurrentTraffic = 1000;
    const std::vector<DayTraffic> days = {
        {QDate(2024, 2, 27), 5, 500}, // the period before
        {QDate(2024, 2, 28), 7, 300},
        {QDate(2024, 3, 1), 9, 600},
    };
    const QDate today(2024, 3, 1);
    const std::vector<UsageBar> bars = DailyBars(days, today, 5);
    using P = std::vector<std::optional<int64_t>>;
    // The counter is worked back from its current value. It is 1000 at Mar 1; minus Mar 1's 600
    // counted download, Feb 29 ends at 400. Feb 29 had no traffic, so Feb 28 ends at 400 too. Days
    // before the period start of Feb 28 have no value.
    EXPECT_EQ(PeriodCounter(user, bars, today), (P{std::nullopt, std::nullopt, 400, 400, 1000}));
    // A counter reset by hand during the period: the line never goes below 0.
    user.CurrentTraffic = 100;
    EXPECT_EQ(PeriodCounter(user, bars, today), (P{std::nullopt, std::nullopt, 0, 0, 100}));
    user.Period = {};
    user.PeriodStart = QDate();
    // Without a period no bar has a value: five nullopts, one for each bar.
    EXPECT_EQ(PeriodCounter(user, bars, today), P(5));
}
