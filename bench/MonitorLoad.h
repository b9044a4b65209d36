#pragma once
// The load the port monitor's benchmarks make, and the stand-in log daemon
// that takes its system log lines instead of the machine's log.

#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// Non-blocking connects, a window in flight; returns the connected sockets
// (closed at once when `keep` is false). Attempts that fail are retried, so
// every one of `count` reaches the listener once.
inline std::vector<int> Connect(uint16_t port, int count, bool keep)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<int> kept;
    std::vector<pollfd> pending;
    int done = 0, started = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (done < count && std::chrono::steady_clock::now() < deadline) {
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

// A datagram socket in a temporary folder that a thread of its own drains,
// counting every line, as journald would.
class StandInLogDaemon
{
public:
    StandInLogDaemon()
        : path_(dir_.filePath("log").toStdString()),
          socket_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)),
          lines_(std::make_shared<std::atomic<long>>(0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        bound_ = ::bind(socket_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        if (!bound_)
            return;
        // Detached and left running to the end of the process: the benchmarks
        // end with _Exit.
        std::thread([fd = socket_, lines = lines_] {
            char line[2048];
            while (::recv(fd, line, sizeof line, 0) >= 0)
                ++*lines;
        }).detach();
    }
    bool Bound() const { return bound_; }
    const std::string &Path() const { return path_; }
    long Lines() const { return lines_->load(); }

private:
    QTemporaryDir dir_;
    std::string path_;
    int socket_;
    bool bound_ = false;
    std::shared_ptr<std::atomic<long>> lines_;
};

// Runs the event loop (sleeping while there is nothing to do) until done()
// holds, looking every 10 ms, or the time is up; says whether done() held.
template <typename Done> bool RunUntil(Done done, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || std::chrono::steady_clock::now() >= end)
            loop.quit();
    });
    check.start(10);
    if (!done())
        loop.exec();
    return done();
}

} // namespace bench
