// Handing steps to the GUI thread: every step runs there while its caller
// waits, a steady stream of steps never starves the event loop, and closing
// releases every caller.
#include "proxy/gui/GuiHandOver.h"

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace zelto::proxy;
using testsupport::WaitUntil;

namespace {

TEST(GuiHandOverTest, EveryStepRunsOnTheGuiThreadBeforeItsCallerGoesOn)
{
    QWidget window;
    GuiHandOver handOver(&window);
    constexpr int Callers = 4;
    constexpr int StepsEach = 2000;
    QThread *const gui = QThread::currentThread();
    int ran = 0; // touched by the GUI thread only
    std::atomic<int> offGui{0}, unseen{0}, refused{0}, finished{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < Callers; ++c)
        callers.emplace_back([&, c] {
            for (int i = 0; i < StepsEach; ++i) {
                bool stepRan = false;
                const auto step = [&] {
                    stepRan = true;
                    ++ran;
                    if (QThread::currentThread() != gui)
                        ++offGui;
                };
                // Half the callers watch, half sleep while they wait.
                const bool accepted = c % 2 ? handOver.RunWatching(step) : handOver.Run(step);
                if (!accepted)
                    ++refused;
                if (!stepRan)
                    ++unseen;
            }
            ++finished;
        });
    EXPECT_TRUE(WaitUntil([&] { return finished == Callers; }, 60000));
    for (std::thread &t : callers)
        t.join();
    EXPECT_EQ(ran, Callers * StepsEach);
    EXPECT_EQ(offGui, 0);
    EXPECT_EQ(unseen, 0);
    EXPECT_EQ(refused, 0);
    handOver.Close();
}

TEST(GuiHandOverTest, StreamsOfStepsLeaveTheEventLoopItsTurns)
{
    QWidget window;
    GuiHandOver handOver(&window);
    // Several sessions streaming at once, with steps slow enough that each
    // session has queued its next step before a batch ends: the queue never
    // runs dry.
    constexpr int Sessions = 3;
    std::atomic<bool> stop{false};
    std::atomic<int> steps{0}, stopped{0};
    std::vector<std::thread> sessions;
    for (int i = 0; i < Sessions; ++i)
        sessions.emplace_back([&] {
            while (!stop)
                handOver.RunWatching([&] {
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                    ++steps;
                });
            ++stopped;
        });
    ASSERT_TRUE(WaitUntil([&] { return steps > 100; }));

    // Timers, input and painting share the GUI thread with the streams.
    int timerRuns = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &window, [&] { ++timerRuns; });
    timer.start(1);
    EXPECT_TRUE(WaitUntil([&] { return timerRuns >= 20; }));

    stop = true;
    EXPECT_TRUE(WaitUntil([&] { return stopped == Sessions; }));
    for (std::thread &t : sessions)
        t.join();
    handOver.Close();
}

TEST(GuiHandOverTest, CloseReleasesWaitingCallersAndDropsTheirSteps)
{
    QWidget window;
    GuiHandOver handOver(&window);
    std::atomic<int> ran{0}, returnedFalse{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&, i] {
            const auto step = [&] { ++ran; };
            if (!(i % 2 ? handOver.RunWatching(step) : handOver.Run(step)))
                ++returnedFalse;
        });
    handOver.Post([&] { ++ran; });
    // The event loop does not run, so all of them stay queued.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    handOver.Close();
    for (std::thread &t : callers)
        t.join(); // would hang if a caller were left waiting
    EXPECT_EQ(returnedFalse, 4);

    std::thread late([&] { EXPECT_FALSE(handOver.Run([&] { ++ran; })); });
    late.join();
    EXPECT_FALSE(handOver.Run([&] { ++ran; })); // on the GUI thread too
    handOver.Post([&] { ++ran; });
    QApplication::processEvents();
    EXPECT_EQ(ran, 0);
}

} // namespace
