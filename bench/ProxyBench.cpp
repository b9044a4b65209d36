// Loopback benchmark of the proxy engine: download throughput and requests per
// second with a new connection per request, each through the proxy and direct,
// with and without a counted user. Not a test: it prints figures and their
// ratio to the direct path.
//   proxy_bench [MiB] [requests] [clients]

#include "common/core/Sockets.h"
#include "proxy/service/ProxyService.h"
#include "tests/proxy/engine/LoopbackServer.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace zelto;
using namespace zelto::proxy;
using enginetest::LoopbackServer;
using Clock = std::chrono::steady_clock;

namespace {

// One request; the number of bytes received (head included).
uint64_t Fetch(uint16_t connectPort, uint16_t originPort, bool viaProxy)
{
    // A failed connect gives 0 bytes, which RequestsPerSecond counts as a failed request.
    const int fd = testsupport::ConnectLoopback(connectPort);
    if (fd < 0)
        return 0;
    const std::string host = "127.0.0.1:" + std::to_string(originPort);
    // Through the proxy the request line carries the absolute URL, as a proxy expects; direct, it
    // asks for "/" only.
    const std::string target = viaProxy ? "http://" + host + "/" : std::string("/");
    testsupport::SendText(fd, "GET " + target + " HTTP/1.1\r\nHost: " + host +
                                  "\r\nUser-Agent: bench\r\n\r\n");
    uint64_t total = 0;
    std::vector<char> buf(256 * 1024);
    // The loop ends only when the other side closes or recv fails, so the figure depends on the
    // connection being closed after the response.
    for (;;) {
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0)
            break;
        total += uint64_t(n);
    }
    ::close(fd);
    return total;
}

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double ThroughputMiBs(uint16_t connectPort, uint16_t originPort, bool viaProxy, uint64_t bytes)
{
    // The time includes connecting and sending the request, not only the transfer.
    const auto start = Clock::now();
    const uint64_t got = Fetch(connectPort, originPort, viaProxy);
    const double s = Seconds(Clock::now() - start);
    // `got` includes the response head, so a complete body always exceeds `bytes`; anything less
    // means the download was cut short, and the figure becomes 0.
    if (got < bytes) {
        std::fprintf(stderr, "short download: %llu of %llu bytes\n", (unsigned long long)got,
                     (unsigned long long)bytes);
        return 0;
    }
    // For example, 536,870,912 bytes (512 MiB) in 2 s gives 256 MiB/s.
    return double(got) / (1024.0 * 1024.0) / s;
}

double RequestsPerSecond(uint16_t connectPort, uint16_t originPort, bool viaProxy, int requests,
                         int clients)
{
    // `next` is a shared ticket counter: each worker claims one request per fetch_add, so exactly
    // `requests` fetches are made across all clients, however their speeds differ.
    std::atomic<int> next{0}, failed{0};
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    for (int i = 0; i < clients; ++i)
        workers.emplace_back([&] {
            // fetch_add returns the old value, so tickets 0 to requests-1 run and every later
            // claim stops its worker.
            while (next.fetch_add(1) < requests)
                if (Fetch(connectPort, originPort, viaProxy) == 0)
                    ++failed;
        });
    for (auto &w : workers)
        w.join();
    // The elapsed time spans starting and joining the threads as well.
    const double s = Seconds(Clock::now() - start);
    if (failed > 0)
        std::fprintf(stderr, "%d requests failed\n", failed.load());
    // Only successful requests count: 5000 requests with 10 failures in 2 s give 2495 per second.
    return (requests - failed) / s;
}

// A proxy on a port the system picks, with its options in `folder` and no
// access log; waits until it listens.
std::unique_ptr<ProxyService> StartProxy(const QString &folder)
{
    // No settings files, and the options file lives in the caller's temporary folder.
    auto service =
        std::make_unique<ProxyService>(SettingsFiles{}, OptionsPlace{folder + "/options.ini"});
    ProxyOptions options;
    // Port "0" lets the system pick a free port, read back through ListeningPort.
    options.LocalPort = "0";
    options.AccessLogOn = false;
    options.AutoSaveMinutes = 0;
    service->SetOptions(options);
    // On a start error the service is still returned, and main decides from its listening port.
    if (const auto error = service->Start()) {
        std::fprintf(stderr, "proxy: %s\n", qPrintable(*error));
        return service;
    }
    // Polls every millisecond until the proxy has a port or has stopped running.
    while (service->Running() && service->ListeningPort() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return service;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 512;
    const int requests = argc > 2 ? std::atoi(argv[2]) : 5000;
    const int clients = argc > 3 ? std::atoi(argv[3]) : 8;
    // The default 512 MiB gives 536,870,912 bytes.
    const uint64_t bytes = mib * 1024 * 1024;

    // The big origin serves the throughput download; the small one serves a short reply, so the
    // request rate measures connection and request handling more than transfer.
    LoopbackServer big(LoopbackServer::Generated{bytes});
    LoopbackServer small("hello, world\n");
    // No user: nothing counted. Counted: a user for this machine, both ways.
    QTemporaryDir plainFolder, countedFolder;
    const auto plainProxy = StartProxy(plainFolder.path());
    const auto countedProxy = StartProxy(countedFolder.path());
    countedProxy->Lists()->AddUser(UserFields{"bench", "127.0.0.1", 0, UploadDownload, true, {}});
    // Both proxies must listen, or every figure would fail.
    if (plainProxy->ListeningPort() == 0 || countedProxy->ListeningPort() == 0)
        return 1;

    std::printf("Loopback, %llu MiB download, %d requests over %d clients\n\n",
                (unsigned long long)mib, requests, clients);
    std::printf("%-34s %12s %12s %12s\n", "figure", "direct", "no user", "counted");
    // Direct means connecting to the origin itself, with the origin-form request.
    const double directTp = ThroughputMiBs(big.Port(), big.Port(), false, bytes);
    const double plainTp = ThroughputMiBs(plainProxy->ListeningPort(), big.Port(), true, bytes);
    const double countedTp = ThroughputMiBs(countedProxy->ListeningPort(), big.Port(), true, bytes);
    std::printf("%-34s %12.1f %12.1f %12.1f\n", "download throughput (MiB/s)", directTp, plainTp,
                countedTp);
    const double directRps =
        RequestsPerSecond(small.Port(), small.Port(), false, requests, clients);
    const double plainRps =
        RequestsPerSecond(plainProxy->ListeningPort(), small.Port(), true, requests, clients);
    const double countedRps =
        RequestsPerSecond(countedProxy->ListeningPort(), small.Port(), true, requests, clients);
    std::printf("%-34s %12.0f %12.0f %12.0f\n", "requests/s, new connection each", directRps,
                plainRps, countedRps);
    // Each proxy's end waits for its sessions.
    plainProxy->Shutdown(std::chrono::seconds(1), std::chrono::seconds(5));
    countedProxy->Shutdown(std::chrono::seconds(1), std::chrono::seconds(5));
    return 0;
}
