/*
 * Address parsing and resolving, the descriptor reserve, and small wrappers over POSIX socket
 * calls. ParseDottedIPv4 is the strict first step of both resolvers, so a dotted text never
 * reaches the system resolver. CreateTcpSocket depends on KeepOutOfReserve, which reads the soft
 * descriptor limit afresh on each call through DescriptorReserveStart.
 */
#include "common/core/Sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace zelto {

std::optional<in_addr> ParseDottedIPv4(std::string_view text)
{
    uint32_t parts[4];
    std::size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return std::nullopt;
            ++pos;
        }
        std::size_t digits = 0;
        uint32_t value = 0;
        // The cap of 4 digits lets the loop read one digit too many, so "1234" gives 1234 and
        // fails below rather than passing as 123. Leading zeros are accepted as decimal: "010"
        // reads as 10.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
            value = value * 10 + uint32_t(text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255)
            return std::nullopt;
        parts[i] = value;
    }
    if (pos != text.size())
        return std::nullopt;
    in_addr addr{};
    addr.s_addr = htonl(parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3]);
    return addr;
}

std::optional<in_addr> ResolveIPv4(const std::string &host)
{
    if (auto direct = ParseDottedIPv4(host))
        return direct;
    // An embedded NUL would cut the c_str() given to getaddrinfo short, so such a name is refused
    // rather than resolved by its prefix.
    if (host.empty() || host.find('\0') != std::string::npos)
        return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *result = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || result == nullptr)
        return std::nullopt;
    // With AF_INET hints every answer is IPv4, so the first entry reads as sockaddr_in; later
    // entries are ignored.
    in_addr addr = reinterpret_cast<sockaddr_in *>(result->ai_addr)->sin_addr;
    ::freeaddrinfo(result);
    return addr;
}

std::vector<IpAddress> ResolveAddresses(const std::string &host)
{
    if (const std::optional<in_addr> dotted = ParseDottedIPv4(host)) {
        IpAddress address;
        std::memcpy(address.Bytes.data(), &*dotted, 4);
        return {address};
    }
    if (host.empty() || host.find('\0') != std::string::npos)
        return {};
    // "[::1]" is read as "::1" and counted as bracketed; a text with a bracket at only one end is
    // taken as it stands.
    const std::string_view inside = host.starts_with('[') && host.ends_with(']')
                                        ? std::string_view(host).substr(1, host.size() - 2)
                                        : std::string_view(host);
    const bool bracketed = inside.size() != host.size();
    // Brackets hold an IPv6 address, never a name or an IPv4 address.
    if (bracketed && inside.find(':') == std::string_view::npos)
        return {};
    if (const std::optional<IpAddress> literal = ParseIpAddress(inside))
        return {*literal};
    // A bracketed text that is not an IPv6 literal is never looked up as a name.
    if (bracketed)
        return {};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *result = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0)
        return {};
    std::vector<IpAddress> addresses;
    // The same address can come back in several entries; each is kept once, in the resolver's
    // order.
    for (const addrinfo *entry = result; entry != nullptr; entry = entry->ai_next) {
        const std::optional<IpAddress> address = IpAddressOf(entry->ai_addr);
        if (address && std::find(addresses.begin(), addresses.end(), *address) == addresses.end())
            addresses.push_back(*address);
    }
    ::freeaddrinfo(result);
    return addresses;
}

std::string IPv4ToText(in_addr addr)
{
    char buffer[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr, buffer, sizeof buffer);
    return buffer;
}

int DescriptorReserveStart()
{
    rlimit limit{};
    // An unreadable limit, or one at or above INT_MAX (unlimited included), means no reserve,
    // since every descriptor number is below INT_MAX.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= rlim_t(INT_MAX))
        return INT_MAX;
    const int soft = int(limit.rlim_cur);
    // A soft limit of 1024 gives 1024 - 64 = 960; a limit of 100 gives 100 - 25 = 75, since a
    // quarter is smaller than 64.
    return soft - std::min(DescriptorReserve, soft / 4);
}

bool KeepOutOfReserve(UniqueFd &fd)
{
    const int start = DescriptorReserveStart();
    // An invalid descriptor counts as not reserved, so the caller sees the original failure
    // itself.
    if (!fd.valid() || fd.get() < start)
        return true;
    // Something below may have been closed since this one was handed out.
    const int lower = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
    // F_DUPFD_CLOEXEC hands out the lowest free number from 0; a copy under the reserve start
    // replaces the reserved descriptor in fd.
    if (lower >= 0 && lower < start) {
        fd.reset(lower);
        return true;
    }
    // A copy that also landed in the reserve is closed again, and fd keeps its reserved number.
    if (lower >= 0)
        ::close(lower);
    return false;
}

UniqueFd CreateTcpSocket(int family, int flags)
{
    UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | flags, 0));
    // A socket that cannot leave the reserve is dropped, and errno is set to EMFILE so callers
    // report it as descriptors running out.
    if (!KeepOutOfReserve(fd)) {
        fd.reset();
        errno = EMFILE;
    }
    return fd;
}

std::string SystemErrorText(int error)
{
    char buffer[256] = {};
    // The GNU form returns the text, which need not be in the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

std::string SocketErrorLine(int error, int32_t port)
{
    return SystemErrorText(error) + " (port " + std::to_string(port) + ")";
}

bool SetReuseAddress(int fd)
{
    int one = 1;
    return ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0;
}

bool SendAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. EINTR retries
        // the same remainder; any other error returns false, possibly after part of the data went
        // out.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += sent;
        size -= std::size_t(sent);
    }
    return true;
}

} // namespace zelto
