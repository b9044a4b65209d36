/*
 * Checks that a user's daily download limit renews at local midnight while a download is still
 * running. A manual clock sets the local time, and a gated origin holds one download half way
 * across midnight. Meanwhile a second download pushes the user over the limit, and a third request
 * is refused. After midnight, the bytes still to come count into the new period, and the user is
 * admitted again. Saving the settings then writes the new period start and one line for each day.
 */
#include "proxy/engine/Request.h"
#include "proxy/model/SettingsFile.h"
#include "tests/proxy/engine/EngineFixture.h"
#include "tests/proxy/engine/LoopbackServer.h"
#include "tests/proxy/model/ModelTestSupport.h"
#include "tests/support/FileTestSupport.h"

#include <QTemporaryDir>

using namespace zelto::proxy;
using namespace enginetest;

namespace {

class QuotaPeriodTest : public EngineFixture
{
};

// An absolute-form GET, as a client sends it to a proxy; Host repeats the same loopback authority.
std::string GetRequest(uint16_t port, const std::string &path)
{
    const std::string host = "127.0.0.1:" + std::to_string(port);
    return "GET http://" + host + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
}

// The expected text of one day's entry in the saved settings: date, upload bytes, download bytes.
std::string DayLine(const DayTraffic &day)
{
    return "<DAY>" + IsoDate(day.Date) + " " + std::to_string(day.Upload) + " " +
           std::to_string(day.Download) + "</DAY>\r\n";
}

} // namespace

TEST_F(QuotaPeriodTest, DayLimitRenewsAtMidnightWhileADownloadRuns)
{
    // The last day of March 2024 in Berlin has 23 hours.
    modeltest::ManualClock clock;
    clock.SetLocal("2024-03-31 23:58:00");
    lists->SetCalendar(clock.Calendar());
    const UserPtr user = lists->AddUser(
        UserFields{"ann", "127.0.0.1", 100000, Download, true, {PeriodKind::Day, 1}});
    ASSERT_EQ(lists->Usage(user).PeriodStart, QDate(2024, 3, 31));

    // Gated: it sends the head and 60000 of the 120000 body bytes, and sends the rest only after
    // OpenGate.
    LoopbackServer running(std::string(120000, 'r'), LoopbackServer::Mode::HttpGated);
    LoopbackServer big(std::string(80000, 'b'));
    LoopbackServer small("admitted again");
    const uint16_t proxy = StartProxy();

    // A download that has come half way before midnight.
    const int download = testsupport::ConnectLoopback(proxy);
    ASSERT_GE(download, 0);
    testsupport::SendText(download, GetRequest(running.Port(), "/running"));
    // Head plus half the body. The gated server stops at response size − 120000/2.
    const std::size_t firstPart = running.Response().size() - 60000;
    std::string received = ReadExactly(download, firstPart);
    ASSERT_EQ(received.size(), firstPart);
    // The proxy's count catches up with the client asynchronously, so the test waits for it to
    // match exactly.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Traffic(user) == int64_t(firstPart); }));

    // Another download takes the user over the limit and is cut; the next
    // request is refused.
    const std::string cut = Exchange(proxy, GetRequest(big.Port(), "/big"));
    // About 60000 counted plus 80000 more passes the 100000 limit, so this reply is cut short.
    EXPECT_LT(cut.size(), big.Response().size());
    EXPECT_GT(Traffic(user), 100000);
    EXPECT_EQ(Exchange(proxy, GetRequest(small.Port(), "/")),
              ProxyReply(ForbiddenStatus, {"You exceed traffic limit. ", "Access deny"}));

    // Midnight passes; the running download goes on and counts into the new
    // period, on the new day.
    clock.SetLocal("2024-04-01 00:00:01");
    running.OpenGate();
    received += testsupport::ReadAll(download);
    ::close(download);
    EXPECT_EQ(received, running.Response());
    // The new period holds only the 60000 body bytes that were released after midnight.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Traffic(user) == 60000; }));

    // Admitted again.
    const std::string again = Exchange(proxy, GetRequest(small.Port(), "/"));
    EXPECT_EQ(again, small.Response());
    ASSERT_TRUE(WaitRemoved(3)); // the refused request drew no node
    // The new period's total is those 60000 bytes plus the admitted reply.
    EXPECT_EQ(Traffic(user), 60000 + int64_t(again.size()));

    const UserUsage usage = lists->Usage(user);
    EXPECT_EQ(usage.PeriodStart, QDate(2024, 4, 1));
    EXPECT_EQ(usage.Renews, QDate(2024, 4, 2));
    ASSERT_EQ(usage.Days.size(), 2u);
    const DayTraffic &before = usage.Days[0];
    const DayTraffic &after = usage.Days[1];
    EXPECT_EQ(before.Date, QDate(2024, 3, 31));
    // The old day keeps everything that arrived before midnight: the first part of the running
    // download and the cut reply.
    EXPECT_EQ(before.Download, int64_t(firstPart + cut.size()));
    EXPECT_GT(before.Upload, 0); // both requests as forwarded
    EXPECT_EQ(after.Date, QDate(2024, 4, 1));
    EXPECT_EQ(after.Download, 60000 + int64_t(again.size()));
    EXPECT_GT(after.Upload, 0);

    // A save shows the new period and both days.
    QTemporaryDir dir;
    const std::string path = testsupport::LocalPath(dir.filePath("settings.xml"));
    ASSERT_TRUE(SaveSettings(*lists, path).Ok);
    const std::string text = testsupport::ReadFileBytes(dir.filePath("settings.xml"));
    // The saved user must show the current traffic, the new period start and both day lines, in
    // that order, before the history.
    EXPECT_NE(text.find("<CURRTRAFF>" + std::to_string(Traffic(user)) +
                        "</CURRTRAFF>\r\n<ENABLED>-1</ENABLED>\r\n<PERIOD>Day</PERIOD>\r\n"
                        "<PERIODSTART>2024-04-01</PERIODSTART>\r\n" +
                        DayLine(before) + DayLine(after) + "<HISTORY>\r\n"),
              std::string::npos)
        << text;
}
