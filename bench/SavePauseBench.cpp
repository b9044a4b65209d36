// How long a counted download stands still while the settings file is saved:
//   save_pause_bench [history-lines] [downloads] [MiB]
// One proxy (ProxyService, listening on 127.0.0.1) with one user for
// 127.0.0.1 whose traffic counts both ways and whose URL history holds
// `history-lines` (1,000,000) lines. Each round downloads `MiB` (256) from a
// loopback origin through it, one download after another, first while the
// service saves its settings file (the save begins once the first 16 MiB
// are in, and the downloads go on until it has ended), then twice for as
// long without a save: once while a thread of the process only spins (what
// the save takes of the two cores, without its locks), once with nothing
// else. The receiver notes the time of every recv; the figure is the longest
// gap between two of them within one download, during the stretch. Prints
// every round and the median of each three rounds (`downloads` rounds, 12).
#include "proxy/service/ProxyService.h"
#include "tests/proxy/engine/LoopbackServer.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace zelto;
using namespace zelto::proxy;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint64_t SaveAfterBytes = 16u << 20;

// Lines as the proxy records them, about a hundred bytes each, their dates
// interleaved as in a history merged from three machines.
void fillHistory(ProxyLists &lists, const UserPtr &user, long count)
{
    const QDateTime start = QDateTime::currentDateTime().addDays(-100);
    const char *hosts[] = {"www.example.org", "news.example.com", "cdn.static.example.net"};
    for (long i = 0; i < count; ++i) {
        const std::string host = hosts[i % 3];
        const std::string url = "http://" + host + "/section/" + std::to_string(i % 977) +
                                "/page.html?id=" + std::to_string(i) + " HTTP/1.1";
        const QDateTime when = start.addSecs(i * 2).addDays(30 * (2 - i % 3));
        lists.AppendHistory(user, LocalSecondsAt(when.date(), when.time()), host, url);
    }
}

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// One download through the proxy: when each recv returned.
struct Fetched
{
    uint64_t Bytes = 0;
    std::vector<int64_t> Times;
};

// Sets `reached` once the first SaveAfterBytes are in.
Fetched fetch(uint16_t proxyPort, uint16_t originPort, std::atomic<bool> &reached)
{
    Fetched result;
    const int fd = testsupport::ConnectLoopback(proxyPort);
    if (fd < 0)
        return result;
    const std::string head = "GET http://127.0.0.1:" + std::to_string(originPort) +
                             "/big HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(originPort) +
                             "\r\n\r\n";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    result.Times.reserve(1 << 16);
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            break;
        result.Times.push_back(nowNs());
        result.Bytes += uint64_t(got);
        if (!reached && result.Bytes >= SaveAfterBytes)
            reached = true;
    }
    ::close(fd);
    return result;
}

// Downloads one after another until the stretch measured ([startNs, endNs]
// on the steady clock) has ended, so that a save longer than a download is
// covered whole. The longest gap between two recvs of one download that
// ends after the stretch's start and begins before its end; `whole` false
// when a download came short of `expected` bytes.
struct Stretch
{
    double LongestGapMs = 0;
    int Downloads = 0;
    double MBps = 0;
    bool Whole = true;
};
Stretch downloadThrough(uint16_t proxyPort, uint16_t originPort, uint64_t expected,
                        const std::atomic<int64_t> &startNs, const std::atomic<int64_t> &endNs,
                        std::atomic<bool> &reached)
{
    Stretch stretch;
    std::vector<Fetched> all;
    do {
        all.push_back(fetch(proxyPort, originPort, reached));
        reached = true;
    } while (endNs.load() == 0);
    const int64_t from = startNs.load(), until = endNs.load();
    double seconds = 0, bytes = 0;
    for (const Fetched &one : all) {
        stretch.Whole = stretch.Whole && one.Bytes >= expected;
        ++stretch.Downloads;
        if (one.Times.size() > 1) {
            seconds += double(one.Times.back() - one.Times.front()) / 1e9;
            bytes += double(one.Bytes);
        }
        for (std::size_t i = 1; i < one.Times.size(); ++i)
            if (one.Times[i] > from && one.Times[i - 1] < until)
                stretch.LongestGapMs =
                    std::max(stretch.LongestGapMs, double(one.Times[i] - one.Times[i - 1]) / 1e6);
    }
    stretch.MBps = seconds > 0 ? bytes / 1e6 / seconds : 0;
    return stretch;
}

double median3(double a, double b, double c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    const long lines = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 12;
    const uint64_t bytes = uint64_t(argc > 3 ? std::strtol(argv[3], nullptr, 10) : 256) << 20;

    QTemporaryDir state;
    const std::string settings = state.filePath("settings.xml").toStdString();
    ProxyService service({settings, settings}, OptionsPlace{state.filePath("options.ini")});
    ProxyOptions options;
    options.LocalPort = QStringLiteral("0");
    options.ListenOn = QStringLiteral("127.0.0.1");
    options.AutoSaveMinutes = 0;
    options.AccessLogOn = false;
    service.SetOptions(options);
    UserFields fields;
    fields.Name = "bench";
    fields.IP = "127.0.0.1";
    fields.TrafficType = UploadDownload;
    const UserPtr user = service.Lists()->AddUser(fields);
    fillHistory(*service.Lists(), user, lines);
    if (const auto error = service.Start()) {
        std::fprintf(stderr, "proxy: %s\n", qPrintable(*error));
        return 1;
    }
    for (int i = 0; i < 500 && service.ListeningPort() == 0; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const uint16_t proxyPort = service.ListeningPort();
    if (proxyPort == 0) {
        std::fprintf(stderr, "proxy: not listening\n");
        return 1;
    }
    enginetest::LoopbackServer origin(enginetest::LoopbackServer::Generated{bytes});
    // A first save writes the whole file; the measured ones replace it.
    service.Save();

    std::printf("History of %ld lines, %d rounds of %llu MiB downloads, counted both ways\n", lines,
                rounds, static_cast<unsigned long long>(bytes >> 20));
    std::printf("%5s %9s %12s %6s %8s %12s %12s %8s\n", "round", "save ms", "gap in save", "fetch",
                "MB/s", "gap, busy", "gap, idle", "MB/s");
    // Modes: during a save; during a thread that only spins as long (what a
    // save costs the two cores, without its locks); nothing at all.
    enum Mode
    {
        Saving,
        Busy,
        Idle
    };
    std::vector<double> gaps[3];
    bool failed = false;
    for (int round = 0; round < rounds; ++round) {
        Stretch measured[3];
        double saveMs = 0;
        for (const Mode mode : {Saving, Busy, Idle}) {
            std::atomic<int64_t> startNs{0}, endNs{0};
            std::atomic<bool> reached{false};
            Stretch got;
            std::thread client([&] {
                got = downloadThrough(proxyPort, origin.Port(), bytes, startNs, endNs, reached);
            });
            while (!reached) {
                QCoreApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            const int64_t begin = nowNs();
            startNs = begin;
            if (mode == Saving) {
                // As Ctrl+S does: on the service's own thread.
                failed = !service.Save().Ok || failed;
                saveMs = double(nowNs() - begin) / 1e6;
            } else {
                const bool spin = mode == Busy;
                while (nowNs() - begin < int64_t(saveMs * 1e6))
                    if (!spin)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            endNs = nowNs();
            client.join();
            QCoreApplication::processEvents();
            failed = failed || !got.Whole;
            measured[mode] = got;
            gaps[mode].push_back(got.LongestGapMs);
        }
        std::printf("%5d %9.0f %12.1f %6d %8.0f %12.1f %12.1f %8.0f\n", round + 1, saveMs,
                    measured[Saving].LongestGapMs, measured[Saving].Downloads,
                    measured[Saving].MBps, measured[Busy].LongestGapMs, measured[Idle].LongestGapMs,
                    measured[Idle].MBps);
    }
    const char *names[] = {"during a save", "while a thread spins", "with nothing else"};
    for (const Mode mode : {Saving, Busy, Idle}) {
        std::printf("longest gap %-21s medians of each three:", names[mode]);
        const std::vector<double> &g = gaps[mode];
        for (std::size_t i = 0; i + 2 < g.size(); i += 3)
            std::printf(" %.1f", median3(g[i], g[i + 1], g[i + 2]));
        std::printf(" ms\n");
    }
    service.Shutdown(std::chrono::milliseconds(0), std::chrono::seconds(5));
    if (failed)
        std::fprintf(stderr, "a download or a save did not complete\n");
    return failed ? 1 : 0;
}
