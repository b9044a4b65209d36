#pragma once
// Thin socket layer over POSIX: one owner per descriptor, address helpers.

#include "common/core/IpAddress.h"
#include "common/core/UniqueFd.h"

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto {

// The TCP port a stored port number stands for: its low 16 bits. The dialogs
// take only 1 to 65535, but a settings or project file may hold any 32-bit
// number, and such a number has always listened and connected this way.
inline uint16_t TcpPortOf(int32_t number)
{
    return uint16_t(uint32_t(number) & 0xFFFFu);
}

// A dotted-decimal IPv4 text (four numbers 0..255) converted directly.
std::optional<in_addr> ParseDottedIPv4(std::string_view text);

// Dotted text first, then a name lookup (getaddrinfo, thread-safe); the first
// IPv4 address of the answer, or nothing.
std::optional<in_addr> ResolveIPv4(const std::string &host);

// Every address a host text stands for, of either family, in the order the
// system's resolver prefers them: dotted IPv4 text (as ParseDottedIPv4 reads
// it) and IPv6 text, with or without brackets, directly; any other text by
// name lookup (getaddrinfo, thread-safe). Each address once; none when the
// text names none.
std::vector<IpAddress> ResolveAddresses(const std::string &host);

// Four decimal numbers without leading zeros, joined by dots.
std::string IPv4ToText(in_addr addr);

// Descriptors kept free for the window, its dialogs and file saves: the
// engines never hold one of the highest DescriptorReserve numbers below the
// soft limit on open descriptors (a quarter of the limit when that is
// smaller). The system hands out the lowest free number, so a descriptor that
// lands up there means that fewer than the reserve are left; checking its
// number costs nothing, where counting the open descriptors costs a walk over
// all of them.
inline constexpr int DescriptorReserve = 64;

// The first reserved number: the soft limit less the reserve.
int DescriptorReserveStart();

// Moves `fd` below the reserve when it holds a reserved number and a lower
// one is free. False when it stays in the reserve: the caller holds it only
// briefly, or lets it go.
bool KeepOutOfReserve(UniqueFd &fd);

// A new TCP stream socket of the family with close-on-exec set, and with the
// socket() type flags given (SOCK_NONBLOCK). It is never left in the
// descriptor reserve: when no lower number is free it fails with EMFILE.
UniqueFd CreateTcpSocket(int family = AF_INET, int flags = 0);

// The system's text for an error number ("Too many open files"); safe on
// any thread.
std::string SystemErrorText(int error);

// The system's text for an error number, then the port: "Address already in
// use (port 8080)", the line that tells the administrator what to do about a
// socket that could not listen.
std::string SocketErrorLine(int error, int32_t port);

// Sets SO_REUSEADDR so that a port can be listened on again at once.
bool SetReuseAddress(int fd);

// Sends all bytes without raising SIGPIPE; returns false on failure.
bool SendAll(int fd, const char *data, std::size_t size);

} // namespace zelto
