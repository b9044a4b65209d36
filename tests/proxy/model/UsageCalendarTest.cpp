#include "proxy/model/UsageCalendar.h"
#include "proxy/model/ProxyLists.h"

#include "tests/proxy/model/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>

using namespace zelto::proxy;
using modeltest::MakeUser;
using modeltest::ManualClock;

namespace {

QDate D(const char *iso)
{
    return QDate::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

UserPtr periodUser(PeriodKind kind, int monthDay, int64_t max, int64_t current)
{
    UserPtr user = MakeUser("10.0.0.1", max, current, true);
    user->Period = {kind, monthDay};
    return user;
}

} // namespace

TEST(PeriodArithmetic, StartAndEndOfThePeriodThatHoldsADay)
{
    struct Case
    {
        PeriodKind Kind;
        int MonthDay;
        Qt::DayOfWeek FirstDay;
        const char *Day;
        const char *Start;
        const char *Next;
    };
    using enum PeriodKind;
    const Case cases[] = {
        // Days across month ends, leap and common years, the year's end.
        {Day, 1, Qt::Monday, "2024-01-31", "2024-01-31", "2024-02-01"},
        {Day, 1, Qt::Monday, "2024-02-28", "2024-02-28", "2024-02-29"},
        {Day, 1, Qt::Monday, "2024-02-29", "2024-02-29", "2024-03-01"},
        {Day, 1, Qt::Monday, "2023-02-28", "2023-02-28", "2023-03-01"},
        {Day, 1, Qt::Monday, "2024-12-31", "2024-12-31", "2025-01-01"},
        // Weeks from the locale's first day, across a leap day and a year.
        {Week, 1, Qt::Monday, "2024-02-29", "2024-02-26", "2024-03-04"},
        {Week, 1, Qt::Monday, "2024-02-26", "2024-02-26", "2024-03-04"},
        {Week, 1, Qt::Monday, "2024-03-03", "2024-02-26", "2024-03-04"},
        {Week, 1, Qt::Sunday, "2024-03-02", "2024-02-25", "2024-03-03"},
        {Week, 1, Qt::Sunday, "2024-03-03", "2024-03-03", "2024-03-10"},
        {Week, 1, Qt::Saturday, "2024-03-01", "2024-02-24", "2024-03-02"},
        {Week, 1, Qt::Monday, "2025-01-01", "2024-12-30", "2025-01-06"},
        // Months from day 1.
        {Month, 1, Qt::Monday, "2024-01-31", "2024-01-01", "2024-02-01"},
        {Month, 1, Qt::Monday, "2024-02-29", "2024-02-01", "2024-03-01"},
        {Month, 1, Qt::Monday, "2023-12-31", "2023-12-01", "2024-01-01"},
        // Months from day 28: every month has one, leap year or not.
        {Month, 28, Qt::Monday, "2024-01-31", "2024-01-28", "2024-02-28"},
        {Month, 28, Qt::Monday, "2024-02-27", "2024-01-28", "2024-02-28"},
        {Month, 28, Qt::Monday, "2024-02-28", "2024-02-28", "2024-03-28"},
        {Month, 28, Qt::Monday, "2024-02-29", "2024-02-28", "2024-03-28"},
        {Month, 28, Qt::Monday, "2023-03-01", "2023-02-28", "2023-03-28"},
        {Month, 28, Qt::Monday, "2024-01-05", "2023-12-28", "2024-01-28"},
        {Month, 15, Qt::Monday, "2024-03-14", "2024-02-15", "2024-03-15"},
        // A start day out of range is the nearest one.
        {Month, 31, Qt::Monday, "2024-02-29", "2024-02-28", "2024-03-28"},
        {Month, 0, Qt::Monday, "2024-02-29", "2024-02-01", "2024-03-01"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(PeriodKindName(c.Kind)) + " " + std::to_string(c.MonthDay) + " " +
                     c.Day);
        const UserPeriod period{c.Kind, c.MonthDay};
        const QDate start = PeriodStartFor(period, D(c.Day), c.FirstDay);
        EXPECT_EQ(start, D(c.Start));
        EXPECT_EQ(NextPeriodStart(period, start, c.FirstDay), D(c.Next));
        // The next period starts where the last day of this one ends.
        EXPECT_EQ(PeriodStartFor(period, D(c.Next).addDays(-1), c.FirstDay), start);
    }
    EXPECT_FALSE(PeriodStartFor({PeriodKind::None, 1}, D("2024-02-29"), Qt::Monday).isValid());
}

TEST(PeriodArithmetic, LocalDaysFollowDaylightSavingChanges)
{
    struct Case
    {
        const char *Zone;
        const char *Day;
        const char *StartUtc; // the first moment of the local day
        int Hours;            // the day's length
    };
    const Case cases[] = {
        {"Europe/Berlin", "2024-03-30", "2024-03-29T23:00:00Z", 24},
        {"Europe/Berlin", "2024-03-31", "2024-03-30T23:00:00Z", 23},
        {"Europe/Berlin", "2024-10-27", "2024-10-26T22:00:00Z", 25},
        {"Europe/Berlin", "2024-10-28", "2024-10-27T23:00:00Z", 24},
        // Chile moved its clocks at midnight: that day begins at 01:00.
        {"America/Santiago", "2022-09-11", "2022-09-11T04:00:00Z", 23},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.Zone) + " " + c.Day);
        ManualClock clock(c.Zone);
        const UsageCalendar calendar = clock.Calendar();
        const int64_t start = calendar.DayStart(D(c.Day));
        EXPECT_EQ(start, QDateTime::fromString(c.StartUtc, Qt::ISODate).toMSecsSinceEpoch());
        const int64_t end = calendar.DayStart(D(c.Day).addDays(1));
        EXPECT_EQ(end - start, int64_t(c.Hours) * 3600 * 1000);
        EXPECT_EQ(calendar.DateAt(start), D(c.Day));
        EXPECT_EQ(calendar.DateAt(end - 1), D(c.Day));
        EXPECT_EQ(calendar.DateAt(end), D(c.Day).addDays(1));
    }
}

TEST(PeriodRenewal, CounterStartsAgainAtLocalMidnightAcrossDaylightSaving)
{
    // Mar 31 2024 in Berlin has 23 hours; Oct 27 has 25. A period that added
    // 24 hours would end an hour late in spring and an hour early in autumn.
    struct Case
    {
        const char *Before; // local time, still in the old period
        const char *After;  // local time, the new period
    };
    const Case cases[] = {
        {"2024-03-31 23:59:59", "2024-04-01 00:00:00"},
        {"2024-10-27 23:59:59", "2024-10-28 00:00:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Before);
        ManualClock clock;
        clock.SetLocal(QString::fromLatin1(c.Before).left(10) + " 00:00:00");
        ProxyLists lists;
        lists.SetCalendar(clock.Calendar());
        UserPtr user = periodUser(PeriodKind::Day, 1, 1000, 0);
        lists.AddUser(user);
        lists.CountTraffic(user, TrafficDirection::Download, 1500);

        clock.SetLocal(c.Before);
        EXPECT_TRUE(lists.RenewPeriods().empty());
        EXPECT_EQ(lists.Traffic(user), 1500);
        clock.SetLocal(c.After);
        EXPECT_EQ(lists.RenewPeriods(), std::vector<UserPtr>{user});
        EXPECT_TRUE(lists.RenewPeriods().empty()); // handed out once
        EXPECT_EQ(lists.Traffic(user), 0);
        EXPECT_EQ(lists.Usage(user).PeriodStart, D(std::string(c.After, 10).c_str()));
    }
}

TEST(PeriodRenewal, PeriodsThatEndedWhileStoppedRenewOnceAtLoadOrAdmission)
{
    struct Case
    {
        PeriodKind Kind;
        int MonthDay;
        const char *Start;    // the stored period start
        const char *Now;      // local time when the lists next look
        const char *NewStart; // the period then running; empty: unchanged
    };
    using enum PeriodKind;
    const Case cases[] = {
        // Several periods passed while the proxy was stopped.
        {Day, 1, "2024-02-27", "2024-03-02 08:00:00", "2024-03-02"},
        {Week, 1, "2024-01-29", "2024-03-02 08:00:00", "2024-02-26"},
        {Month, 28, "2023-11-28", "2024-03-02 08:00:00", "2024-02-28"},
        {Month, 1, "2023-01-01", "2024-02-29 23:00:00", "2024-02-01"},
        // Still the same period: nothing happens.
        {Month, 28, "2024-02-28", "2024-03-27 23:59:59", ""},
        {Week, 1, "2024-02-26", "2024-03-03 23:59:59", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(PeriodKindName(c.Kind)) + " " + c.Start + " " + c.Now);
        ManualClock clock;
        clock.SetLocal(c.Now);
        ProxyLists lists;
        lists.SetCalendar(clock.Calendar());
        UserPtr user = periodUser(c.Kind, c.MonthDay, 1000, 5000);
        user->PeriodStart = D(c.Start);
        // As the settings reader hands its users over.
        lists.Append({user}, {});
        const bool renewed = *c.NewStart != '\0';
        EXPECT_EQ(lists.Traffic(user), renewed ? 0 : 5000);
        EXPECT_EQ(lists.Usage(user).PeriodStart, renewed ? D(c.NewStart) : D(c.Start));
        // Admission sees the renewed counter: over the limit only while the
        // period goes on.
        const ClientStanding standing = lists.Standing("10.0.0.1");
        EXPECT_EQ(standing.CurrentTraffic, renewed ? 0 : 5000);
    }
}

TEST(PeriodRenewal, AUserCutOffIsAdmittedAgainWhenThePeriodEndsWithoutAnyTraffic)
{
    ManualClock clock;
    clock.SetLocal("2024-02-28 23:59:00");
    ProxyLists lists;
    lists.SetCalendar(clock.Calendar());
    UserPtr user = periodUser(PeriodKind::Month, 1, 1000, 0);
    lists.AddUser(user);
    lists.CountTraffic(user, TrafficDirection::Download, 2000);
    EXPECT_EQ(lists.Standing("10.0.0.1").CurrentTraffic, 2000);
    // Feb 29 of a leap year is still February's period.
    clock.SetLocal("2024-02-29 23:59:59");
    EXPECT_EQ(lists.Standing("10.0.0.1").CurrentTraffic, 2000);
    clock.SetLocal("2024-03-01 00:00:00");
    EXPECT_EQ(lists.Standing("10.0.0.1").CurrentTraffic, 0);
    EXPECT_EQ(lists.Usage(user).PeriodStart, D("2024-03-01"));
    EXPECT_EQ(lists.Usage(user).Renews, D("2024-04-01"));
}

TEST(PeriodRenewal, NewPeriodKindStartsWithTodayAndKeepsTheCounter)
{
    ManualClock clock;
    clock.SetLocal("2024-03-14 12:00:00");
    ProxyLists lists;
    lists.SetCalendar(clock.Calendar());
    const UserPtr user = lists.AddUser(UserFields{"ann", "10.0.0.1", 0, Download, true, {}});
    lists.CountTraffic(user, TrafficDirection::Download, 700);
    EXPECT_FALSE(lists.Usage(user).PeriodStart.isValid());

    UserFields fields = lists.Fields(user);
    fields.Period = {PeriodKind::Month, 20};
    lists.SetFields(user, fields);
    EXPECT_EQ(lists.Usage(user).PeriodStart, D("2024-02-20"));
    EXPECT_EQ(lists.Usage(user).Renews, D("2024-03-20"));
    EXPECT_EQ(lists.Traffic(user), 700);
    // The same period stored again changes nothing.
    lists.SetFields(user, fields);
    EXPECT_EQ(lists.Usage(user).PeriodStart, D("2024-02-20"));

    clock.SetLocal("2024-03-20 00:00:00");
    lists.RenewPeriods();
    EXPECT_EQ(lists.Traffic(user), 0);

    // Back to None: the counter runs until reset by hand.
    fields.Period = {};
    lists.SetFields(user, fields);
    lists.CountTraffic(user, TrafficDirection::Download, 5);
    clock.SetLocal("2025-03-20 00:00:00");
    lists.RenewPeriods();
    EXPECT_EQ(lists.Traffic(user), 5);
    EXPECT_FALSE(lists.Usage(user).PeriodStart.isValid());
}

TEST(PeriodRenewal, ClockSetBackDoesNotRenewTwice)
{
    ManualClock clock;
    clock.SetLocal("2024-03-02 00:00:10");
    ProxyLists lists;
    lists.SetCalendar(clock.Calendar());
    UserPtr user = periodUser(PeriodKind::Day, 1, 0, 0);
    user->PeriodStart = D("2024-03-01");
    lists.AddUser(user);
    EXPECT_EQ(lists.Traffic(user), 0);
    EXPECT_EQ(lists.RenewPeriods(), std::vector<UserPtr>{user}); // renewed at 00:00
    lists.CountTraffic(user, TrafficDirection::Download, 300);
    // Set back a minute, before midnight: the day's count is not lost.
    clock.SetLocal("2024-03-01 23:59:10");
    lists.CountTraffic(user, TrafficDirection::Download, 20);
    EXPECT_EQ(lists.Traffic(user), 320);
    const auto days = lists.Usage(user).Days;
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0], (DayTraffic{D("2024-03-01"), 0, 20}));
    EXPECT_EQ(days[1], (DayTraffic{D("2024-03-02"), 0, 300}));
    // The period start never moves back, so midnight comes again without
    // renewing what was renewed already; the next one renews.
    EXPECT_EQ(lists.Usage(user).PeriodStart, D("2024-03-02"));
    EXPECT_EQ(lists.Usage(user).Renews, D("2024-03-03"));
    clock.SetLocal("2024-03-02 00:00:05");
    EXPECT_TRUE(lists.RenewPeriods().empty());
    EXPECT_EQ(lists.Traffic(user), 320);
    clock.SetLocal("2024-03-03 00:00:00");
    EXPECT_EQ(lists.RenewPeriods(), std::vector<UserPtr>{user});
    EXPECT_EQ(lists.Traffic(user), 0);
}

// A step back across the end of a month or a week keeps the period, as for
// a day; a clock that ran more than a whole period ahead is brought back to
// today's period without losing the count.
TEST(PeriodRenewal, ClockSetBackKeepsThePeriodStart)
{
    struct Case
    {
        PeriodKind Kind;
        int MonthDay;
        const char *Renewed; // the local time the period renewed
        const char *Back;    // the clock set back to
        const char *Start;   // the period start after the step back
        const char *Next;    // the next renewal, when the count starts again
    };
    using enum PeriodKind;
    const Case cases[] = {
        {Month, 1, "2024-03-01 00:00:05", "2024-02-29 23:59:50", "2024-03-01", "2024-04-01"},
        {Week, 1, "2024-03-04 00:00:05", "2024-03-03 23:59:50", "2024-03-04", "2024-03-11"},
        {Day, 1, "2024-03-05 00:00:05", "2024-03-01 10:00:00", "2024-03-01", "2024-03-02"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(PeriodKindName(c.Kind)) + " " + c.Back);
        ManualClock clock;
        clock.SetLocal(c.Renewed);
        ProxyLists lists;
        lists.SetCalendar(clock.Calendar());
        UserPtr user = periodUser(c.Kind, c.MonthDay, 0, 0);
        lists.AddUser(user);
        lists.CountTraffic(user, TrafficDirection::Download, 300);
        clock.SetLocal(c.Back);
        lists.CountTraffic(user, TrafficDirection::Download, 20);
        EXPECT_EQ(lists.Usage(user).PeriodStart, D(c.Start));
        EXPECT_EQ(lists.Traffic(user), 320);
        clock.SetLocal(QString::fromLatin1(c.Next) + " 00:00:00");
        lists.RenewPeriods();
        EXPECT_EQ(lists.Traffic(user), 0);
        EXPECT_EQ(lists.Usage(user).PeriodStart, D(c.Next));
    }
}

TEST(PeriodNames, ReadAndWritten)
{
    for (PeriodKind kind : {PeriodKind::None, PeriodKind::Day, PeriodKind::Week, PeriodKind::Month})
        EXPECT_EQ(ParsePeriodKind(PeriodKindName(kind)), kind);
    EXPECT_EQ(ParsePeriodKind("month"), PeriodKind::Month);
    EXPECT_EQ(ParsePeriodKind("Monthly"), std::nullopt);
    EXPECT_EQ(ParsePeriodKind(""), std::nullopt);
    EXPECT_EQ(ParseIsoDate("2024-02-29"), D("2024-02-29"));
    for (const char *bad : {"2023-02-29", "2024-2-29", "2024-02-29x", "24-02-29", "", "abcd-ef-gh"})
        EXPECT_FALSE(ParseIsoDate(bad).isValid()) << bad;
    EXPECT_EQ(IsoDate(D("0999-01-05")), "0999-01-05");
}
