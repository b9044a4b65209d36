#include "monitor/core/AttemptAlerts.h"

#include "tests/monitor/core/MonitorTestSupport.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

using namespace zelto::monitor;
using namespace monitortest;
using testsupport::ConnectLoopback;
using testsupport::LocalPort;
using testsupport::WaitUntil;

namespace {

WallClockTime At(int year, int month, int day, int hour, int minute, int second, int ms = 0)
{
    return WallClockAt(QDate(year, month, day), QTime(hour, minute, second, ms));
}

} // namespace

TEST(SystemLog, DatagramHasTheFormTheLogDaemonReads)
{
    struct Case
    {
        WallClockTime Time;
        const char *Expected;
    } cases[] = {
        // The day is padded with a blank, the clock with zeros, and the
        // milliseconds are dropped, not rounded.
        {At(2026, 1, 5, 9, 3, 7, 999), "<37>Jan  5 09:03:07 ZeltoIDS[42]: text"},
        {At(2026, 12, 31, 23, 59, 59), "<37>Dec 31 23:59:59 ZeltoIDS[42]: text"},
        {At(2024, 2, 29, 0, 0, 0), "<37>Feb 29 00:00:00 ZeltoIDS[42]: text"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SystemLogDatagram(AuthNotice, c.Time, "ZeltoIDS", 42, "text"), c.Expected);

    // English month names whatever the user's locale.
    LocaleScope locale("de_DE");
    EXPECT_EQ(SystemLogDatagram(AuthNotice, At(2026, 5, 1, 12, 0, 0), "ZeltoIDS", 7, "x"),
              "<37>May  1 12:00:00 ZeltoIDS[7]: x");
}

TEST(SystemLog, EveryRecordedAttemptSendsOneLineInTheFixedForm)
{
    Harness h;
    ASSERT_TRUE(h.systemLog.Bound());
    const auto [exact, any] = h.WatchExactAndAny();
    ASSERT_NE(exact, 0);

    struct Made
    {
        std::size_t Row;
        int Client;
    };
    std::vector<Made> made;
    for (std::size_t row : {1u, 0u, 1u}) {
        made.push_back({row, ConnectLoopback(row == 0 ? exact : any)});
        ASSERT_GE(made.back().Client, 0);
        ASSERT_TRUE(h.WaitRecorded(int(made.size())));
    }

    // Sent before the row is reported, so every line is there by now.
    const std::vector<std::string> lines = h.systemLog.Take();
    ASSERT_EQ(lines.size(), made.size());
    const std::string tail = " ZeltoIDS[" + std::to_string(::getpid()) + "]: ";
    for (std::size_t i = 0; i < made.size(); ++i) {
        const std::string local = made[i].Row == 0 ? "127.0.0.1 port " + std::to_string(exact)
                                                   : "Any address port " + std::to_string(any);
        const std::string message = "Connection attempt from 127.0.0.1 port " +
                                    std::to_string(LocalPort(made[i].Client)) + " to " + local;
        EXPECT_EQ(lines[i].substr(0, 4), "<37>") << lines[i];
        EXPECT_TRUE(EndsWith(lines[i], tail + message)) << lines[i];
        // The last attempt on a row carries the time the row keeps for it.
        const bool lastOnRow = i == made.size() - 1 || made[i].Row == 0;
        if (lastOnRow) {
            EXPECT_EQ(lines[i], SystemLogDatagram(AuthNotice, *h.ports[made[i].Row].LastConnect,
                                                  "ZeltoIDS", ::getpid(), message));
        }
        ::close(made[i].Client);
    }
}

TEST(SystemLog, TurnedOffOrWithoutLogDaemonTheAttemptIsStillRecorded)
{
    struct Case
    {
        const char *Name;
        bool Enabled;
        bool DaemonThere;
    } cases[] = {
        {"turned off", false, true},
        {"no log daemon", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Harness h;
        h.monitor.Alerts().SetSystemLogEnabled(c.Enabled);
        if (!c.DaemonThere)
            h.monitor.Alerts().Log().SetSocketPath(h.systemLog.Path() + ".absent");
        const uint16_t port = h.WatchOne("127.0.0.1");
        ASSERT_NE(port, 0);
        const int client = ConnectLoopback(port);
        ASSERT_TRUE(h.WaitRecorded(1));
        EXPECT_EQ(h.ports[0].Log.size(), 1u);
        EXPECT_TRUE(h.systemLog.Take().empty());
        ::close(client);
    }
}

TEST(SystemLog, EachAlertChoiceIsKeptAcrossRunsOnItsOwn)
{
    for (const char *option : {SystemLogOption, DesktopNoticesOption}) {
        const char *other = option == SystemLogOption ? DesktopNoticesOption : SystemLogOption;
        EXPECT_TRUE(LoadAlertOption(option)) << option; // on when nothing is stored
        ASSERT_TRUE(SaveAlertOption(option, false));
        EXPECT_FALSE(LoadAlertOption(option)) << option;
        EXPECT_TRUE(LoadAlertOption(other)) << option;
        ASSERT_TRUE(SaveAlertOption(option, true));
        EXPECT_TRUE(LoadAlertOption(option)) << option;
    }
}

// A burst fills the log daemon's short queue at once; the lines that do not
// fit wait and follow in order as it reads, and none is lost.
TEST(SystemLog, ALogDaemonThatIsBehindGetsEveryLineInOrder)
{
    Harness h;
    ASSERT_TRUE(h.systemLog.Bound());
    const uint16_t port = h.WatchOne("127.0.0.1");
    ASSERT_NE(port, 0);
    // More than the kernel queues for a datagram socket nobody reads
    // (net.unix.max_dgram_qlen, 512 by default).
    const int attempts = 1500;
    std::vector<uint16_t> remotePorts;
    for (int i = 0; i < attempts; ++i) {
        const int client = ConnectLoopback(port);
        ASSERT_GE(client, 0);
        remotePorts.push_back(LocalPort(client));
        ::close(client);
    }
    // The daemon is behind: nothing is read until every attempt is recorded.
    ASSERT_TRUE(h.WaitRecorded(attempts, 30000));
    EXPECT_GT(h.monitor.Alerts().Log().PendingCount(), 0u);

    std::vector<std::string> lines;
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (std::string &line : h.systemLog.Take())
                lines.push_back(std::move(line));
            return lines.size() >= std::size_t(attempts);
        },
        30000));
    ASSERT_EQ(lines.size(), std::size_t(attempts));
    // In the order of the port's log.
    ASSERT_EQ(h.ports[0].Log.size(), std::size_t(attempts));
    for (int i = 0; i < attempts; ++i) {
        const std::string logged = ";" + std::to_string(remotePorts[std::size_t(i)]) + ";";
        ASSERT_NE(Line(h.ports[0].Log, std::size_t(i)).find(logged), std::string::npos) << i;
        ASSERT_TRUE(EndsWith(lines[std::size_t(i)],
                             "127.0.0.1 port " + std::to_string(remotePorts[std::size_t(i)]) +
                                 " to 127.0.0.1 port " + std::to_string(port)))
            << lines[std::size_t(i)];
    }
    EXPECT_EQ(h.monitor.Alerts().Log().PendingCount(), 0u);
    EXPECT_EQ(h.monitor.Alerts().Log().DroppedCount(), 0u);
}

// At the end of the program the lines still waiting for a log daemon that
// is behind are sent, as fast as it reads them, up to a deadline; what it
// has not taken by then is counted, never waited for longer.
TEST(SystemLog, LinesWaitingAtTheEndAreSentWithinTheDeadline)
{
    const int lines = 1500; // more than the daemon's queue holds
    const auto fill = [&](SystemLog &log) {
        for (int i = 0; i < lines; ++i)
            log.Notice("line " + std::to_string(i), WallClockNow());
    };
    {
        SystemLogCatcher daemon;
        ASSERT_TRUE(daemon.Bound());
        SystemLog log("ZeltoIDS", daemon.Path());
        fill(log);
        ASSERT_GT(log.PendingCount(), 0u);
        // The daemon reads once the program ends.
        std::vector<std::string> read;
        std::thread reader([&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (read.size() < std::size_t(lines) && std::chrono::steady_clock::now() < until) {
                for (std::string &line : daemon.Take())
                    read.push_back(std::move(line));
                std::this_thread::yield();
            }
        });
        const std::size_t unsent =
            log.SendWaiting(std::chrono::steady_clock::now() + std::chrono::seconds(30));
        reader.join();
        EXPECT_EQ(unsent, 0u);
        EXPECT_EQ(log.PendingCount(), 0u);
        ASSERT_EQ(read.size(), std::size_t(lines));
        for (int i = 0; i < lines; ++i)
            ASSERT_TRUE(EndsWith(read[std::size_t(i)], ": line " + std::to_string(i))) << i;
    }
    {
        // A daemon that reads nothing: the deadline ends the wait, and every
        // line is either in its queue or counted.
        SystemLogCatcher daemon;
        ASSERT_TRUE(daemon.Bound());
        SystemLog log("ZeltoIDS", daemon.Path());
        fill(log);
        const std::size_t waiting = log.PendingCount();
        ASSERT_GT(waiting, 0u);
        const std::size_t unsent =
            log.SendWaiting(std::chrono::steady_clock::now() + std::chrono::milliseconds(300));
        EXPECT_EQ(unsent, waiting);
        EXPECT_EQ(log.PendingCount(), 0u);
        EXPECT_EQ(log.DroppedCount(), unsent);
        EXPECT_EQ(daemon.Take().size() + unsent, std::size_t(lines));
    }
}
