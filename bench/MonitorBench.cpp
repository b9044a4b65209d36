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

#include "bench/MonitorLoad.h"
#include "monitor/core/PortMonitor.h"
#include "tests/support/PortSupport.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
    bench::StandInLogDaemon logDaemon;
    if (!logDaemon.Bound()) {
        std::fprintf(stderr, "cannot bind the stand-in log daemon at %s\n",
                     logDaemon.Path().c_str());
        return 1;
    }
    monitor.Alerts().Log().SetSocketPath(logDaemon.Path());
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
    // 1. Burst.
    const auto start = Clock::now();
    std::thread burst([&] { bench::Connect(port, attempts, false); });
    bench::RunUntil([&] { return logged() >= std::size_t(attempts); }, std::chrono::seconds(60));
    const double burstSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    burst.join();
    bench::RunUntil([] { return false; }, std::chrono::seconds(1));
    const long lost = long(attempts) - long(logged());
    // The burst's connections are closed by their peers: let them go.
    bench::RunUntil([&] { return engine.AcceptedCount() == 0; }, std::chrono::seconds(30));

    // 2. Talkers.
    std::atomic<bool> talking{true};
    std::atomic<bool> connected{false};
    std::thread talk([&] {
        std::vector<int> fds = bench::Connect(port, talkers, true);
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
    bench::RunUntil([&] { return connected && engine.AcceptedCount() >= std::size_t(talkers); },
                    std::chrono::seconds(60));
    const std::size_t accepted = engine.AcceptedCount();
    const uint64_t eventsBefore = engine.DispatchedEvents();
    const double cpuBefore = ThreadCpuSeconds();
    bench::RunUntil([] { return false; }, std::chrono::seconds(seconds));
    const double cpu = ThreadCpuSeconds() - cpuBefore;
    const uint64_t events = engine.DispatchedEvents() - eventsBefore;
    talking = false;
    talk.join();

    std::printf("burst of %d attempts: %.2f s to record, %ld lost\n", attempts, burstSeconds, lost);
    if (systemLog)
        std::printf("system log lines to a stand-in log daemon: %ld received\n", logDaemon.Lines());
    else
        std::printf("system log lines off\n");
    std::printf("%zu connections sending for %d s: GUI thread CPU %.3f s (%.1f%%), %llu events\n",
                accepted, seconds, cpu, 100.0 * cpu / seconds, (unsigned long long)events);
    std::fflush(stdout);
    std::_Exit(0);
}
