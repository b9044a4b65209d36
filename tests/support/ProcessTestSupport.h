#pragma once
// The process as a hostile or careless system leaves it: capabilities taken
// away from the test's thread, a lowered limit on open descriptors, and peers
// in another process that hold many connections (their ends must not count
// against this process's descriptors).

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

namespace testsupport {

// The descriptors this process has open, and the highest number among them
// (the process may have been handed high ones by whoever started it). A
// thread waiting in a blocking accept holds a number that is not listed
// until a connection comes, so the count misses it.
inline int CountOpenDescriptors(int *highest = nullptr)
{
    int count = 0;
    if (highest != nullptr)
        *highest = -1;
    if (DIR *dir = ::opendir("/proc/self/fd")) {
        while (dirent *entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            ++count;
            const int fd = std::atoi(entry->d_name);
            if (highest != nullptr && fd != ::dirfd(dir) && fd > *highest)
                *highest = fd;
        }
        ::closedir(dir);
        --count; // the directory itself
    }
    return count;
}

// The open sockets of this process, those numbered `from` and up.
inline int CountOpenSockets(int from = 0)
{
    int count = 0;
    if (DIR *dir = ::opendir("/proc/self/fd")) {
        while (dirent *entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.' || std::atoi(entry->d_name) < from)
                continue;
            char target[64] = {};
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            if (::readlink(link.c_str(), target, sizeof target - 1) > 0 &&
                std::string_view(target).starts_with("socket:"))
                ++count;
        }
        ::closedir(dir);
    }
    return count;
}

// The number the next descriptor would get, or -1 when none is left.
inline int LowestFreeDescriptor()
{
    const int fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd >= 0)
        ::close(fd);
    return fd;
}

// The lowest port an ordinary user may listen on (1024 unless the system
// says otherwise).
inline int FirstUnprivilegedPort()
{
    int port = 1024;
    if (FILE *file = std::fopen("/proc/sys/net/ipv4/ip_unprivileged_port_start", "r")) {
        if (std::fscanf(file, "%d", &port) != 1)
            port = 1024;
        std::fclose(file);
    }
    return port;
}

// Takes capabilities out of the calling thread's effective set for its
// lifetime, so root meets the checks an ordinary user meets. Threads started
// meanwhile keep the reduced set. Without those capabilities (not root) it
// changes nothing.
class DropCapabilities
{
public:
    explicit DropCapabilities(std::initializer_list<int> capabilities)
    {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        for (int cap : capabilities)
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        ok_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~DropCapabilities()
    {
        if (ok_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    DropCapabilities(const DropCapabilities &) = delete;
    DropCapabilities &operator=(const DropCapabilities &) = delete;

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool ok_ = false;
};

// Lowers the soft limit on open descriptors for its lifetime.
class DescriptorLimit
{
public:
    explicit DescriptorLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        ok_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    bool Ok() const { return ok_; }
    DescriptorLimit(const DescriptorLimit &) = delete;
    DescriptorLimit &operator=(const DescriptorLimit &) = delete;

private:
    rlimit saved_{};
    bool ok_ = false;
};

// A child process that opens `count` connections to 127.0.0.1:port, one
// after the other, and holds them until Leave(). It only calls the system
// (socket, connect, read, write), as a child of a threaded process must.
class HeldConnections
{
public:
    HeldConnections(uint16_t port, int count)
    {
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0)
            return;
        if (::pipe2(fromChild, O_CLOEXEC | O_NONBLOCK) != 0) {
            ::close(toChild[0]);
            ::close(toChild[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            RunChild(port, count, toChild[0], fromChild[1]);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        control_ = toChild[1];
        progress_ = fromChild[0];
    }
    ~HeldConnections() { Leave(); }
    HeldConnections(const HeldConnections &) = delete;
    HeldConnections &operator=(const HeldConnections &) = delete;

    // Connections made so far; -1 once one could not be made.
    int Connected()
    {
        char bytes[256];
        for (ssize_t n; (n = ::read(progress_, bytes, sizeof bytes)) > 0;)
            for (ssize_t i = 0; i < n; ++i) {
                if (bytes[i] == 'x')
                    failed_ = true;
                else
                    ++connected_;
            }
        return failed_ ? -1 : connected_;
    }

    // Closes every connection and waits for the child to end.
    void Leave()
    {
        if (pid_ <= 0)
            return;
        ::close(control_);
        ::close(progress_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    [[noreturn]] static void RunChild(uint16_t port, int count, int control, int progress)
    {
        // Copies of the parent's sockets would keep its connections and
        // listeners alive after the parent has closed them.
        const unsigned low = unsigned(control < progress ? control : progress);
        const unsigned high = unsigned(control < progress ? progress : control);
        ::close_range(3, low - 1, 0);
        ::close_range(low + 1, high - 1, 0);
        ::close_range(high + 1, ~0u, 0);
        // The parent's limit may be low already; the child needs its own.
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            const bool ok =
                fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
            const char mark = ok ? '.' : 'x';
            (void)!::write(progress, &mark, 1);
            if (!ok)
                break;
        }
        // Holds everything until the parent closes its end.
        char byte;
        while (::read(control, &byte, 1) > 0) {
        }
        ::_exit(0);
    }

    pid_t pid_ = -1;
    int control_ = -1;
    int progress_ = -1;
    int connected_ = 0;
    bool failed_ = false;
};

// More connections than this process may hold: peers in another process
// open `count` connections to 127.0.0.1:port while the soft limit on
// descriptors sits `headroom` above the highest one open now. Both end with
// this object; the sockets open before are remembered.
class DescriptorFlood
{
public:
    DescriptorFlood(uint16_t port, int count, int headroom)
        : socketsBefore_(CountOpenSockets()), count_(count), peers_(port, count),
          limit_(rlim_t(HighestOpen() + 1 + headroom))
    {}

    bool LimitLowered() const { return limit_.Ok(); }
    bool AllConnected() { return peers_.Connected() == count_; }
    // The peers close their connections and go.
    void Leave() { peers_.Leave(); }
    int SocketsBefore() const { return socketsBefore_; }

private:
    static int HighestOpen()
    {
        int highest = 0;
        CountOpenDescriptors(&highest);
        return highest;
    }

    const int socketsBefore_;
    const int count_;
    HeldConnections peers_;
    DescriptorLimit limit_;
};

} // namespace testsupport
