#include "proxy/engine/Listener.h"

#include "common/core/Sockets.h"
#include "proxy/engine/Session.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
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
                   std::string outerAddr, std::vector<IpAddress> listenAddresses)
        : context_(std::move(context)), localPort_(localPort), outerPort_(outerPort),
          outerAddr_(std::move(outerAddr)), listenAddresses_(std::move(listenAddresses))
    {}

    void Stop() override
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Only the listener thread closes the sockets; shutdown wakes its
        // accept or poll without a descriptor being reused under it.
        for (const int fd : listenSockets_)
            ::shutdown(fd, SHUT_RDWR);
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
    // Makes the sockets visible to Stop; false when Stop came first.
    bool Publish(const std::vector<int> &fds)
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return false;
        listenSockets_ = fds;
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
        listenSockets_.clear();
    }

    EngineContext context_;
    const int32_t localPort_;
    const int32_t outerPort_;
    const std::string outerAddr_;
    const std::vector<IpAddress> listenAddresses_;

    std::mutex mutex_;
    bool stopping_ = false;
    std::vector<int> listenSockets_;
    std::atomic<bool> running_{false};
    std::atomic<uint16_t> listeningPort_{0};
    std::string listeningAt_;
};

// A socket listening at one address, or the step that failed (errno says
// why).
struct OpenedListener
{
    UniqueFd Socket;
    const char *FailedStep = nullptr;
};

OpenedListener OpenListener(const sockaddr_storage &address, socklen_t length, bool ipv6Only)
{
    OpenedListener opened;
    opened.Socket = CreateTcpSocket(address.ss_family);
    if (!opened.Socket) {
        opened.FailedStep = "Create socket error";
        return opened;
    }
    SetReuseAddress(opened.Socket.get());
    if (address.ss_family == AF_INET6) {
        int only = ipv6Only ? 1 : 0;
        ::setsockopt(opened.Socket.get(), IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    }
    if (::bind(opened.Socket.get(), reinterpret_cast<const sockaddr *>(&address), length) != 0) {
        opened.FailedStep = "Error in bind - Unknown Error";
        return opened;
    }
    // The system's longest accept queue: a queue of 4 drops the connection
    // attempts of a burst of browsers, which then wait a second or more for
    // their retry while the listener is idle again.
    if (::listen(opened.Socket.get(), SOMAXCONN) != 0)
        opened.FailedStep = "Error in Listen - Unknown Error";
    return opened;
}

socklen_t SocketAddressOf(const IpAddress &ip, uint16_t port, sockaddr_storage &address)
{
    address = {};
    if (ip.Family == IpFamily::V4) {
        auto *v4 = reinterpret_cast<sockaddr_in *>(&address);
        v4->sin_family = AF_INET;
        std::memcpy(&v4->sin_addr, ip.Bytes.data(), 4);
        v4->sin_port = htons(port);
        return sizeof *v4;
    }
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&address);
    v6->sin6_family = AF_INET6;
    std::memcpy(&v6->sin6_addr, ip.Bytes.data(), 16);
    v6->sin6_port = htons(port);
    return sizeof *v6;
}

uint16_t BoundPort(int fd)
{
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length) != 0)
        return 0;
    return bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
}

// The form a browser's proxy setting takes: brackets around IPv6.
std::string AddressAndPort(const IpAddress &address, uint16_t port)
{
    const std::string text = IpAddressText(address);
    return (address.Family == IpFamily::V6 ? "[" + text + "]" : text) + ":" + std::to_string(port);
}

void ListenerThread::Run()
{
    uint16_t port = TcpPortOf(localPort_);
    // The text of the failed step, then the system's reason and the port.
    const auto failed = [this, &port](const char *text) {
        const int error = errno;
        ShowError(std::string(text) + "\n" + SocketErrorLine(error, port));
    };
    std::vector<UniqueFd> sockets;
    std::vector<IpAddress> listened;
    sockaddr_storage address{};
    if (listenAddresses_.empty()) {
        // One socket for IPv4 and IPv6 clients; IPv4 alone where the
        // machine has no IPv6.
        IpAddress any;
        any.Family = IpFamily::V6;
        OpenedListener opened = OpenListener(address, SocketAddressOf(any, port, address), false);
        if (!opened.Socket) {
            any.Family = IpFamily::V4;
            opened = OpenListener(address, SocketAddressOf(any, port, address), false);
        }
        if (opened.FailedStep) {
            failed(opened.FailedStep);
            return;
        }
        sockets.push_back(std::move(opened.Socket));
        listened.push_back(any);
    } else {
        for (const IpAddress &ip : listenAddresses_) {
            OpenedListener opened = OpenListener(address, SocketAddressOf(ip, port, address), true);
            if (opened.FailedStep) {
                // A family or an address the machine does not have is left
                // out when another address may still listen.
                const bool missing = errno == EAFNOSUPPORT || errno == EADDRNOTAVAIL;
                if (missing && listenAddresses_.size() > 1 &&
                    (!sockets.empty() || &ip != &listenAddresses_.back()))
                    continue;
                failed(opened.FailedStep);
                return;
            }
            // Port 0 asks for any free port: the other addresses take the
            // same one.
            if (port == 0)
                port = BoundPort(opened.Socket.get());
            sockets.push_back(std::move(opened.Socket));
            listened.push_back(ip);
        }
        if (sockets.empty()) {
            errno = EADDRNOTAVAIL;
            failed("Error in bind - Unknown Error");
            return;
        }
    }
    std::vector<int> fds;
    for (const UniqueFd &socket : sockets)
        fds.push_back(socket.get());
    if (!Publish(fds))
        return;
    // Shown only once Stop can reach the sockets.
    const uint16_t boundPort = BoundPort(fds.front());
    std::string at;
    if (listenAddresses_.empty()) {
        at = listened.front().Family == IpFamily::V6
                 ? "[::]:" + std::to_string(boundPort) + " (IPv4 and IPv6)"
                 : "0.0.0.0:" + std::to_string(boundPort);
    } else {
        for (std::size_t i = 0; i < listened.size(); ++i)
            at += (i == 0 ? "" : " and ") + AddressAndPort(listened[i], boundPort);
    }
    listeningAt_ = at;
    listeningPort_ = boundPort;

    std::vector<pollfd> waits;
    for (const int fd : fds)
        waits.push_back(pollfd{fd, POLLIN, 0});
    for (;;) {
        // One socket: accept blocks on it directly, as it always has.
        if (waits.size() > 1) {
            for (pollfd &wait : waits)
                wait.revents = 0;
            if (::poll(waits.data(), waits.size(), -1) < 0) {
                if (StopRequested())
                    break;
                continue;
            }
        }
        bool stop = false;
        for (const pollfd &wait : waits) {
            if (waits.size() > 1 && wait.revents == 0)
                continue;
            const int accepting = wait.fd;
            // Only this thread accepts: a socket poll found ready does not
            // block it.
            UniqueFd accepted(::accept4(accepting, nullptr, nullptr, SOCK_CLOEXEC));
            if (!accepted) {
                if (StopRequested()) {
                    stop = true;
                    break;
                }
                // Out of descriptors or memory: give the running sessions a
                // moment to free some instead of spinning.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                    std::this_thread::sleep_for(RetryPause);
                continue;
            }
            // A connection that took a descriptor of the window's reserve
            // waits here, and accepting pauses, until the sessions have freed
            // one below.
            bool placed = KeepOutOfReserve(accepted);
            while (!placed && !StopRequested()) {
                std::this_thread::sleep_for(RetryPause);
                placed = KeepOutOfReserve(accepted);
            }
            if (!placed) {
                stop = true;
                break;
            }
            Session::Start(context_, std::move(accepted), outerPort_, outerAddr_);
        }
        if (stop)
            break;
    }
    Unpublish();
}

} // namespace

std::shared_ptr<Listener> Listener::Start(EngineContext context, int32_t localPort,
                                          int32_t outerPort, std::string outerAddr,
                                          std::vector<IpAddress> listenAddresses)
{
    auto server = std::make_shared<ListenerThread>(
        std::move(context), localPort, outerPort, std::move(outerAddr), std::move(listenAddresses));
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
