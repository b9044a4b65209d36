#include "proxy/model/ProxyLists.h"

#include "tests/proxy/model/ModelTestSupport.h"
#include "tests/support/LocaleTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zelto::proxy;
using modeltest::MakeUser;

TEST(FormatTraffic, LaysDigitsIntoThePattern)
{
    struct Case
    {
        int64_t value;
        const char *text;
    };
    const Case cases[] = {
        {0, "    "},
        {999, "    999"},
        {1000, "   1 000"},
        {1234567, "  1 234 567"},
        {999999999999999, "999 999 999 999 999"},
        {12345678901234567, "12345 678 901 234 567"},
        {-1234, "-   1 234"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatTraffic(c.value), c.text) << c.value;
}

struct CountCase
{
    int32_t type;
    TrafficDirection direction;
    bool counted;
};

class CountTable : public ::testing::TestWithParam<CountCase>
{
};

TEST_P(CountTable, CountsDirectionsTheTypeNames)
{
    ProxyLists lists;
    UserPtr user = MakeUser("127.0.0.1", 0, 10, true, GetParam().type);
    const CountResult result = lists.CountTraffic(user, GetParam().direction, 1025);
    EXPECT_EQ(result.Counted, GetParam().counted);
    EXPECT_EQ(user->CurrentTraffic, GetParam().counted ? 1035 : 10);
    EXPECT_FALSE(result.LimitExceeded);
}

INSTANTIATE_TEST_SUITE_P(
    Types, CountTable,
    ::testing::Values(CountCase{Download, TrafficDirection::Download, true},
                      CountCase{Download, TrafficDirection::Upload, false},
                      CountCase{Upload, TrafficDirection::Upload, true},
                      CountCase{Upload, TrafficDirection::Download, false},
                      CountCase{UploadDownload, TrafficDirection::Upload, true},
                      CountCase{UploadDownload, TrafficDirection::Download, true},
                      CountCase{0, TrafficDirection::Download, false},
                      CountCase{4, TrafficDirection::Upload, false}));

TEST(CountTraffic, LimitIsTestedWhetherOrNotTheChunkCounts)
{
    ProxyLists lists;
    UserPtr user = MakeUser("127.0.0.1", 100, 100, true, Download);
    // At the limit: not over it yet.
    EXPECT_FALSE(lists.CountTraffic(user, TrafficDirection::Upload, 50).LimitExceeded);
    const CountResult crossing = lists.CountTraffic(user, TrafficDirection::Download, 1);
    EXPECT_TRUE(crossing.Counted);
    EXPECT_TRUE(crossing.LimitExceeded);
    // An upload chunk of a Download user is not counted but still ends the relay.
    const CountResult upload = lists.CountTraffic(user, TrafficDirection::Upload, 10);
    EXPECT_FALSE(upload.Counted);
    EXPECT_TRUE(upload.LimitExceeded);
    EXPECT_EQ(user->CurrentTraffic, 101);
}

TEST(CountTraffic, ZeroLimitNeverCutsAndNoUserCountsNothing)
{
    ProxyLists lists;
    UserPtr user = MakeUser("127.0.0.1", 0, std::numeric_limits<int64_t>::max() - 5, true);
    const CountResult result = lists.CountTraffic(user, TrafficDirection::Upload, 1025);
    EXPECT_FALSE(result.LimitExceeded);
    EXPECT_EQ(user->CurrentTraffic, std::numeric_limits<int64_t>::max());
    const CountResult none = lists.CountTraffic(nullptr, TrafficDirection::Upload, 1025);
    EXPECT_FALSE(none.Counted);
    EXPECT_FALSE(none.LimitExceeded);
}

TEST(TrafficByDay, EveryRelayedByteLandsOnItsLocalDayWhateverCountsTowardTheLimit)
{
    modeltest::ManualClock clock;
    clock.SetLocal("2024-03-30 23:59:59");
    ProxyLists lists;
    lists.SetCalendar(clock.Calendar());
    const UserPtr down = MakeUser("10.0.0.1", 0, 0, true, Download);
    const UserPtr up = MakeUser("10.0.0.2", 0, 0, true, Upload);
    lists.AddUser(down);
    lists.AddUser(up);
    for (const UserPtr &user : {down, up}) {
        lists.CountTraffic(user, TrafficDirection::Upload, 10);
        lists.CountTraffic(user, TrafficDirection::Download, 100);
    }
    // The next local day is 23 hours long; its bytes go to it.
    clock.SetLocal("2024-03-31 00:00:00");
    lists.CountTraffic(down, TrafficDirection::Download, 7);
    clock.SetLocal("2024-03-31 23:59:59");
    lists.CountTraffic(down, TrafficDirection::Upload, 3);

    const QDate first(2024, 3, 30), second(2024, 3, 31);
    EXPECT_EQ(lists.Usage(down).Days, (std::vector<DayTraffic>{{first, 10, 100}, {second, 3, 7}}));
    EXPECT_EQ(lists.Usage(up).Days, (std::vector<DayTraffic>{{first, 10, 100}}));
    // The limit's counter counts only its own direction, as before.
    EXPECT_EQ(lists.Traffic(down), 107);
    EXPECT_EQ(lists.Traffic(up), 10);
    // Resetting the counter by hand keeps the days.
    lists.ResetTraffic(down);
    EXPECT_EQ(lists.Usage(down).Days.size(), 2u);
}

TEST(TrafficByDay, DaysAndHistoryPastKeepingAreDroppedBeforeASave)
{
    const testsupport::LocaleScope locale("de_DE"); // "dd.MM.yy"
    modeltest::ManualClock clock;
    clock.SetLocal("2024-03-10 12:00:00");
    ProxyLists lists;
    lists.SetCalendar(clock.Calendar());
    const UserPtr user = MakeUser("10.0.0.1", 0, 0, true);
    const QDate today(2024, 3, 10);
    const QDate oldestKept = today.addDays(1 - KeptTrafficDays);
    user->Days = {{oldestKept.addDays(-1), 1, 1}, {oldestKept, 2, 2}, {today, 3, 3}};
    const auto line = [](QDate date, const char *host) {
        return QLocale().toString(date, QLocale::ShortFormat).toStdString() + "\\10:00:00\\" +
               host + "\\GET http://" + host + "/ HTTP/1.1";
    };
    user->History = {line(today.addDays(-7), "old"), "no date\\at all",
                     line(today.addDays(-6), "kept"), line(today, "today")};
    lists.AddUser(user);

    lists.DropOldUsage(0); // all history kept
    EXPECT_EQ(lists.Usage(user).Days, (std::vector<DayTraffic>{{oldestKept, 2, 2}, {today, 3, 3}}));
    EXPECT_EQ(lists.History(user).size(), 4u);

    lists.DropOldUsage(7); // today and the six days before
    EXPECT_EQ(lists.History(user),
              (std::vector<std::string>{"no date\\at all", line(today.addDays(-6), "kept"),
                                        line(today, "today")}));
}
