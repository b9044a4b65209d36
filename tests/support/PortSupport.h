#pragma once
// Ports for a program under test to listen on, and whether a process listens
// on a port.
//
// The system's own choice (port 0) comes from the range it also hands every
// outgoing connection of every test running beside this one, so a port
// chosen that way can be taken between the moment it is chosen and the
// moment the program listens, or between a Stop and the next Start. These
// ports lie below that range, where only an explicit bind takes a port: a
// counter shared by every test process on the machine hands each one out
// once, and each is checked free on the address the program will listen on,
// by the programs' own listener. Another program that took it anyway is the
// one case left, and StartOnFreshPorts tries again with fresh ports.

#include "common/core/IpAddress.h"
#include "common/core/TcpListener.h"

#include <QDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// The rows' and options' word for every address of both families.
inline constexpr std::string_view AnyAddress = "Any address";

namespace detail {

// The lowest port the system hands out by itself (ip_local_port_range).
inline uint16_t LowestEphemeralPort()
{
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    unsigned low = 32768;
    range >> low;
    return uint16_t(low);
}

// The next number of the machine-wide counter, taken under a file lock so
// that test processes running at once never get the same one.
inline unsigned NextTicket()
{
    const std::string path = QDir::tempPath().toStdString() + "/zelto-test-ports";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return unsigned(::getpid()) * 7u;
    ::flock(fd, LOCK_EX);
    char text[32] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    unsigned ticket = got > 0 ? unsigned(std::strtoul(text, nullptr, 10)) : 0;
    const std::string next = std::to_string(ticket + 1) + "\n";
    ::ftruncate(fd, 0);
    ::pwrite(fd, next.data(), next.size(), 0);
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return ticket;
}

inline zelto::ListenEndpoint EndpointOf(std::string_view address)
{
    zelto::ListenEndpoint where;
    if (!address.empty() && address != AnyAddress)
        where.Address = zelto::ParseIpAddress(address);
    return where;
}

} // namespace detail

// A port free a moment ago for listening on `address`: "Any address" (or
// empty) for every address of both families, or an IPv4 or IPv6 address.
// 0 when none could be found.
inline uint16_t FreePortFor(std::string_view address = "127.0.0.1")
{
    constexpr unsigned first = 20000;
    const unsigned end = detail::LowestEphemeralPort();
    const zelto::ListenEndpoint where = detail::EndpointOf(address);
    if (end <= first + 1000) {
        // No room below the system's range on this machine: its own choice.
        const zelto::TcpListenerOpen open = zelto::OpenTcpListener(where, 0, 1, false);
        if (!open.Socket)
            return 0;
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        ::getsockname(open.Socket.get(), reinterpret_cast<sockaddr *>(&bound), &length);
        return bound.ss_family == AF_INET6
                   ? ntohs(reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port)
                   : ntohs(reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
    }
    for (unsigned tries = 0; tries < end - first; ++tries) {
        const auto port = uint16_t(first + detail::NextTicket() % (end - first));
        if (zelto::OpenTcpListener(where, port, 1, false).Socket)
            return port;
    }
    return 0;
}

enum class PortStart
{
    Started, // the program listens on the ports it was given
    Taken,   // a port was taken meanwhile ("Address already in use")
    Failed,  // anything else: not tried again
};

// Calls start(ports) with one fresh port per address (FreePortFor) until it
// reports anything but Taken, at most five times. The ports it started on,
// or none.
template <typename Start>
std::vector<uint16_t> StartOnFreshPorts(const std::vector<std::string> &addresses, Start start)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::vector<uint16_t> ports;
        for (const std::string &address : addresses)
            ports.push_back(FreePortFor(address));
        switch (start(ports)) {
        case PortStart::Started:
            return ports;
        case PortStart::Taken:
            std::fprintf(stderr, "A port was taken before the program listened: trying again\n");
            continue;
        case PortStart::Failed:
            return {};
        }
    }
    return {};
}

namespace detail {

// Whether process `pid` holds a TCP socket (either family) in `state` ("0A"
// listening, "01" established) on local port `local` and, unless 0, remote
// port `remote`, as the system's socket tables and the process's descriptors
// say.
inline bool ProcessHoldsTcpSocket(pid_t pid, const char *state, uint16_t local, uint16_t remote)
{
    const auto portOf = [](const std::string &address) {
        const auto colon = address.rfind(':');
        return colon == std::string::npos ? 0ul
                                          : std::stoul(address.substr(colon + 1), nullptr, 16);
    };
    std::set<std::string> inodes;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // headings
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, localAddress, remoteAddress, socketState, queues, timer, retransmits,
                uid, timeout, inode;
            fields >> slot >> localAddress >> remoteAddress >> socketState >> queues >> timer >>
                retransmits >> uid >> timeout >> inode;
            if (socketState == state && portOf(localAddress) == local &&
                (remote == 0 || portOf(remoteAddress) == remote) && inode != "0")
                inodes.insert("socket:[" + inode + "]");
        }
    }
    if (inodes.empty())
        return false;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System)) {
        char target[64] = {};
        const std::string link = fds.filePath(fd).toStdString();
        if (::readlink(link.c_str(), target, sizeof target - 1) > 0 && inodes.count(target))
            return true;
    }
    return false;
}

} // namespace detail

// Whether process `pid` has a socket listening on TCP `port` (any address,
// either family): what "it stopped listening" means, whatever another
// process may do with the port meanwhile.
inline bool ProcessListensOn(pid_t pid, uint16_t port)
{
    return detail::ProcessHoldsTcpSocket(pid, "0A", port, 0);
}

// Whether process `pid` has accepted the connection that came from
// `remotePort` to its `port`: it holds a descriptor of it (a connection
// still waiting in the listener's queue has none).
inline bool ProcessAccepted(pid_t pid, uint16_t port, uint16_t remotePort)
{
    return detail::ProcessHoldsTcpSocket(pid, "01", port, remotePort);
}

inline bool ListensOn(uint16_t port)
{
    return ProcessListensOn(::getpid(), port);
}

} // namespace testsupport
