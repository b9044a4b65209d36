// Pacing the views after the lists: at once after a quiet spell, then at the
// interval while changes go on, a last time when they stop, never while
// quiet, and never holding up the thread that changed the lists.
#include "proxy/views/ChangePacer.h"

#include "tests/proxy/model/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace zelto::proxy;
using namespace std::chrono_literals;
using testsupport::WaitUntil;

namespace {

// Runs the event loop for a while without spinning.
void RunEventLoopFor(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

class ChangePacerTest : public ::testing::Test
{
protected:
    ChangePacerTest()
    {
        lists->AddUser(user);
        QObject::connect(&pacer, &ChangePacer::Refresh, &pacer,
                         [this] { seen.push_back(lists->Traffic(user)); });
        // The first look at what the lists hold.
        EXPECT_TRUE(WaitUntil([&] { return !seen.empty() && !pacer.Pacing(); }));
        seen.clear();
    }

    std::shared_ptr<ProxyLists> lists = std::make_shared<ProxyLists>();
    UserPtr user = modeltest::MakeUser("127.0.0.1", 0, 0, true, Download);
    ChangePacer pacer{lists, 50ms};
    std::vector<int64_t> seen; // the counter at each refresh
};

TEST_F(ChangePacerTest, RefreshesAtItsPaceWhileChangesGoOnAndStopsWhenQuiet)
{
    std::atomic<bool> done{false};
    std::thread session([&] {
        for (int i = 0; i < 300; ++i) {
            lists->CountTraffic(user, TrafficDirection::Download, 1000);
            std::this_thread::sleep_for(1ms);
        }
        done = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return done.load(); }, 30000));
    session.join();
    ASSERT_TRUE(WaitUntil([&] { return !pacer.Pacing(); }));
    // Far fewer refreshes than changes, and the last one saw the end.
    EXPECT_GE(seen.size(), 2u);
    EXPECT_LT(seen.size(), 100u);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 300000);

    // Quiet lists: no refresh, no timer.
    const std::size_t before = seen.size();
    RunEventLoopFor(300ms);
    EXPECT_EQ(seen.size(), before);
    EXPECT_FALSE(pacer.Pacing());

    // The next change after the quiet spell is shown at once.
    lists->ResetTraffic(user);
    ASSERT_TRUE(WaitUntil([&] { return seen.size() > before; }));
    EXPECT_EQ(seen[before], 0);
}

TEST_F(ChangePacerTest, ChangesNeverWaitForTheEventLoop)
{
    // The event loop does not run while a session counts a great many
    // chunks: each count returns at once, and one wake-up is left queued.
    std::thread session([&] {
        for (int i = 0; i < 100000; ++i)
            lists->CountTraffic(user, TrafficDirection::Download, 1);
    });
    session.join();
    EXPECT_TRUE(seen.empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], 100000);
}

TEST(ChangePacer, ListsThatOutliveItCallNothing)
{
    auto lists = std::make_shared<ProxyLists>();
    auto user = modeltest::MakeUser("127.0.0.1", 0, 0, true, Download);
    {
        ChangePacer pacer(lists, 50ms);
        QCoreApplication::processEvents();
    }
    // A session still counting after the window went.
    lists->CountTraffic(user, TrafficDirection::Download, 10);
    EXPECT_TRUE(lists->TakeChanged());
    QCoreApplication::processEvents();
}

} // namespace
