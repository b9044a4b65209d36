// Loopback benchmark of the proxy engine: download throughput and requests per
// second with a new connection per request, each through the proxy and direct.
// Not a test: it prints figures and their ratio to the direct path.

#include "common/core/Sockets.h"
#include "proxy/engine/Listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace zelto;
using namespace zelto::proxy;
using Clock = std::chrono::steady_clock;

namespace {

class NullSink : public ActivitySink
{
public:
    void AddActivityNode(const RequestInfo &) override {}
    void RemoveActivityNode(const RequestInfo &) override {}
    void ShowUserTraffic(const RequestInfo &) override {}
};

uint16_t boundPort(int fd)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    return ntohs(addr.sin_port);
}

// Origin: answers "GET /big" with bigBytes of body and anything else with a
// small body, one thread per connection, then closes.
class Origin
{
public:
    explicit Origin(uint64_t bigBytes) : big_(bigBytes)
    {
        fd_ = CreateTcpSocket();
        SetReuseAddress(fd_.get());
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd_.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            listen(fd_.get(), 512) != 0) {
            perror("origin");
            std::exit(1);
        }
        port_ = boundPort(fd_.get());
        thread_ = std::thread([this] { run(); });
    }
    ~Origin()
    {
        shutdown(fd_.get(), SHUT_RDWR);
        thread_.join();
    }
    uint16_t port() const { return port_; }

private:
    void run()
    {
        for (;;) {
            int c = accept(fd_.get(), nullptr, nullptr);
            if (c < 0)
                return;
            std::thread([this, c] { serve(c); }).detach();
        }
    }
    void serve(int c)
    {
        UniqueFd conn(c);
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            request.append(buf, size_t(n));
        }
        const bool big = request.find(" /big") != std::string::npos ||
                         request.find("/big ") != std::string::npos;
        const uint64_t length = big ? big_ : 13;
        std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) +
                           "\r\nConnection: close\r\n\r\n";
        SendAll(c, head.data(), head.size());
        std::vector<char> chunk(256 * 1024, 'x');
        uint64_t left = length;
        while (left > 0) {
            const size_t n = size_t(std::min<uint64_t>(left, chunk.size()));
            if (!SendAll(c, chunk.data(), n))
                return;
            left -= n;
        }
    }
    UniqueFd fd_;
    uint16_t port_ = 0;
    uint64_t big_;
    std::thread thread_;
};

int connectTo(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One request; returns the number of bytes received (headers included).
uint64_t fetch(uint16_t connectPort, uint16_t originPort, const char *path, bool viaProxy)
{
    const int fd = connectTo(connectPort);
    if (fd < 0)
        return 0;
    const std::string host = "127.0.0.1:" + std::to_string(originPort);
    const std::string target = viaProxy ? "http://" + host + path : std::string(path);
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: bench\r\n\r\n";
    SendAll(fd, request.data(), request.size());
    uint64_t total = 0;
    std::vector<char> buf(256 * 1024);
    for (;;) {
        const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0)
            break;
        total += uint64_t(n);
    }
    close(fd);
    return total;
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double throughputMiBs(uint16_t connectPort, uint16_t originPort, bool viaProxy, uint64_t bytes)
{
    const auto start = Clock::now();
    const uint64_t got = fetch(connectPort, originPort, "/big", viaProxy);
    const double s = seconds(Clock::now() - start);
    if (got < bytes) {
        std::fprintf(stderr, "short download: %llu of %llu bytes\n", (unsigned long long)got,
                     (unsigned long long)bytes);
        return 0;
    }
    return double(got) / (1024.0 * 1024.0) / s;
}

double requestsPerSecond(uint16_t connectPort, uint16_t originPort, bool viaProxy, int requests,
                         int clients)
{
    std::atomic<int> next{0}, failed{0};
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    for (int i = 0; i < clients; ++i)
        workers.emplace_back([&] {
            while (next.fetch_add(1) < requests)
                if (fetch(connectPort, originPort, "/small", viaProxy) == 0)
                    ++failed;
        });
    for (auto &w : workers)
        w.join();
    const double s = seconds(Clock::now() - start);
    if (failed > 0)
        std::fprintf(stderr, "%d requests failed\n", failed.load());
    return (requests - failed) / s;
}

} // namespace

int main(int argc, char **argv)
{
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 512;
    const int requests = argc > 2 ? std::atoi(argv[2]) : 5000;
    const int clients = argc > 3 ? std::atoi(argv[3]) : 8;
    const uint64_t bytes = mib * 1024 * 1024;

    Origin origin(bytes);
    EngineContext context;
    context.Lists = std::make_shared<ProxyLists>();
    context.Sink = std::make_shared<NullSink>();
    context.ShowError = [](const std::string &m) {
        std::fprintf(stderr, "proxy: %s\n", m.c_str());
    };
    auto server = Listener::Start(context, 0, 8080, "");
    while (server->Running() && server->ListeningPort() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const uint16_t proxyPort = server->ListeningPort();
    if (proxyPort == 0)
        return 1;

    std::printf("Loopback, %llu MiB download, %d requests over %d clients\n\n",
                (unsigned long long)mib, requests, clients);
    const double directTp = throughputMiBs(origin.port(), origin.port(), false, bytes);
    const double proxyTp = throughputMiBs(proxyPort, origin.port(), true, bytes);
    const double directRps =
        requestsPerSecond(origin.port(), origin.port(), false, requests, clients);
    const double proxyRps = requestsPerSecond(proxyPort, origin.port(), true, requests, clients);

    std::printf("%-34s %12s %12s %8s\n", "figure", "direct", "proxy", "ratio");
    std::printf("%-34s %12.1f %12.1f %8.2f\n", "download throughput (MiB/s)", directTp, proxyTp,
                directTp > 0 ? proxyTp / directTp : 0.0);
    std::printf("%-34s %12.0f %12.0f %8.2f\n", "requests/s, new connection each", directRps,
                proxyRps, directRps > 0 ? proxyRps / directRps : 0.0);
    server->Stop();
    std::fflush(stdout);
    std::_Exit(0); // sessions may still be winding down on detached threads
}
