#include "proxy/engine/ActivityText.h"
#include "tests/support/LocaleTestSupport.h"

#include <gtest/gtest.h>

using namespace zelto::proxy;

namespace {

// The user's line is the request's time on the local clock, its host and its
// URL as they are, whatever the locale; a request without a user leaves
// none, and both are running requests from now on, in order.
TEST(ActivityText, RecordingStartsTheRequestWithTheHistoryLineOnlyForAUser)
{
    for (const char *name : {"de_DE", "en_US"}) {
        SCOPED_TRACE(name);
        testsupport::LocaleScope locale(name);
        ProxyLists lists;
        lists.WatchActivity(true);
        auto user = std::make_shared<ProxyUser>();
        user->History.AppendText("first");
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
        const UrlHistory history = lists.History(user);
        ASSERT_EQ(history.size(), 2u);
        EXPECT_FALSE(history[0].When.has_value());
        EXPECT_EQ(history[0].URL, "first");
        EXPECT_EQ(history[1].When, zelto::LocalSecondsAt(QDate(2024, 3, 9), QTime(14, 5, 7)));
        EXPECT_EQ(history[1].Host, "a.example");
        EXPECT_EQ(history[1].URL, "http://a.example/\\b HTTP/1.1");
        const std::vector<ActivityEvent> events = lists.TakeActivity();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].What, ActivityEvent::Started);
        EXPECT_EQ(events[0].Request, withUser);
        EXPECT_EQ(events[1].Request, without);
    }
}

} // namespace
