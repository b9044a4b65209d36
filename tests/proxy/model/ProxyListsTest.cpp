/*
 * Tests ProxyLists, the per-user store that proxy sessions and the window share. CountTraffic adds
 * a chunk's bytes to a user's counter when the user's traffic type names that direction, and it
 * reports whether the limit is passed. Reserve grants a session the bytes that keep the counter
 * within LimitOvershoot of the limit. The grant is handed back through CountTraffic's fourth
 * argument, which brings the user's Reserved to zero. Days, periods and history dates follow a
 * UsageCalendar driven by ManualClock, while a change hook with TakeChanged, revisions and an
 * activity queue tell views what moved.
 */
#include "proxy/model/ProxyLists.h"

#include "tests/proxy/model/ModelTestSupport.h"
#include "tests/support/LocaleTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <mutex>

using namespace zelto::proxy;
using modeltest::MakeUser;

// Digits are grouped by three with spaces. Zero shows as blanks with no digit, digits beyond
// fifteen join the first group, and a minus sign stands before the leading blanks.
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

// One row of the table: a user's traffic type, a chunk's direction, and whether that chunk counts
// toward the counter.
struct CountCase
{
    int32_t type;
    TrafficDirection direction;
    bool counted;
};

class CountTable : public ::testing::TestWithParam<CountCase>
{
};

// The counter starts at 10 with no limit and 1025 bytes are counted, so a counted chunk leaves
// 1035 and an uncounted one leaves 10.
TEST_P(CountTable, CountsDirectionsTheTypeNames)
{
    ProxyLists lists;
    UserPtr user = MakeUser("127.0.0.1", 0, 10, true, GetParam().type);
    const CountResult result = lists.CountTraffic(user, GetParam().direction, 1025);
    EXPECT_EQ(result.Counted, GetParam().counted);
    EXPECT_EQ(user->CurrentTraffic, GetParam().counted ? 1035 : 10);
    EXPECT_FALSE(result.LimitExceeded);
}

// Download and Upload count only their own direction, UploadDownload counts both, and types 0 and
// 4 count neither.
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
    // One counted byte takes the counter from 100 to 101, past the limit of 100, so the limit is
    // now exceeded; equal to the limit was not.
    const CountResult crossing = lists.CountTraffic(user, TrafficDirection::Download, 1);
    EXPECT_TRUE(crossing.Counted);
    EXPECT_TRUE(crossing.LimitExceeded);
    // An upload chunk of a Download user is not counted but still ends the relay.
    const CountResult upload = lists.CountTraffic(user, TrafficDirection::Upload, 10);
    EXPECT_FALSE(upload.Counted);
    EXPECT_TRUE(upload.LimitExceeded);
    // Neither uncounted upload chunk moved the counter from 101.
    EXPECT_EQ(user->CurrentTraffic, 101);
}

TEST(CountTraffic, ZeroLimitNeverCutsAndNoUserCountsNothing)
{
    ProxyLists lists;
    // A limit of 0 means no limit, and the counter starts 5 below INT64_MAX.
    UserPtr user = MakeUser("127.0.0.1", 0, std::numeric_limits<int64_t>::max() - 5, true);
    const CountResult result = lists.CountTraffic(user, TrafficDirection::Upload, 1025);
    EXPECT_FALSE(result.LimitExceeded);
    // Adding 1025 would overflow, so the counter stops at INT64_MAX instead.
    EXPECT_EQ(user->CurrentTraffic, std::numeric_limits<int64_t>::max());
    // A null user has no counter and no limit.
    const CountResult none = lists.CountTraffic(nullptr, TrafficDirection::Upload, 1025);
    EXPECT_FALSE(none.Counted);
    EXPECT_FALSE(none.LimitExceeded);
}

TEST(TrafficByDay, EveryRelayedByteLandsOnItsLocalDayWhateverCountsTowardTheLimit)
{
    modeltest::ManualClock clock;
    // One second before local midnight in Berlin, on the eve of the 23-hour day when daylight
    // saving starts.
    clock.SetLocal("2024-03-30 23:59:59");
    ProxyLists lists;
    lists.SetCalendar(clock.Calendar());
    const UserPtr down = MakeUser("10.0.0.1", 0, 0, true, Download);
    const UserPtr up = MakeUser("10.0.0.2", 0, 0, true, Upload);
    lists.AddUser(down);
    lists.AddUser(up);
    // Each user relays 10 bytes up and 100 down; the days record both directions whatever the
    // user's type.
    for (const UserPtr &user : {down, up}) {
        lists.CountTraffic(user, TrafficDirection::Upload, 10);
        lists.CountTraffic(user, TrafficDirection::Download, 100);
    }
    // The next local day is 23 hours long; its bytes go to it.
    clock.SetLocal("2024-03-31 00:00:00");
    lists.CountTraffic(down, TrafficDirection::Download, 7);
    // Still 31 March: the short day ends at local midnight, not 24 hours after it began.
    clock.SetLocal("2024-03-31 23:59:59");
    lists.CountTraffic(down, TrafficDirection::Upload, 3);

    const QDate first(2024, 3, 30), second(2024, 3, 31);
    // Each DayTraffic is date, uploaded, downloaded, so the Download user's second day holds 3 up
    // and 7 down.
    EXPECT_EQ(lists.Usage(down).Days, (std::vector<DayTraffic>{{first, 10, 100}, {second, 3, 7}}));
    EXPECT_EQ(lists.Usage(up).Days, (std::vector<DayTraffic>{{first, 10, 100}}));
    // The limit's counter counts only its own direction, as before.
    EXPECT_EQ(lists.Traffic(down), 107);
    // The Upload user's counter took only its 10 uploaded bytes.
    EXPECT_EQ(lists.Traffic(up), 10);
    // Resetting the counter by hand keeps the days.
    lists.ResetTraffic(down);
    EXPECT_EQ(lists.Usage(down).Days.size(), 2u);
}

TEST(TrafficByDay, DaysAndHistoryPastKeepingAreDroppedBeforeASave)
{
    modeltest::ManualClock clock;
    clock.SetLocal("2024-03-10 12:00:00");
    ProxyLists lists;
    lists.SetCalendar(clock.Calendar());
    const UserPtr user = MakeUser("10.0.0.1", 0, 0, true);
    const QDate today(2024, 3, 10);
    // Today is one of the KeptTrafficDays, so the oldest kept day is KeptTrafficDays - 1 days
    // back.
    const QDate oldestKept = today.addDays(1 - KeptTrafficDays);
    // One day just outside the kept window, the oldest kept day, and today.
    user->Days = {{oldestKept.addDays(-1), 1, 1}, {oldestKept, 2, 2}, {today, 3, 3}};
    // Appends a dated line and returns the text the settings file holds for it: date, time, host
    // and request, joined by backslashes.
    const auto line = [&](QDate date, QTime time, const char *host) {
        user->History.Append(zelto::LocalSecondsAt(date, time), host,
                             std::string("GET http://") + host + "/ HTTP/1.1");
        return zelto::FileDateText(date) + "\\" + zelto::FileTimeText(time) + "\\" + host +
               "\\GET http://" + host + "/ HTTP/1.1";
    };
    // In any date order; a line kept as text stays.
    line(today.addDays(-7), QTime(23, 59, 59), "old");
    const std::string kept = line(today.addDays(-6), QTime(0, 0), "kept");
    user->History.AppendText("no date\\at all");
    const std::string now = line(today, QTime(10, 0), "today");
    line(today.addDays(-8), QTime(12, 0), "older");
    lists.AddUser(user);

    // Argument 0 keeps every history line, but days outside the window still go.
    lists.DropOldUsage(0); // all history kept
    EXPECT_EQ(lists.Usage(user).Days, (std::vector<DayTraffic>{{oldestKept, 2, 2}, {today, 3, 3}}));
    EXPECT_EQ(lists.History(user).size(), 5u);

    const uint64_t edits = lists.EditRevision();
    // With 7, lines dated today - 6 or later stay. The line at today - 7 23:59:59 goes although it
    // is only about six and a half days old, so dates count, not elapsed time, and the text line
    // stays.
    lists.DropOldUsage(7); // today and the six days before
    EXPECT_EQ(modeltest::FileLines(lists.History(user)),
              (std::vector<std::string>{kept, "no date\\at all", now}));
    // A drop that removed something moves EditRevision, so it shows as an edit.
    EXPECT_NE(lists.EditRevision(), edits);
}

// What a session may take in near a user's limit, so that counting it keeps
// the counter at most LimitOvershoot past the limit.
TEST(Reserve, GrantsWhatKeepsTheCounterWithinTheOvershoot)
{
    struct Case
    {
        const char *name;
        int64_t max, cur;
        int32_t type;
        TrafficDirection direction;
        int64_t bytes, reserved;
        bool exceeded;
    };
    const int64_t wanted = 65536;
    const int64_t over = ProxyLists::LimitOvershoot;
    // With no limit or an uncounted direction, all that was asked is granted but nothing reserved.
    // "near" has 10'000 - 9'000 = 1000 left plus the overshoot, "at the limit" gets the overshoot
    // alone, and a negative limit counts as exceeded.
    const Case cases[] = {
        {"no limit", 0, 5, Download, TrafficDirection::Download, wanted, 0, false},
        {"direction not counted", 100, 50, Download, TrafficDirection::Upload, wanted, 0, false},
        {"far below", 1'000'000, 0, Download, TrafficDirection::Download, wanted, wanted, false},
        {"near", 10'000, 9'000, Download, TrafficDirection::Download, 1000 + over, 1000 + over,
         false},
        {"at the limit", 10'000, 10'000, UploadDownload, TrafficDirection::Upload, over, over,
         false},
        {"over it", 10'000, 10'001, Download, TrafficDirection::Download, 0, 0, true},
        // Over the limit ends the relay in either direction.
        {"over, uncounted way", 10'000, 10'001, Download, TrafficDirection::Upload, 0, 0, true},
        {"negative limit", -1, 0, Download, TrafficDirection::Download, 0, 0, true},
    };
    for (const Case &c : cases) {
        ProxyLists lists;
        UserPtr user = MakeUser("127.0.0.1", c.max, c.cur, true, c.type);
        const Allowance allowance = lists.Reserve(user, c.direction, wanted);
        EXPECT_EQ(allowance.Bytes, c.bytes) << c.name;
        EXPECT_EQ(allowance.Reserved, c.reserved) << c.name;
        EXPECT_EQ(allowance.LimitExceeded, c.exceeded) << c.name;
        EXPECT_EQ(user->Reserved, c.reserved) << c.name;
        // Counting zero bytes while handing back the grant's Reserved returns the whole
        // reservation.
        lists.CountTraffic(user, c.direction, 0, allowance.Reserved);
        EXPECT_EQ(user->Reserved, 0) << c.name;
    }
    ProxyLists lists;
    // A null user is granted all that was asked.
    EXPECT_EQ(lists.Reserve(nullptr, TrafficDirection::Upload, wanted).Bytes, wanted);
}

TEST(Reserve, SessionsOfOneUserShareWhatIsLeft)
{
    ProxyLists lists;
    UserPtr user = MakeUser("127.0.0.1", 10'000, 9'000, true, UploadDownload);
    // The grant takes all that is left, 1000 plus the overshoot, into Reserved.
    const Allowance first = lists.Reserve(user, TrafficDirection::Download, 65536);
    EXPECT_EQ(first.Bytes, 1000 + ProxyLists::LimitOvershoot);
    // Nothing left while the first takes its grant in: ask again later.
    const Allowance second = lists.Reserve(user, TrafficDirection::Upload, 65536);
    EXPECT_EQ(second.Bytes, 0);
    EXPECT_FALSE(second.LimitExceeded);
    // It took in less than granted: the rest is free again.
    EXPECT_FALSE(
        lists.CountTraffic(user, TrafficDirection::Download, 500, first.Reserved).LimitExceeded);
    EXPECT_EQ(lists.Reserve(user, TrafficDirection::Upload, 65536).Bytes,
              500 + ProxyLists::LimitOvershoot);
}

// Midnight ends a Day period while sessions hold grants: the allowance starts
// again from the new counter, the held grants count into the new period, and
// the counter still stops within the overshoot of the limit.
TEST(Reserve, ARenewedPeriodGrantsAgainAndGrantsHeldAcrossMidnightCountInIt)
{
    modeltest::ManualClock clock;
    // Ten seconds before local midnight, with Day periods that renew at it.
    clock.SetLocal("2024-03-31 23:59:50");
    ProxyLists lists;
    lists.SetCalendar(clock.Calendar());
    const auto dayUser = [&](const char *ip, int64_t cur) {
        UserPtr user = MakeUser(ip, 10'000, cur, true, Download);
        user->Period = {PeriodKind::Day, 1};
        lists.AddUser(user);
        return user;
    };
    const UserPtr running = dayUser("10.0.0.1", 9'500);
    const UserPtr cutOff = dayUser("10.0.0.2", 10'001);
    const int64_t over = ProxyLists::LimitOvershoot;

    // 500 is left before the limit, so 500 plus the overshoot is granted and then held.
    const Allowance held = lists.Reserve(running, TrafficDirection::Download, 65536);
    EXPECT_EQ(held.Bytes, 500 + over);
    EXPECT_EQ(lists.Reserve(running, TrafficDirection::Download, 65536).Bytes, 0);
    EXPECT_TRUE(lists.Reserve(cutOff, TrafficDirection::Download, 65536).LimitExceeded);

    clock.SetLocal("2024-04-01 00:00:00");
    // The first to ask after midnight renews: the counter is 0, and only the
    // grant still held is taken off the new period's allowance.
    const Allowance fresh = lists.Reserve(running, TrafficDirection::Download, 65536);
    // Worked: 10'000 + over - (500 + over) = 9'500, since the held grant is charged to the new
    // period.
    EXPECT_EQ(fresh.Bytes, 10'000 + over - held.Bytes);
    EXPECT_EQ(lists.Traffic(running), 0);
    // The cut-off user's counter was renewed as well, so it gets the full allowance again.
    const Allowance again = lists.Reserve(cutOff, TrafficDirection::Download, 65536);
    EXPECT_FALSE(again.LimitExceeded);
    EXPECT_EQ(again.Bytes, 10'000 + over);

    // The held grant counts into the new period (500 + over), and then the fresh 9'500 takes the
    // counter to 10'000 + over, past the limit.
    EXPECT_FALSE(lists.CountTraffic(running, TrafficDirection::Download, held.Bytes, held.Reserved)
                     .LimitExceeded);
    EXPECT_TRUE(lists.CountTraffic(running, TrafficDirection::Download, fresh.Bytes, fresh.Reserved)
                    .LimitExceeded);
    EXPECT_EQ(lists.Traffic(running), 10'000 + over);
    EXPECT_EQ(running->Reserved, 0);
    // All those bytes land on 1 April, the grant held across midnight included.
    EXPECT_EQ(lists.Usage(running).Days,
              (std::vector<DayTraffic>{{QDate(2024, 4, 1), 0, 10'000 + over}}));
    // Hands back the cut-off user's unused reservation.
    lists.CountTraffic(cutOff, TrafficDirection::Download, 0, again.Reserved);
    EXPECT_EQ(cutOff->Reserved, 0);
}

// Whoever notices a new day first (the window's check, an admission, a
// session sizing or counting a chunk) wakes the views once, so the periods'
// cells and the charts follow at midnight even while nothing is relayed.
TEST(Changes, ANewDayWakesTheViewsOnceWhoeverNoticesIt)
{
    modeltest::ManualClock clock;
    clock.SetLocal("2024-03-01 12:00:00");
    ProxyLists lists;
    lists.SetCalendar(clock.Calendar());
    const UserPtr user = MakeUser("10.0.0.1", 0, 0, true);
    lists.AddUser(user);
    auto request = std::make_shared<ActiveRequest>();
    request->User = user;
    int calls = 0;
    lists.SetChangeHook([&] { ++calls; });
    // Four ways a new day can be noticed; each must wake the views exactly once.
    const std::pair<const char *, std::function<void()>> noticers[] = {
        {"renewal check", [&] { lists.RenewPeriods(); }},
        {"admission", [&] { lists.Standing("10.0.0.1"); }},
        {"sizing", [&] { lists.Reserve(user, TrafficDirection::Download, 100); }},
        {"empty chunk", [&] { lists.CountTraffic(*request, TrafficDirection::Download, 0); }},
    };
    for (const auto &[name, notice] : noticers) {
        // Clears what is pending, since only the first change after TakeChanged calls the hook.
        lists.TakeChanged();
        calls = 0;
        const uint64_t revision = lists.UsageRevision();
        notice();
        EXPECT_EQ(calls, 0) << name << ": the same day";
        EXPECT_EQ(lists.UsageRevision(), revision) << name;
        // 24 hours moves 1 March to 2 March, with no daylight-saving change in between.
        clock.AdvanceMs(24 * 3600 * 1000);
        notice();
        EXPECT_EQ(calls, 1) << name;
        EXPECT_TRUE(lists.TakeChanged()) << name;
        EXPECT_NE(lists.UsageRevision(), revision) << name;
        // A second notice on the same new day calls nothing more.
        notice();
        EXPECT_EQ(calls, 1) << name;
    }
}

TEST(Activity, RequestsAreQueuedInOrderOnlyWhileWatched)
{
    ProxyLists lists;
    auto user = MakeUser("127.0.0.1", 0, 0, true);
    auto first = std::make_shared<ActiveRequest>();
    first->User = user;
    auto second = std::make_shared<ActiveRequest>();
    first->RequestHost = "h";
    first->RequestURL = "u";
    const zelto::LocalSeconds when = zelto::LocalSecondsAt(QDate(2026, 1, 2), QTime(3, 4, 5));
    // The user's history line is written even though nobody watches activity.
    lists.StartRequest(first, when);
    EXPECT_TRUE(lists.TakeActivity().empty()); // nobody watched
    EXPECT_EQ(modeltest::FileLines(user->History),
              std::vector<std::string>{"2026-01-02\\03:04:05\\h\\u"});

    lists.WatchActivity(true);
    lists.StartRequest(second, when); // no user, no line
    lists.EndRequest(first);
    lists.EndRequest(second);
    // Events come in call order. first's start came before watching began, so only three events
    // are queued.
    const std::vector<ActivityEvent> events = lists.TakeActivity();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].What, ActivityEvent::Started);
    EXPECT_EQ(events[0].Request, second);
    EXPECT_EQ(events[1].What, ActivityEvent::Ended);
    EXPECT_EQ(events[1].Request, first);
    EXPECT_EQ(events[2].Request, second);
    // TakeActivity empties the queue.
    EXPECT_TRUE(lists.TakeActivity().empty());
    EXPECT_EQ(user->History.size(), 1u);

    // A request's own bytes count both ways, whatever its user's type.
    lists.CountTraffic(*first, TrafficDirection::Upload, 7);
    lists.CountTraffic(*first, TrafficDirection::Download, 11);
    EXPECT_EQ(first->Uploaded, 7);
    EXPECT_EQ(first->Downloaded, 11);
    // MakeUser's default type counts both ways, so the user's counter holds 7 + 11.
    EXPECT_EQ(user->CurrentTraffic, 18);
}

TEST(Changes, OnlyTheFirstChangeAfterALookCallsTheHook)
{
    ProxyLists lists;
    int calls = 0;
    lists.SetChangeHook([&] { ++calls; });
    auto user = MakeUser("127.0.0.1", 0, 0, true);
    lists.AddUser(user);
    auto request = std::make_shared<ActiveRequest>();
    request->User = user;
    // A hundred changes before anyone looks call the hook only once.
    for (int i = 0; i < 100; ++i)
        lists.CountTraffic(*request, TrafficDirection::Download, 1000);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(lists.TakeChanged());
    EXPECT_FALSE(lists.TakeChanged());
    // Every kind of change wakes the view again.
    const std::vector<std::function<void()>> changes = {
        [&] { lists.CountTraffic(*request, TrafficDirection::Upload, 1); },
        [&] { lists.StartRequest(request, zelto::LocalSecondsAt(QDate(2026, 1, 1), QTime(0, 0))); },
        [&] { lists.EndRequest(request); },
        [&] { lists.ResetTraffic(user); },
        [&] { lists.ToggleEnabled(user); },
        [&] { lists.SetFields(user, lists.Fields(user)); },
        [&] { lists.AddPolicy(std::make_shared<PolicyEntry>()); },
        [&] { lists.RemoveUser(user); },
    };
    // One call came from the counting above, so after change i the hook has run i + 2 times.
    for (std::size_t i = 0; i < changes.size(); ++i) {
        changes[i]();
        EXPECT_EQ(calls, int(i) + 2) << i;
        EXPECT_TRUE(lists.TakeChanged()) << i;
    }
    // With an empty hook the change is still recorded, but no call is made.
    lists.SetChangeHook({});
    lists.ResetTraffic(user);
    EXPECT_EQ(calls, int(changes.size()) + 1);
}

// A save, the history view or an export copying a user's URL history holds
// that history's lock for as long as the copy takes; what a session does for
// each request and each chunk (standing, grant, count) goes on meanwhile.
TEST(Locks, SessionsNeverWaitForAHistoryBeingCopied)
{
    ProxyLists lists;
    UserPtr user = MakeUser("127.0.0.1", 1'000'000, 0, true, UploadDownload);
    lists.AddUser(user);
    // The history's lock is held here just as a copy of it would hold it.
    std::unique_lock copying(user->HistoryMutex);
    // Standing, Reserve and CountTraffic run on another thread while the lock stays held.
    auto session = std::async(std::launch::async, [&] {
        const ClientStanding standing = lists.Standing("127.0.0.1");
        const Allowance grant = lists.Reserve(standing.User, TrafficDirection::Download, 65536);
        lists.CountTraffic(standing.User, TrafficDirection::Download, grant.Bytes, grant.Reserved);
        return standing.User == user;
    });
    // The lock is released before asserting: otherwise a failing ASSERT would destroy the future
    // first, waiting on a thread that waits on this lock.
    const bool done = session.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    copying.unlock();
    ASSERT_TRUE(done) << "a session waited for the history's lock";
    EXPECT_TRUE(session.get());
    // 65536 is far below the 1'000'000 limit, so the whole grant is counted.
    EXPECT_EQ(lists.Traffic(user), 65536);
}
