// Port monitor on loopback, headless: the engine and the event handling of the
// program on a GUI thread with its event loop, one watched port on 127.0.0.1.
//   monitor_bench [attempts (10000)] [talkers (1000)] [seconds (5)] [system log (1)]
// With system log 1, every attempt's system log line goes to a stand-in log
// daemon (a datagram socket in a temporary folder, drained by a thread of
// its own), never to the machine's log; 0 turns the lines off.
// 1. A burst of connection attempts (connect, then close at once, from a
//    second thread): the time until every attempt is in the port's log, and
//    how many are missing after a grace period.
// 2. Talkers: connections that stay open and keep sending; the CPU time the
//    GUI thread spends meanwhile (the monitor never reads them).

#include "monitor/core/PortMonitor.h"
#include "tests/support/PortSupport.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

using namespace zelto::monitor;
using Clock = std::chrono::steady_clock;

namespace {

double ThreadCpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Non-blocking connects, a window in flight; returns the connected sockets
// (closed at once when `keep` is false). Attempts that fail are retried, so
// every one of `count` reaches the listener once.
std::vector<int> Connect(uint16_t port, int count, bool keep)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<int> kept;
    std::vector<pollfd> pending;
    int done = 0, started = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (done < count && Clock::now() < deadline) {
        while (started < count && pending.size() < 64) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0)
                break;
            ++started;
            ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
            pending.push_back({fd, POLLOUT, 0});
        }
        ::poll(pending.data(), pending.size(), 100);
        for (std::size_t i = 0; i < pending.size();) {
            if (!pending[i].revents) {
                ++i;
                continue;
            }
            int error = 0;
            socklen_t len = sizeof error;
            ::getsockopt(pending[i].fd, SOL_SOCKET, SO_ERROR, &error, &len);
            if (error == 0) {
                ++done;
                keep ? kept.push_back(pending[i].fd) : void(::close(pending[i].fd));
            } else {
                ::close(pending[i].fd);
                --started; // try this one again
            }
            pending[i] = pending.back();
            pending.pop_back();
        }
    }
    for (const pollfd &p : pending)
        ::close(p.fd);
    return kept;
}

} // namespace

int main(int argc, char **argv)
{
    const int attempts = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int talkers = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 5;

    const bool systemLog = argc > 4 ? std::atoi(argv[4]) != 0 : true;
    QCoreApplication app(argc, argv);
    RaiseDescriptorLimit();

    PortMonitor monitor;
    // The stand-in log daemon: reads and counts every line, as journald would.
    QTemporaryDir logDir;
    const std::string logPath = logDir.filePath("log").toStdString();
    const int logSink = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un logAddress{};
    logAddress.sun_family = AF_UNIX;
    std::strncpy(logAddress.sun_path, logPath.c_str(), sizeof logAddress.sun_path - 1);
    if (::bind(logSink, reinterpret_cast<sockaddr *>(&logAddress), sizeof logAddress) != 0) {
        std::fprintf(stderr, "cannot bind the stand-in log daemon at %s\n", logPath.c_str());
        return 1;
    }
    std::atomic<long> logLines{0};
    std::thread logDaemon([&] {
        char line[2048];
        while (::recv(logSink, line, sizeof line, 0) >= 0)
            ++logLines;
    });
    logDaemon.detach();
    monitor.Alerts().Log().SetSocketPath(logPath);
    monitor.Alerts().SetSystemLogEnabled(systemLog);
    PortWatchList &ports = monitor.Ports();
    MonitorEngine &engine = monitor.Engine();
    const uint16_t port = testsupport::FreePortFor("127.0.0.1");
    ports.Add(port, "127.0.0.1");
    if (monitor.Start().Result != StartResult::Started) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    const auto logged = [&] { return ports[0].Log.size(); };
    // Runs the event loop (sleeping while there is nothing to do) until
    // done() holds, looking every 10 ms, or the time is up.
    const auto runUntil = [&](auto done, std::chrono::seconds limit) {
        const auto end = Clock::now() + limit;
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (done() || Clock::now() >= end)
                loop.quit();
        });
        check.start(10);
        loop.exec();
    };

    // 1. Burst.
    const auto start = Clock::now();
    std::thread burst([&] { Connect(port, attempts, false); });
    runUntil([&] { return logged() >= std::size_t(attempts); }, std::chrono::seconds(60));
    const double burstSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    burst.join();
    runUntil([] { return false; }, std::chrono::seconds(1));
    const long lost = long(attempts) - long(logged());
    // The burst's connections are closed by their peers: let them go.
    runUntil([&] { return engine.AcceptedCount() == 0; }, std::chrono::seconds(30));

    // 2. Talkers.
    std::atomic<bool> talking{true};
    std::atomic<bool> connected{false};
    std::thread talk([&] {
        std::vector<int> fds = Connect(port, talkers, true);
        connected = true;
        const char data[64] = {};
        while (talking) {
            for (int fd : fds)
                ::send(fd, data, sizeof data, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (int fd : fds)
            ::close(fd);
    });
    runUntil([&] { return connected && engine.AcceptedCount() >= std::size_t(talkers); },
             std::chrono::seconds(60));
    const std::size_t accepted = engine.AcceptedCount();
    const uint64_t eventsBefore = engine.DispatchedEvents();
    const double cpuBefore = ThreadCpuSeconds();
    runUntil([] { return false; }, std::chrono::seconds(seconds));
    const double cpu = ThreadCpuSeconds() - cpuBefore;
    const uint64_t events = engine.DispatchedEvents() - eventsBefore;
    talking = false;
    talk.join();

    std::printf("burst of %d attempts: %.2f s to record, %ld lost\n", attempts, burstSeconds, lost);
    if (systemLog)
        std::printf("system log lines to a stand-in log daemon: %ld received\n", logLines.load());
    else
        std::printf("system log lines off\n");
    std::printf("%zu connections sending for %d s: GUI thread CPU %.3f s (%.1f%%), %llu events\n",
                accepted, seconds, cpu, 100.0 * cpu / seconds, (unsigned long long)events);
    std::fflush(stdout);
    std::_Exit(0);
}
