#include "monitor/core/ProjectFile.h"
#include "tests/monitor/core/MonitorTestSupport.h"

#include <QDateTime>
#include <QTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <thread>

using namespace zelto::monitor;
using namespace monitortest;
using testsupport::ConnectLoopback;
using testsupport::FreePortFor;
using testsupport::LocalPort;
using testsupport::WaitUntil;
using zelto::SocketErrorLine;
using zelto::TcpPortOf;

TEST(MonitorEngine, EachAttemptLandsInItsOwnRowWithTheRealRemotePort)
{
    LocaleScope locale("de_DE");
    Harness h;
    const std::vector<uint16_t> ports = h.Watch({"127.0.0.1", "127.0.0.1", "127.0.0.1"});
    ASSERT_EQ(ports.size(), 3u);

    // Out of list order on purpose.
    const std::size_t order[] = {2, 0, 1};
    int clients[3];
    const QDateTime before = QDateTime::currentDateTime();
    for (int i = 0; i < 3; ++i) {
        clients[i] = ConnectLoopback(ports[order[i]]);
        ASSERT_GE(clients[i], 0);
        ASSERT_TRUE(h.WaitRecorded(i + 1));
    }
    const QDateTime after = QDateTime::currentDateTime();
    for (int i = 0; i < 3; ++i) {
        const PortWatch &watch = h.ports[order[i]];
        const uint16_t remote = LocalPort(clients[i]);
        EXPECT_EQ(watch.RemoteAddress, "127.0.0.1");
        EXPECT_EQ(watch.RemotePort, remote);
        ASSERT_EQ(watch.Log.size(), 1u);
        // "yyyy-MM-dd;HH:mm:ss;127.0.0.1;<port>;" in the file whatever the
        // locale, stamped while the test ran; the row shows it the
        // locale's way.
        const std::string line = Line(watch.Log, 0);
        const QStringList fields = QString::fromStdString(line).split(u';');
        ASSERT_EQ(fields.size(), 5) << line;
        EXPECT_TRUE(testsupport::ShowsTimeBetween(fields[0] + " " + fields[1], before, after,
                                                  "yyyy-MM-dd HH:mm:ss"))
            << line;
        EXPECT_TRUE(EndsWith(line, LogTail(remote))) << line;
        EXPECT_EQ(RowTexts(watch)[ColumnFromPort], std::to_string(remote));
        EXPECT_TRUE(testsupport::ShowsTimeBetween(
            QString::fromStdString(RowTexts(watch)[ColumnLastConnect]), before, after,
            "dd.MM.yy HH:mm:ss"));
        ::close(clients[i]);
    }
}

// A row on ::1 takes IPv6 attempts and leaves the port's IPv4 side to a row
// of its own; "Any address" takes both families. Peers are recorded in
// canonical form, an IPv4 peer of the dual-stack socket as its IPv4 address,
// and the logs come back from the project file as they were.
TEST(MonitorEngine, IPv6RowsAndAnyAddressRecordPeersOfBothFamilies)
{
    Harness h;
    const std::vector<uint16_t> started =
        h.Watch({"Any address", "Any address"}, [&](const std::vector<uint16_t> &ports) {
            h.ports.Add(ports[0], "::1");
            h.ports.Add(ports[0], "127.0.0.1");
            h.ports.Add(ports[1], "Any address");
        });
    ASSERT_EQ(started.size(), 2u);
    const uint16_t shared = started[0], any = started[1];
    for (std::size_t row = 0; row < 3; ++row)
        EXPECT_EQ(ListenStateText(h.ports[row]), ListeningText) << row;

    struct Attempt
    {
        const char *to;
        uint16_t port;
        std::size_t row;
        const char *recorded;
    };
    const Attempt attempts[] = {
        {"::1", shared, 0, "::1"},
        {"127.0.0.1", shared, 1, "127.0.0.1"},
        {"::1", any, 2, "::1"},
        {"127.0.0.1", any, 2, "127.0.0.1"},
    };
    std::vector<int> clients;
    for (const Attempt &a : attempts) {
        SCOPED_TRACE(std::string(a.to) + " " + std::to_string(a.port));
        const std::size_t before = h.ports[a.row].Log.size();
        clients.push_back(testsupport::ConnectAddress(a.to, a.port));
        ASSERT_GE(clients.back(), 0);
        ASSERT_TRUE(h.WaitRecorded(int(clients.size())));
        const PortWatch &watch = h.ports[a.row];
        ASSERT_EQ(watch.Log.size(), before + 1);
        const std::string tail =
            ";" + std::string(a.recorded) + ";" + std::to_string(LocalPort(clients.back())) + ";";
        EXPECT_TRUE(EndsWith(Line(watch.Log, before), tail)) << Line(watch.Log, before);
        EXPECT_EQ(RowTexts(watch)[ColumnFromIP], a.recorded);
    }

    QTemporaryDir dir;
    const std::string path = dir.filePath("six.zids").toStdString();
    ASSERT_TRUE(SaveProject(h.ports, path).Ok);
    PortWatchList read;
    ASSERT_TRUE(LoadProject(read, path).Ok);
    ASSERT_EQ(read.size(), 3u);
    for (std::size_t row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(read[row].LocalAddress, h.ports[row].LocalAddress);
        EXPECT_EQ(RowTexts(read[row]), RowTexts(h.ports[row]));
        ASSERT_EQ(read[row].Log.size(), h.ports[row].Log.size());
        for (std::size_t i = 0; i < read[row].Log.size(); ++i)
            EXPECT_EQ(Line(read[row].Log, i), Line(h.ports[row].Log, i));
    }
    for (int client : clients)
        ::close(client);
}

// "::" is what it says in IPv6: every IPv6 address, and IPv6 only, as
// "0.0.0.0" is every IPv4 address; "Any address" is the row for both. So
// the two wildcards share a port, each family's attempts in a row of its own.
TEST(MonitorEngine, EachFamilysWildcardTakesThatFamilyOnly)
{
    Harness h;
    const uint16_t port = FreePortFor("Any address");
    h.ports.Add(port, "0.0.0.0");
    h.ports.Add(port, "::");
    ASSERT_EQ(h.monitor.Start().Result, StartResult::Started);
    const std::pair<const char *, std::size_t> attempts[] = {{"127.0.0.1", 0}, {"::1", 1}};
    std::vector<int> clients;
    for (const auto &[to, row] : attempts) {
        SCOPED_TRACE(to);
        clients.push_back(testsupport::ConnectAddress(to, port));
        ASSERT_GE(clients.back(), 0);
        ASSERT_TRUE(h.WaitRecorded(int(clients.size())));
        ASSERT_EQ(h.ports[row].Log.size(), 1u);
        EXPECT_TRUE(EndsWith(Line(h.ports[row].Log, 0),
                             ";" + std::string(to) + ";" +
                                 std::to_string(LocalPort(clients.back())) + ";"));
    }
    for (int client : clients)
        ::close(client);
}

TEST(MonitorEngine, TwoAttemptsOnOnePortAreLoggedInOrder)
{
    Harness h;
    const uint16_t port = h.WatchOne("Any address");
    ASSERT_NE(port, 0);
    const int first = ConnectLoopback(port);
    ASSERT_TRUE(h.WaitRecorded(1));
    const int second = ConnectLoopback(port);
    ASSERT_TRUE(h.WaitRecorded(2));
    const PortWatch &watch = h.ports[0];
    ASSERT_EQ(watch.Log.size(), 2u);
    EXPECT_TRUE(EndsWith(Line(watch.Log, 0), LogTail(LocalPort(first))));
    EXPECT_TRUE(EndsWith(Line(watch.Log, 1), LogTail(LocalPort(second))));
    EXPECT_EQ(watch.RemotePort, LocalPort(second));
    ::close(first);
    ::close(second);
}

TEST(MonitorEngine, ATakenPortInTheMiddleLeavesEveryOtherRowListening)
{
    // The port is taken by a row before it in the list, or by another program.
    struct Case
    {
        const char *first;
        const char *taken;
        bool byAnotherProgram;
    };
    // Every address takes the port on both families, so it clashes with a
    // row on one address of either; one IPv6 address with the same.
    for (const Case c :
         {Case{"127.0.0.1", "127.0.0.1", false}, Case{"Any address", "127.0.0.1", false},
          Case{"127.0.0.1", "127.0.0.1", true}, Case{"Any address", "::1", false},
          Case{"::1", "Any address", false}, Case{"::1", "::1", false},
          Case{"127.0.0.1", "Any address", true}}) {
        SCOPED_TRACE(c.first + std::string(" / ") + c.taken);
        Harness h;
        const testsupport::ClosedPort laterPort;
        const int other = c.byAnotherProgram ? testsupport::ListenLoopback() : -1;
        // Nothing but the clash the case makes takes these ports.
        const uint16_t a = FreePortFor("127.0.0.1"), later = laterPort.Port();
        const uint16_t b = c.byAnotherProgram ? LocalPort(other) : FreePortFor("Any address");
        h.ports.Add(a, "127.0.0.1");
        h.ports.Add(c.byAnotherProgram ? FreePortFor(c.first) : b, c.first);
        h.ports.Add(b, c.taken);
        h.ports.Add(later, "127.0.0.1");
        const StartOutcome outcome = h.monitor.Start();
        EXPECT_EQ(outcome.Result, StartResult::CantCreateServer);
        const std::string reason = SocketErrorLine(EADDRINUSE, b);
        ASSERT_EQ(outcome.Failed.size(), 1u);
        EXPECT_EQ(outcome.Failed[0].Row, 2u);
        EXPECT_EQ(outcome.Failed[0].Reason, reason);
        EXPECT_EQ(StartFailureText(outcome),
                  "Can't create server\nRow 3, " + std::string(c.taken) + ": " + reason);
        EXPECT_TRUE(h.monitor.IsMonitoring());
        EXPECT_EQ(h.monitor.ListeningCount(), 3u);
        for (std::size_t row : {0u, 1u, 3u}) {
            EXPECT_TRUE(h.ports[row].Socket.valid()) << row;
            EXPECT_EQ(ListenStateText(h.ports[row]), ListeningText) << row;
        }
        EXPECT_FALSE(h.ports[2].Socket.valid());
        EXPECT_EQ(ListenStateText(h.ports[2]), reason);
        // The row after the failed one listens and records.
        const int client = ConnectLoopback(later);
        ASSERT_GE(client, 0);
        EXPECT_TRUE(h.WaitRecorded(1));
        EXPECT_EQ(h.ports[3].Log.size(), 1u);
        EXPECT_EQ(h.monitor.AttemptsSinceStart(), 1u);
        ::close(client);
        // Stop forgets the failure; a later Start with the port free listens there.
        h.monitor.Stop();
        EXPECT_EQ(ListenStateText(h.ports[2]), "");
        EXPECT_FALSE(h.monitor.IsMonitoring());
        if (other >= 0)
            ::close(other);
    }
}

TEST(MonitorEngine, RowsThatAllFailLeaveMonitoringOff)
{
    Harness h;
    const int other = testsupport::ListenLoopback();
    h.ports.Add(LocalPort(other), "127.0.0.1");
    EXPECT_EQ(h.monitor.Start().Result, StartResult::CantCreateServer);
    EXPECT_FALSE(h.monitor.IsMonitoring());
    EXPECT_EQ(ListenStateText(h.ports[0]), SocketErrorLine(EADDRINUSE, LocalPort(other)));
    ::close(other);
}

TEST(MonitorEngine, AttemptsResetAtOnceAreEachLogged)
{
    // The peer connects and resets before the monitor accepts: the address
    // comes from accept, not from asking the dead connection.
    constexpr int Attempts = 1000;
    Harness h;
    const uint16_t port = h.WatchOne("127.0.0.1");
    ASSERT_NE(port, 0);
    std::multiset<std::string> sent;
    for (int i = 0; i < Attempts; ++i) {
        const int client = ConnectLoopback(port);
        ASSERT_GE(client, 0) << i;
        sent.insert(LogTail(LocalPort(client)));
        const linger reset{1, 0};
        ASSERT_EQ(::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
        ::close(client);
    }
    EXPECT_TRUE(h.WaitRecorded(Attempts));
    const ConnectionLog &log = h.ports[0].Log;
    ASSERT_EQ(log.size(), std::size_t(Attempts));
    std::multiset<std::string> logged;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const std::string line = Line(log, i);
        logged.insert(line.substr(line.find(";127.0.0.1;")));
    }
    EXPECT_EQ(logged, sent);
    EXPECT_EQ(h.monitor.AttemptsSinceStart(), uint64_t(Attempts));
    // Every reset connection is let go again.
    EXPECT_TRUE(WaitUntil([&] { return h.engine.AcceptedCount() == 0; }));
}

TEST(MonitorEngine, RowsWithABadAddressOrPortListenNowhereAndSayWhy)
{
    // No name server is asked: names other than localhost do not resolve.
    SetNameLookupForTesting([](const std::string &name) -> std::optional<zelto::IpAddress> {
        if (name != "localhost")
            return std::nullopt;
        return zelto::ParseIpAddress("127.0.0.1");
    });
    struct Case
    {
        const char *address;
        int32_t port; // 1 stands for a free port
        const char *reason;
    };
    const Case cases[] = {
        {"127.0.0.300", 1, "Unknown address 127.0.0.300"},
        {"no.such.name", 1, "Unknown address no.such.name"},
        {"fe80::1%no-such-adapter", 1, "Unknown address fe80::1%no-such-adapter"},
        // An IPv6 address this machine does not have (documentation range).
        {"2001:db8::5", 1, "Cannot assign requested address"},
        {"", 1, "No address"},
        {"127.0.0.1", 0, "Not a port from 1 to 65535"},
        {"127.0.0.1", 70000, "Not a port from 1 to 65535"},
        {"127.0.0.1", -1, "Not a port from 1 to 65535"},
        {"Any address", 65536 + 1, "Not a port from 1 to 65535"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.address) + " " + std::to_string(c.port));
        Harness h;
        const testsupport::ClosedPort good, bad;
        const int32_t port = c.port == 1 ? bad.Port() : c.port;
        // Where the old code would have listened (the low 16 bits): closed
        // before and after, when that is a real port.
        const uint16_t wrongPort = c.port == 1 ? bad.Port() : TcpPortOf(c.port);
        const bool checkWrongPort = wrongPort != 0 && ConnectLoopback(wrongPort) == -1;
        h.ports.Add(good.Port(), "localhost");
        h.ports.Add(port, c.address);
        const StartOutcome outcome = h.monitor.Start();
        const std::string reason = c.reason + std::string(" (port ") + std::to_string(port) + ")";
        EXPECT_EQ(outcome.Result, StartResult::CantCreateServer);
        ASSERT_EQ(outcome.Failed.size(), 1u);
        EXPECT_EQ(outcome.Failed[0].Row, 1u);
        EXPECT_EQ(outcome.Failed[0].Reason, reason);
        EXPECT_FALSE(h.ports[1].Socket.valid());
        EXPECT_EQ(ListenStateText(h.ports[1]), reason);
        // The row shows the port it holds, not one it might have listened on.
        EXPECT_EQ(RowTexts(h.ports[1])[ColumnPort], std::to_string(port));
        EXPECT_EQ(h.engine.ListenerCount(), 1u);
        EXPECT_TRUE(h.ports[0].Socket.valid());
        if (checkWrongPort) {
            const int client = ConnectLoopback(wrongPort);
            EXPECT_EQ(client, -1) << wrongPort;
            if (client >= 0)
                ::close(client);
        }
        // The engine refuses such rows itself too.
        int error = 0;
        EXPECT_FALSE(h.engine.Listen(c.address, port, &error).valid());
        EXPECT_EQ(error, c.port == 1 ? EADDRNOTAVAIL : EINVAL);
    }
    SetNameLookupForTesting({});
}

TEST(MonitorEngine, StopClosesListenersButKeepsAcceptedConnections)
{
    Harness h;
    const uint16_t port = h.WatchOne("127.0.0.1");
    ASSERT_NE(port, 0);
    const int client = ConnectLoopback(port);
    const int barrier = ConnectLoopback(port);
    ASSERT_TRUE(h.WaitRecorded(2));
    h.monitor.Stop();
    EXPECT_FALSE(h.ports[0].Socket.valid());
    EXPECT_EQ(h.engine.ListenerCount(), 0u);
    EXPECT_EQ(ConnectLoopback(port), -1);
    // Once the engine has seen the barrier's close, it has handled whatever
    // came before it.
    ::close(barrier);
    ASSERT_TRUE(WaitUntil([&] { return h.engine.AcceptedCount() == 1; }));
    EXPECT_EQ(h.recorded.load(), 2);
    ::close(client);
    EXPECT_TRUE(WaitUntil([&] { return h.engine.AcceptedCount() == 0; }));
}

TEST(MonitorEngine, AttemptQueuedBeforeStopRecordsNothing)
{
    Harness h;
    const uint16_t port = h.WatchOne("127.0.0.1");
    ASSERT_NE(port, 0);
    const int barrier = ConnectLoopback(port);
    ASSERT_TRUE(h.WaitRecorded(1));
    const int client = ConnectLoopback(port); // waits in the backlog, unhandled
    ASSERT_GE(client, 0);
    h.monitor.Stop();
    ::close(barrier);
    ASSERT_TRUE(WaitUntil([&] { return h.engine.AcceptedCount() == 0; }));
    EXPECT_EQ(h.recorded.load(), 1);
    EXPECT_EQ(h.ports[0].Log.size(), 1u);
    ::close(client);
}

TEST(MonitorEngine, StartWhileMonitoringReopensEverySocket)
{
    Harness h;
    // The second row's address is looked up by name.
    ASSERT_EQ(h.Watch({"127.0.0.1", "localhost"}).size(), 2u);
    const int fdsAfterFirst = CountOpenFds();
    ASSERT_EQ(h.monitor.Start().Result, StartResult::Started);
    EXPECT_EQ(h.engine.ListenerCount(), 2u);
    EXPECT_EQ(CountOpenFds(), fdsAfterFirst);
    const int client = ConnectLoopback(uint16_t(h.ports[1].LocalPort));
    ASSERT_TRUE(h.WaitRecorded(1));
    EXPECT_EQ(h.ports[1].Log.size(), 1u);
    ::close(client);
}

TEST(MonitorEngine, RemovedRowStopsListening)
{
    Harness h;
    const uint16_t port = h.WatchOne("127.0.0.1");
    ASSERT_NE(port, 0);
    h.ports.Remove(0);
    EXPECT_EQ(h.engine.ListenerCount(), 0u);
    EXPECT_EQ(ConnectLoopback(port), -1);
}

TEST(MonitorEngine, EmptyListStartsNothing)
{
    Harness h;
    EXPECT_EQ(h.monitor.Start().Result, StartResult::Started);
    EXPECT_EQ(h.engine.ListenerCount(), 0u);
}

TEST(MonitorEngine, PeerThatSendsDataCostsNothingAndItsCloseIsSeen)
{
    const int fdsBefore = CountOpenFds();
    {
        Harness h;
        // The session bus connection notices open once per process is no
        // descriptor of the engine's.
        h.monitor.Alerts().Notices().SetEnabled(false);
        const uint16_t port = h.WatchOne("127.0.0.1");
        ASSERT_NE(port, 0);
        const int client = ConnectLoopback(port);
        ASSERT_TRUE(h.WaitRecorded(1));
        const uint64_t events = h.engine.DispatchedEvents();
        ASSERT_TRUE(testsupport::SendText(client, std::string(10000, 'x')));
        // Unread data wakes nobody: by the time a later attempt is recorded,
        // that attempt is the one event since.
        const int barrier = ConnectLoopback(port);
        ASSERT_TRUE(h.WaitRecorded(2));
        EXPECT_EQ(h.engine.DispatchedEvents(), events + 1);
        ::close(barrier);
        ASSERT_TRUE(WaitUntil([&] { return h.engine.AcceptedCount() == 1; }));
        // Nothing is ever sent back.
        char byte;
        EXPECT_EQ(::recv(client, &byte, 1, MSG_DONTWAIT), -1);
        ::close(client);
        EXPECT_TRUE(WaitUntil([&] { return h.engine.AcceptedCount() == 0; }));
        h.monitor.Stop();
        EXPECT_EQ(h.ports[0].Log.size(), 2u);
    }
    EXPECT_EQ(CountOpenFds(), fdsBefore);
}

TEST(MonitorEngine, FloodOfAttemptsIsRecordedAndTheLoopStaysResponsive)
{
    constexpr int Attempts = 3000;
    constexpr int Window = 256; // attempts in flight at once, well inside the accept queue
    Harness h;
    h.monitor.Alerts().Notices().SetEnabled(false); // its bus is not the engine's
    const uint16_t port = h.WatchOne("127.0.0.1");
    ASSERT_NE(port, 0);
    const int fdsBefore = CountOpenFds();

    std::atomic<int> connected{0};
    std::atomic<bool> failed{false};
    std::thread client([&] {
        for (int i = 0; i < Attempts && !failed; ++i) {
            while (connected.load() - h.recorded.load() >= Window && !failed)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            const int fd = ConnectLoopback(port);
            if (fd < 0) {
                failed = true;
                break;
            }
            ++connected;
            ::close(fd);
        }
    });
    // Ticks that came while the flood was being recorded: the engine's
    // events and the rest of the event loop take turns.
    int ticksAmidFlood = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        const int recorded = h.recorded.load();
        ticksAmidFlood += recorded > 0 && recorded < Attempts;
    });
    ticker.start();
    const bool allRecorded = h.WaitRecorded(Attempts, 60000);
    failed = !allRecorded || failed.load();
    client.join();
    ticker.stop();

    EXPECT_TRUE(allRecorded);
    EXPECT_EQ(h.recorded.load(), Attempts);
    EXPECT_EQ(h.ports[0].Log.size(), std::size_t(Attempts));
    EXPECT_GE(ticksAmidFlood, 3);
    // Every accepted connection is closed again once its peer has gone.
    EXPECT_TRUE(WaitUntil([&] { return h.engine.AcceptedCount() == 0; }));
    EXPECT_TRUE(WaitUntil([&] { return CountOpenFds() <= fdsBefore; }));
}

TEST(MonitorEngine, AttemptsAreRecordedWhenNoDescriptorIsLeft)
{
    Harness h;
    const uint16_t port = h.WatchOne("127.0.0.1");
    ASSERT_NE(port, 0);
    // One ordinary attempt first: the sanitizer runtimes look things up on
    // first use and need a descriptor for that.
    const int warmUp = ConnectLoopback(port);
    ASSERT_TRUE(h.WaitRecorded(1));
    ::close(warmUp);
    ASSERT_TRUE(WaitUntil([&] { return h.engine.AcceptedCount() == 0; }));

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = rlim_t(CountOpenFds() + 64);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // Take every descriptor that is left.
    std::vector<int> fillers;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        fillers.push_back(fd);
    ASSERT_FALSE(fillers.empty());

    constexpr int Attempts = 40;
    int recordedOk = 0;
    for (int i = 0; i < Attempts; ++i) {
        // One free slot for the client; none is left for the accept.
        ::close(fillers.back());
        fillers.pop_back();
        const int client = ConnectLoopback(port);
        ASSERT_GE(client, 0);
        const uint16_t remote = LocalPort(client);
        if (h.WaitRecorded(i + 2, 5000) &&
            EndsWith(Line(h.ports[0].Log, h.ports[0].Log.size() - 1), LogTail(remote)))
            ++recordedOk;
        // That connection was closed at once: the client reads its end.
        char byte;
        timeval tv{2, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        EXPECT_EQ(::recv(client, &byte, 1, 0), 0);
        ::close(client);
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        fillers.push_back(fd);
    }
    const uint64_t events = h.engine.DispatchedEvents();
    for (int fd : fillers)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_EQ(recordedOk, Attempts);
    EXPECT_EQ(h.ports[0].Log.size(), std::size_t(Attempts + 1));
    EXPECT_EQ(h.engine.AcceptedCount(), 0u);
    // Monitoring goes on normally once descriptors are free again, and no
    // event kept coming back meanwhile for a connection that could not be
    // held: this attempt is the one event since.
    const int client = ConnectLoopback(port);
    EXPECT_TRUE(h.WaitRecorded(Attempts + 2));
    EXPECT_EQ(h.engine.DispatchedEvents(), events + 1);
    ::close(client);
}

TEST(MonitorEngine, WithoutAnEventQueueStartSaysWhyAndOpensNothing)
{
    // The sanitizer build's first check of each class's dynamic type needs
    // descriptors of its own; a harness made while they are still there
    // leaves those checks answered.
    std::optional<Harness> h;
    h.emplace();
    h.reset();
    {
        // No descriptor left for the engine's epoll instance.
        testsupport::DescriptorLimit limit(rlim_t(CountOpenFds() + 16));
        ASSERT_TRUE(limit.Ok());
        std::vector<int> fillers;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            fillers.push_back(fd);
        h.emplace();
        for (int fd : fillers)
            ::close(fd);
    }
    EXPECT_FALSE(h->engine.IsReady());
    const testsupport::ClosedPort closed;
    const uint16_t port = closed.Port();
    h->ports.Add(port, "127.0.0.1");
    const StartOutcome outcome = h->monitor.Start();
    EXPECT_EQ(outcome.Result, StartResult::SetUpError);
    EXPECT_EQ(outcome.Error, EMFILE);
    EXPECT_EQ(StartFailureText(outcome), "Can't set up socket monitoring\nToo many open files");
    EXPECT_FALSE(h->ports[0].Socket.valid());
    EXPECT_EQ(ConnectLoopback(port), -1);
}

TEST(MonitorEngine, RaisesTheDescriptorLimitToTheHardLimit)
{
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    const uint64_t soft = RaiseDescriptorLimit();
    rlimit after{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(soft, uint64_t(after.rlim_cur));
    EXPECT_EQ(after.rlim_cur, after.rlim_max);
}

TEST(MonitorEngine, ListenAddresses)
{
    struct Case
    {
        const char *text;
        const char *address; // nullptr: every address; "" : none at all
        bool scoped = false;
    };
    const Case cases[] = {
        {"Any address", nullptr},
        {"127.0.0.1", "127.0.0.1"},
        // Older projects may hold leading zeros: read as decimal, as before.
        {"127.000.000.010", "127.0.0.10"},
        // localhost comes from the hosts file: no name server is asked.
        {"localhost", "127.0.0.1"},
        {"::1", "::1"},
        {"2001:0DB8:0:0::5", "2001:db8::5"},
        {"::ffff:127.0.0.2", "127.0.0.2"},
        {"fe80::1%1", "fe80::1", true},
        {"fe80::1%lo", "fe80::1", true},
        // Neither an address nor a name that resolves: never "every address".
        {"", ""},
        {"any address", ""},
        {"fe80::1%", ""},
        {"127.0.0.1%lo", ""},
        {"fe80::1%no-such-adapter", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto endpoint = ListenAddressFor(c.text);
        if (c.address != nullptr && *c.address == '\0') {
            EXPECT_FALSE(endpoint.has_value());
            continue;
        }
        ASSERT_TRUE(endpoint.has_value());
        if (c.address == nullptr) {
            EXPECT_FALSE(endpoint->Address.has_value());
            continue;
        }
        ASSERT_TRUE(endpoint->Address.has_value());
        EXPECT_EQ(zelto::IpAddressText(*endpoint->Address), c.address);
        EXPECT_EQ(endpoint->ScopeId != 0, c.scoped);
    }
}

TEST(MonitorEngine, TypedAddressesAreTakenInCanonicalForm)
{
    const std::pair<const char *, const char *> cases[] = {
        {"192.168.1.20", "192.168.1.20"},
        {"2001:0db8:0000::0005", "2001:db8::5"},
        {"::FFFF:192.0.2.7", "192.0.2.7"},
        {"FE80::1%eth0", "fe80::1%eth0"},
        {"::1%lo", "::1"}, // only a link-local address needs its adapter
        {"localhost", nullptr},
        {"010.1.2.3", nullptr},
        {"192.168.1.0/24", nullptr},
        {"[::1]", nullptr},
        {"::1%", nullptr},
        {"192.0.2.7%eth0", nullptr},
        {" ::1", nullptr},
    };
    for (const auto &[typed, taken] : cases) {
        SCOPED_TRACE(typed);
        const auto result = TypedListenAddress(typed);
        if (taken == nullptr)
            EXPECT_FALSE(result.has_value()) << *result;
        else
            EXPECT_EQ(result.value_or("(refused)"), taken);
    }
}
