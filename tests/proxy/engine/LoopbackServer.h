#pragma once
// Small servers on 127.0.0.1 (or ::1) for the engine tests and benchmarks: an HTTP
// origin that answers a fixed body (or a generated one too large to keep),
// optionally keeping connections alive like a real server or answering
// slowly, an origin that keeps every byte it gets, and an echo server for
// tunnels. Everything received is recorded.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace enginetest {

class LoopbackServer
{
public:
    enum class Mode
    {
        Http,          // one answer per connection, then close
        HttpKeepAlive, // answers every request until asked to close
        Echo,          // sends back what it receives
        HttpDrip,      // one answer in four pieces, DripPause apart, then close
        HttpGated,     // the head and half the body, the rest once OpenGate is called
        // One answer once the text given to AnswerAfter has come after the
        // head, then the sending side ends; every byte is recorded, as one
        // stream per connection, until the peer closes.
        HttpWholeStream,
    };
    static constexpr std::chrono::milliseconds DripPause{1500};
    // A body too large to keep: `Size` bytes of `Fill`, made as it is sent.
    struct Generated
    {
        uint64_t Size;
        char Fill = 'x';
    };

    // Which loopback address it listens on.
    enum class On
    {
        IPv4, // 127.0.0.1
        IPv6  // ::1
    };

    explicit LoopbackServer(std::string body, Mode mode = Mode::Http, On on = On::IPv4)
        : body_(std::move(body)), mode_(mode), ipv6_(on == On::IPv6)
    {
        Listen();
    }

    // Answers each request with the generated body, then closes.
    explicit LoopbackServer(Generated body) : mode_(Mode::Http), generated_(body) { Listen(); }

    // Answers each request with exactly these bytes (status line, fields and
    // body as given), then closes.
    struct Whole
    {
        std::string Response;
    };
    explicit LoopbackServer(Whole whole, On on = On::IPv4)
        : whole_(std::move(whole.Response)), mode_(Mode::Http), ipv6_(on == On::IPv6)
    {
        Listen();
    }

    ~LoopbackServer()
    {
        stopping_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        acceptor_.join();
        {
            std::lock_guard lock(mutex_);
            for (int fd : open_)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread &t : workers_)
            t.join();
        ::close(listen_);
    }

    uint16_t Port() const { return port_; }

    // HttpGated: lets every answer held at half way go on.
    void OpenGate() { gateOpen_ = true; }

    // HttpWholeStream: what ends the request's body (empty: the head does).
    void AnswerAfter(std::string tail)
    {
        std::lock_guard lock(mutex_);
        answerAfter_ = std::move(tail);
    }

    // HttpWholeStream: sent as soon as the head is in, before the answer
    // waits for the rest ("HTTP/1.1 100 Continue\r\n\r\n").
    void InterimFirst(std::string interim)
    {
        std::lock_guard lock(mutex_);
        interim_ = std::move(interim);
    }

    // Request headers (Http modes) or byte streams (Echo), one per request or
    // connection, in arrival order.
    std::vector<std::string> Received() const
    {
        std::lock_guard lock(mutex_);
        return received_;
    }
    int Connections() const { return connections_.load(); }
    // Connections not yet closed and recorded to their end.
    std::size_t OpenConnections() const
    {
        std::lock_guard lock(mutex_);
        return open_.size();
    }

    // The whole answer to a request (the head alone for a generated body).
    std::string Response() const
    {
        if (whole_)
            return *whole_;
        const uint64_t size = generated_ ? generated_->Size : body_.size();
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" + body_;
    }

private:
    void Listen()
    {
        listen_ = ::socket(ipv6_ ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 addr6{};
        addr6.sin6_family = AF_INET6;
        addr6.sin6_addr = in6addr_loopback;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (ipv6_)
            ::bind(listen_, reinterpret_cast<sockaddr *>(&addr6), sizeof addr6);
        else
            ::bind(listen_, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(listen_, 16);
        // The port sits at the same place in both forms.
        socklen_t len = sizeof addr6;
        ::getsockname(listen_, reinterpret_cast<sockaddr *>(&addr6), &len);
        port_ = ntohs(addr6.sin6_port);
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }

    void AcceptLoop()
    {
        for (;;) {
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (stopping_)
                    return;
                continue;
            }
            ++connections_;
            std::lock_guard lock(mutex_);
            // Workers that are done go now: a benchmark makes thousands.
            for (auto done = finished_.begin(); done != finished_.end();
                 done = finished_.erase(done)) {
                const auto worker =
                    std::find_if(workers_.begin(), workers_.end(),
                                 [&](const std::thread &t) { return t.get_id() == *done; });
                if (worker != workers_.end()) {
                    worker->join();
                    workers_.erase(worker);
                }
            }
            open_.push_back(fd);
            workers_.emplace_back([this, fd] {
                if (mode_ == Mode::Echo)
                    Echo(fd);
                else if (mode_ == Mode::HttpWholeStream)
                    ServeWholeStream(fd);
                else
                    ServeHttp(fd);
                std::lock_guard lock(mutex_);
                open_.erase(std::find(open_.begin(), open_.end(), fd));
                ::close(fd);
                finished_.push_back(std::this_thread::get_id());
            });
        }
    }

    void Echo(int fd)
    {
        const std::size_t index = Record({});
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            {
                std::lock_guard lock(mutex_);
                received_[index].append(buf, std::size_t(n));
            }
            ::send(fd, buf, std::size_t(n), MSG_NOSIGNAL);
        }
    }

    void ServeWholeStream(int fd)
    {
        const std::size_t index = Record({});
        std::string tail;
        std::string interim;
        {
            std::lock_guard lock(mutex_);
            tail = answerAfter_;
            interim = interim_;
        }
        std::string got;
        bool answered = false;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            got.append(buf, std::size_t(n));
            {
                std::lock_guard lock(mutex_);
                received_[index].append(buf, std::size_t(n));
            }
            const std::size_t head = got.find("\r\n\r\n");
            if (head != std::string::npos && !interim.empty()) {
                ::send(fd, interim.data(), interim.size(), MSG_NOSIGNAL);
                interim.clear();
            }
            if (answered || head == std::string::npos ||
                got.find(tail, head + 4) == std::string::npos)
                continue;
            const std::string response = Response();
            ::send(fd, response.data(), response.size(), MSG_NOSIGNAL);
            ::shutdown(fd, SHUT_WR);
            answered = true;
        }
    }

    void ServeHttp(int fd)
    {
        std::string pending;
        char buf[4096];
        for (;;) {
            std::size_t end;
            while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    return;
                pending.append(buf, std::size_t(n));
            }
            const std::string header = pending.substr(0, end + 4);
            pending.erase(0, end + 4);
            Record(header);
            const std::string response = Response();
            if (mode_ == Mode::HttpGated) {
                const std::size_t half = response.size() - body_.size() / 2;
                ::send(fd, response.data(), half, MSG_NOSIGNAL);
                while (!gateOpen_ && !stopping_)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                ::send(fd, response.data() + half, response.size() - half, MSG_NOSIGNAL);
                return;
            }
            if (mode_ == Mode::HttpDrip) {
                const std::size_t piece = response.size() / 4 + 1;
                for (std::size_t at = 0; at < response.size() && !stopping_; at += piece) {
                    if (at > 0)
                        std::this_thread::sleep_for(DripPause);
                    ::send(fd, response.data() + at, std::min(piece, response.size() - at),
                           MSG_NOSIGNAL);
                }
                return;
            }
            ::send(fd, response.data(), response.size(), MSG_NOSIGNAL);
            if (generated_) {
                const std::string piece(256 * 1024, generated_->Fill);
                for (uint64_t left = generated_->Size; left > 0 && !stopping_;) {
                    const std::size_t n = std::size_t(std::min<uint64_t>(left, piece.size()));
                    const ssize_t sent = ::send(fd, piece.data(), n, MSG_NOSIGNAL);
                    if (sent <= 0)
                        return;
                    left -= uint64_t(sent);
                }
            }
            if (mode_ != Mode::HttpKeepAlive || AsksToClose(header))
                return;
        }
    }

    static bool AsksToClose(std::string header)
    {
        std::transform(header.begin(), header.end(), header.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        return header.find("\r\nconnection: close\r\n") != std::string::npos;
    }

    std::size_t Record(std::string text)
    {
        std::lock_guard lock(mutex_);
        received_.push_back(std::move(text));
        return received_.size() - 1;
    }

    const std::string body_;
    const std::optional<std::string> whole_;
    const Mode mode_;
    const std::optional<Generated> generated_;
    const bool ipv6_ = false;
    int listen_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> gateOpen_{false};
    std::atomic<int> connections_{0};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<int> open_;
    std::vector<std::thread> workers_;
    std::vector<std::thread::id> finished_; // workers whose run has ended
    std::vector<std::string> received_;
    std::string answerAfter_;
    std::string interim_;
};

} // namespace enginetest
