#include "proxy/engine/Listener.h"

#include "common/core/Sockets.h"
#include "proxy/engine/Session.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

namespace zelto::proxy {

namespace {

// How long the listener waits before it looks again for a free descriptor.
constexpr std::chrono::milliseconds RetryPause{50};

class ListenerThread final : public Listener
{
public:
    ListenerThread(EngineContext context, int32_t localPort, int32_t outerPort,
                   std::string outerAddr)
        : context_(std::move(context)), localPort_(localPort), outerPort_(outerPort),
          outerAddr_(std::move(outerAddr))
    {}

    void Stop() override
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Only the listener thread closes the socket; shutdown wakes its
        // accept without the descriptor being reused under it.
        if (listenSocket_ >= 0)
            ::shutdown(listenSocket_, SHUT_RDWR);
    }

    bool Running() const override { return running_.load(); }
    uint16_t ListeningPort() const override { return listeningPort_.load(); }
    std::string ListeningAt() const override
    {
        // Written once, before the port is published.
        return listeningPort_.load() != 0 ? listeningAt_ : std::string();
    }

    void MarkRunning() { running_ = true; }
    void Finish()
    {
        listeningPort_ = 0;
        running_ = false;
    }
    void Run();

private:
    void ShowError(const std::string &message)
    {
        if (context_.ShowError)
            context_.ShowError(message);
    }
    // Makes the socket visible to Stop; false when Stop came first.
    bool Publish(int fd)
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return false;
        listenSocket_ = fd;
        return true;
    }
    bool StopRequested()
    {
        std::lock_guard lock(mutex_);
        return stopping_;
    }
    void Unpublish()
    {
        std::lock_guard lock(mutex_);
        listenSocket_ = -1;
    }

    EngineContext context_;
    const int32_t localPort_;
    const int32_t outerPort_;
    const std::string outerAddr_;

    std::mutex mutex_;
    bool stopping_ = false;
    int listenSocket_ = -1;
    std::atomic<bool> running_{false};
    std::atomic<uint16_t> listeningPort_{0};
    std::string listeningAt_;
};

void ListenerThread::Run()
{
    const uint16_t port = TcpPortOf(localPort_);
    // The text of the failed step, then the system's reason and the port.
    const auto failed = [this, port](const char *text) {
        const int error = errno;
        ShowError(std::string(text) + "\n" + SocketErrorLine(error, port));
    };
    // One socket for IPv4 and IPv6 clients; IPv4 alone where the machine
    // has no IPv6.
    UniqueFd listenSocket = CreateTcpSocket(AF_INET6);
    const bool dualStack = bool(listenSocket);
    if (!dualStack)
        listenSocket = CreateTcpSocket(AF_INET);
    if (!listenSocket) {
        failed("Create socket error");
        return;
    }
    SetReuseAddress(listenSocket.get());
    sockaddr_storage address{};
    socklen_t addressLength = 0;
    if (dualStack) {
        int off = 0;
        ::setsockopt(listenSocket.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&address);
        v6->sin6_family = AF_INET6;
        v6->sin6_addr = in6addr_any;
        v6->sin6_port = htons(port);
        addressLength = sizeof *v6;
    } else {
        auto *v4 = reinterpret_cast<sockaddr_in *>(&address);
        v4->sin_family = AF_INET;
        v4->sin_addr.s_addr = htonl(INADDR_ANY);
        v4->sin_port = htons(port);
        addressLength = sizeof *v4;
    }
    if (::bind(listenSocket.get(), reinterpret_cast<sockaddr *>(&address), addressLength) != 0) {
        failed("Error in bind - Unknown Error");
        return;
    }
    // The system's longest accept queue: a queue of 4 drops the connection
    // attempts of a burst of browsers, which then wait a second or more for
    // their retry while the listener is idle again.
    if (::listen(listenSocket.get(), SOMAXCONN) != 0) {
        failed("Error in Listen - Unknown Error");
        return;
    }
    if (!Publish(listenSocket.get()))
        return;
    // Shown only once Stop can reach the socket.
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(listenSocket.get(), reinterpret_cast<sockaddr *>(&bound), &length) == 0) {
        const uint16_t boundPort = bound.ss_family == AF_INET6
                                       ? ntohs(reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
        // The form a browser's proxy setting takes: brackets around IPv6.
        listeningAt_ = dualStack ? "[::]:" + std::to_string(boundPort) + " (IPv4 and IPv6)"
                                 : "0.0.0.0:" + std::to_string(boundPort);
        listeningPort_ = boundPort;
    }

    for (;;) {
        UniqueFd accepted(::accept4(listenSocket.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!accepted) {
            if (StopRequested())
                break;
            // Out of descriptors or memory: give the running sessions a
            // moment to free some instead of spinning.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(RetryPause);
            continue;
        }
        // A connection that took a descriptor of the window's reserve waits
        // here, and accepting pauses, until the sessions have freed one below.
        bool placed = KeepOutOfReserve(accepted);
        while (!placed && !StopRequested()) {
            std::this_thread::sleep_for(RetryPause);
            placed = KeepOutOfReserve(accepted);
        }
        if (!placed)
            break;
        Session::Start(context_, std::move(accepted), outerPort_, outerAddr_);
    }
    Unpublish();
}

} // namespace

std::shared_ptr<Listener> Listener::Start(EngineContext context, int32_t localPort,
                                          int32_t outerPort, std::string outerAddr)
{
    auto server = std::make_shared<ListenerThread>(std::move(context), localPort, outerPort,
                                                   std::move(outerAddr));
    server->MarkRunning();
    try {
        std::thread([server] {
            server->Run();
            server->Finish();
        }).detach();
    } catch (const std::system_error &) {
        server->Finish();
    }
    return server;
}

} // namespace zelto::proxy
