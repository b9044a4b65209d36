// The activity sink: steps from session threads run on the GUI thread while
// the session waits, and shutdown never leaves a session hanging.
#include "proxy/gui/WindowActivitySink.h"

#include "proxy/gui/ProxyView.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zelto::proxy;
using testsupport::WaitUntil;

namespace {

// The sink gets the window, an activity tree, a four-column user list and the shared ProxyLists.
// Its error callback appends to errors, so each test can see what reached the GUI.
class QtActivitySinkTest : public ::testing::Test
{
protected:
    QtActivitySinkTest()
    {
        tree = new QTreeWidget(&window);
        users = new QTreeWidget(&window);
        users->setColumnCount(4);
        sink = std::make_shared<WindowActivitySink>(&window, tree, users, lists,
                                                    [this](const QString &m) { errors << m; });
    }
    // Shutdown runs in the body, before any member is destroyed, so steps are dropped before the
    // widgets and errors go.
    ~QtActivitySinkTest() override { sink->Shutdown(); }

    QWidget window;
    QTreeWidget *tree;
    QTreeWidget *users;
    std::shared_ptr<ProxyLists> lists = std::make_shared<ProxyLists>();
    std::shared_ptr<WindowActivitySink> sink;
    QStringList errors;
};

// The last field, the user, is null here; the traffic test sets it on a copy.
const RequestInfo Req{"127.0.0.1", "a.example", "HTTP", "http://a.example/ HTTP/1.1", nullptr};

TEST_F(QtActivitySinkTest, SessionWaitsUntilTheGuiThreadHasRunTheStep)
{
    std::atomic<bool> returned{false};
    int childrenSeenAfterReturn = -1;
    std::thread session([&] {
        // The call blocks on the session thread until the GUI thread has run the step.
        sink->AddActivityNode(Req);
        returned = true;
    });
    // Without the event loop the step cannot run, so the session cannot
    // have returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);
    // The step runs only while WaitUntil processes events on this thread; the session then
    // returns.
    ASSERT_TRUE(WaitUntil([&] { return returned.load(); }));
    session.join();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    childrenSeenAfterReturn = tree->topLevelItem(0)->childCount();
    // The node is added under a top-level item, not at the top level.
    EXPECT_EQ(childrenSeenAfterReturn, 1);

    // Removal also waits for the GUI thread, so the join comes after the wait.
    std::thread end([&] { sink->RemoveActivityNode(Req); });
    ASSERT_TRUE(WaitUntil([&] { return tree->topLevelItem(0)->childCount() == 0; }));
    end.join();
}

TEST_F(QtActivitySinkTest, TrafficStepRefreshesTheUsersRow)
{
    auto user = std::make_shared<ProxyUser>(
        ProxyUser{"ann", "127.0.0.1", 0, Download, 0, true, {}, {}, {}, {}});
    lists->AddUser(user);
    AddUserRow(users, user, *lists);
    RequestInfo request = Req;
    request.User = user;
    std::thread session([&] {
        // Counting comes before ShowUserTraffic, so the refreshed row reads the new total. 2048
        // bytes shows as "2 048", right-aligned and grouped by threes.
        lists->CountTraffic(user, TrafficDirection::Download, 2048);
        sink->ShowUserTraffic(request);
    });
    ASSERT_TRUE(WaitUntil(
        [&] { return users->topLevelItem(0)->text(CurrentTrafficColumn) == "   2 048"; }));
    session.join();
}

TEST_F(QtActivitySinkTest, ShutdownWakesWaitingSessionsAndDropsTheirSteps)
{
    std::atomic<int> returned{0};
    std::vector<std::thread> sessions;
    // Each of the four sessions blocks in its own step, with no event loop to run the steps.
    for (int i = 0; i < 4; ++i)
        sessions.emplace_back([&] {
            sink->AddActivityNode(Req);
            ++returned;
        });
    // Let them queue their steps; the event loop is not running.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(returned, 0);

    // Shutdown is called from the GUI thread and wakes every waiting session.
    sink->Shutdown();
    for (std::thread &t : sessions)
        t.join(); // would hang if a session were left waiting
    EXPECT_EQ(returned, 4);

    // The steps still queued are dropped, and so is anything later.
    QApplication::processEvents();
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    // After Shutdown, an error post is also dropped, and a late step returns without waiting.
    sink->PostError("Create socket error");
    std::thread late([&] { sink->AddActivityNode(Req); });
    late.join();
    QApplication::processEvents();
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(QtActivitySinkTest, SinkOutlivesTheWidgetsSafely)
{
    // The sink is shut down before the widgets are deleted, so later steps reach neither.
    sink->Shutdown();
    delete tree;
    delete users;
    tree = users = nullptr;
    // The thread holds its own shared_ptr copy, so the sink stays alive for all four calls.
    std::thread session([keep = sink] {
        keep->AddActivityNode(Req);
        keep->ShowUserTraffic(Req);
        keep->RemoveActivityNode(Req);
        keep->PostError("late");
    });
    session.join();
    QApplication::processEvents();
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(QtActivitySinkTest, ErrorsArePostedWithoutWaiting)
{
    // PostError only queues the message: the listener returns though no events run.
    std::thread listener([&] { sink->PostError("Error in bind - Unknown Error"); });
    listener.join(); // returned without the event loop running
    EXPECT_TRUE(errors.isEmpty());
    ASSERT_TRUE(WaitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors, QStringList({"Error in bind - Unknown Error"}));
}

TEST_F(QtActivitySinkTest, StepsOnTheGuiThreadRunDirectly)
{
    // On the GUI thread the step runs at once, with no event processing.
    sink->AddActivityNode(Req);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 1);
}

} // namespace
