#pragma once
// Small helpers shared by the tests: waiting with the event loop running, raw
// loopback clients, and Qt texts printed readably in failure messages.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *out)
{
    *out << '"' << list.join("|").toStdString() << '"';
}

namespace testsupport {

// Runs the event loop until pred() holds or the time is up; returns pred().
template <typename Pred> bool WaitUntil(Pred pred, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// A blocking TCP connection to 127.0.0.1:port, or -1. With `source` (another
// address of 127.0.0.0/8, such as "127.0.0.2") it comes from that address, so
// a test can play several remote hosts.
inline int ConnectLoopback(uint16_t port, const char *source = nullptr)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (source) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (::inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
            ::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A blocking TCP connection to a numeric address of either family ("::1",
// "127.0.0.1") and port, or -1 with errno telling why.
inline int ConnectAddress(const char *address, uint16_t port)
{
    sockaddr_in6 six{};
    sockaddr_in four{};
    const bool v6 = ::inet_pton(AF_INET6, address, &six.sin6_addr) == 1;
    if (!v6 && ::inet_pton(AF_INET, address, &four.sin_addr) != 1) {
        errno = EINVAL;
        return -1;
    }
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    six.sin6_family = AF_INET6;
    six.sin6_port = htons(port);
    four.sin_family = AF_INET;
    four.sin_port = htons(port);
    const int result = v6 ? ::connect(fd, reinterpret_cast<sockaddr *>(&six), sizeof six)
                          : ::connect(fd, reinterpret_cast<sockaddr *>(&four), sizeof four);
    if (result != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// The local port of a connected socket.
inline uint16_t LocalPort(int fd)
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    return addr.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&addr)->sin6_port)
                                      : ntohs(reinterpret_cast<sockaddr_in *>(&addr)->sin_port);
}

// A socket listening on a free port of 127.0.0.1 (LocalPort tells which), or
// on `port`, or -1: a peer the test works by hand.
inline int ListenLoopback(uint16_t port = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 16) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// How reading everything a peer sends ended.
enum class ReadEnd
{
    Closed,   // the peer closed the connection
    Reset,    // the peer reset it
    TimedOut, // nothing came for the whole time-out: the connection is open
    Failed,   // the receive failed otherwise
};

struct ReadResult
{
    std::string Bytes;
    ReadEnd End = ReadEnd::Closed;
};

// A loopback port that stays closed while the object lives: a bound socket
// that never listens holds it, so no other test is handed it (connects are
// refused), while the code under test could still listen there
// (SO_REUSEADDR) if it wrongly tried, and the test would see it.
class ClosedPort
{
public:
    ClosedPort()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        port_ = LocalPort(fd_);
    }
    ~ClosedPort() { ::close(fd_); }
    ClosedPort(const ClosedPort &) = delete;
    ClosedPort &operator=(const ClosedPort &) = delete;

    uint16_t Port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A loopback port (on ::1 or 127.0.0.1) where a connect never completes: a
// listener that never accepts, with a queue of one, kept full, so the system
// drops every further connection request unanswered, as a host whose path
// is broken does. With a port number, that port (a test's server on the
// other family's loopback address has it). Stalled() tells whether a connect
// was seen hanging.
class StalledPort
{
public:
    explicit StalledPort(bool ipv6, uint16_t port = 0)
    {
        const int family = ipv6 ? AF_INET6 : AF_INET;
        listen_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage addr = Loopback(family, port);
        if (::bind(listen_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            ::listen(listen_, 0) != 0)
            return;
        port_ = LocalPort(listen_);
        addr = Loopback(family, port_);
        for (int i = 0; i < 16 && !stalled_; ++i) {
            const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            held_.push_back(fd);
            if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
                continue;
            if (errno != EINPROGRESS)
                break;
            pollfd wait{fd, POLLOUT, 0};
            stalled_ = ::poll(&wait, 1, 300) == 0;
        }
    }
    ~StalledPort()
    {
        for (int fd : held_)
            ::close(fd);
        ::close(listen_);
    }
    StalledPort(const StalledPort &) = delete;
    StalledPort &operator=(const StalledPort &) = delete;

    uint16_t Port() const { return port_; }
    bool Stalled() const { return stalled_; }

private:
    static sockaddr_storage Loopback(int family, uint16_t port)
    {
        sockaddr_storage addr{};
        if (family == AF_INET6) {
            auto *v6 = reinterpret_cast<sockaddr_in6 *>(&addr);
            v6->sin6_family = AF_INET6;
            v6->sin6_addr = in6addr_loopback;
            v6->sin6_port = htons(port);
        } else {
            auto *v4 = reinterpret_cast<sockaddr_in *>(&addr);
            v4->sin_family = AF_INET;
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            v4->sin_port = htons(port);
        }
        return addr;
    }

    int listen_ = -1;
    uint16_t port_ = 0;
    bool stalled_ = false;
    std::vector<int> held_;
};

// Reads until the peer closes or resets the connection, or timeoutMs pass
// without data.
inline ReadResult ReadToEnd(int fd, int timeoutMs = 5000)
{
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ReadResult result;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            result.Bytes.append(buf, size_t(n));
            continue;
        }
        if (n == 0)
            result.End = ReadEnd::Closed;
        else if (errno == EINTR)
            continue;
        else if (errno == EAGAIN || errno == EWOULDBLOCK)
            result.End = ReadEnd::TimedOut;
        else
            result.End = errno == ECONNRESET ? ReadEnd::Reset : ReadEnd::Failed;
        return result;
    }
}

// Everything the peer sent before it closed (or reset) the connection. When
// it stays open for timeoutMs, "<still open>" follows the bytes, so that a
// comparison with what a closing peer should have sent fails: silence is not
// a close.
inline std::string ReadAll(int fd, int timeoutMs = 5000)
{
    ReadResult result = ReadToEnd(fd, timeoutMs);
    if (result.End == ReadEnd::TimedOut)
        result.Bytes += "<still open>";
    else if (result.End == ReadEnd::Failed)
        result.Bytes += "<receive failed>";
    return result.Bytes;
}

// A browser's request to a proxy for http://127.0.0.1:port<path>.
inline std::string GetRequest(uint16_t port, const std::string &path)
{
    const std::string host = "127.0.0.1:" + std::to_string(port);
    return "GET http://" + host + path + " HTTP/1.1\r\nHost: " + host +
           "\r\nProxy-Connection: Keep-Alive\r\n\r\n";
}

inline bool SendText(int fd, const std::string &text)
{
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
}

} // namespace testsupport
