#include "proxy/engine/ActivityText.h"
#include "common/core/Text.h"
#include "tests/support/LocaleTestSupport.h"

#include <gtest/gtest.h>

using namespace zelto::proxy;

namespace {

TEST(ActivityText, HistoryLineInGermanFormats)
{
    testsupport::LocaleScope locale("de_DE");
    const QDateTime now(QDate(2024, 3, 9), QTime(7, 5, 4));
    EXPECT_EQ(HistoryLine("example.com", "http://example.com/a\\b HTTP/1.1", now),
              "09.03.24\\07:05:04\\example.com\\http://example.com/a\\b HTTP/1.1");
}

TEST(ActivityText, HistoryLineHasNoTimeZone)
{
    testsupport::LocaleScope locale("en_US");
    const QDateTime now(QDate(2024, 12, 31), QTime(13, 0, 59));
    // A plain blank before "PM", whichever the locale data has.
    EXPECT_EQ(HistoryLine("h", "/ HTTP/1.0", now), "12/31/24\\1:00:59 PM\\h\\/ HTTP/1.0");
}

TEST(ActivityText, RecordingStartsTheRequestWithTheHistoryLineOnlyForAUser)
{
    ProxyLists lists;
    lists.WatchActivity(true);
    auto user = std::make_shared<ProxyUser>();
    user->History = {"first"};
    const QDateTime now{QDate(2024, 3, 9), QTime(14, 5, 7)};
    const auto request = [](UserPtr user) {
        auto r = std::make_shared<ActiveRequest>();
        r->ClientIP = "10.0.0.2";
        r->RequestHost = "a.example";
        r->RequestURL = "http://a.example/\\b HTTP/1.1";
        r->User = std::move(user);
        return r;
    };
    const RequestPtr withUser = request(user), without = request(nullptr);
    RecordRequest(lists, withUser, now);
    RecordRequest(lists, without, now);
    ASSERT_EQ(user->History.size(), 2u);
    EXPECT_EQ(user->History[0], "first");
    EXPECT_TRUE(
        zelto::ToQString(user->History[1]).endsWith("\\a.example\\http://a.example/\\b HTTP/1.1"));
    // Both are running requests from now on, in order.
    const std::vector<ActivityEvent> events = lists.TakeActivity();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].What, ActivityEvent::Started);
    EXPECT_EQ(events[0].Request, withUser);
    EXPECT_EQ(events[1].Request, without);
}

} // namespace
