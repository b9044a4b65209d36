/*
 * Opens a listening TCP socket for one endpoint and port. With no address it tries an IPv6 socket
 * with IPV6_V6ONLY cleared, and falls back to IPv4 when that socket or option fails. Any failing
 * step returns failedAt with that step and errno, and the local UniqueFd is dropped with it.
 */
#include "common/core/TcpListener.h"

#include "common/core/Sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace zelto {

namespace {

// The result of a failed step: Socket stays default-constructed and DualStack stays false.
TcpListenerOpen failedAt(ListenStep step, int error)
{
    TcpListenerOpen result;
    result.FailedStep = step;
    result.Error = error;
    return result;
}

} // namespace

TcpListenerOpen OpenTcpListener(const ListenEndpoint &where, uint16_t port, int backlog,
                                bool nonBlocking)
{
    const bool any = !where.Address;
    const bool v6 = where.Address && where.Address->Family == IpFamily::V6;
    UniqueFd fd = CreateTcpSocket(any || v6 ? AF_INET6 : AF_INET);
    // Starts true only when no address was given and the IPv6 socket exists; the setsockopt result
    // then decides it.
    bool dualStack = any && fd.valid();
    if (any && dualStack) {
        int off = 0;
        dualStack = ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) == 0;
    }
    // No IPv6 on this machine: every address is every IPv4 address.
    if (any && !dualStack)
        fd = CreateTcpSocket(AF_INET);
    // errno comes from the last CreateTcpSocket call, which is the IPv4 retry when dual stack
    // failed.
    if (!fd.valid())
        return failedAt(ListenStep::Create, errno);
    if (nonBlocking) {
        const int flags = ::fcntl(fd.get(), F_GETFL);
        if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0)
            return failedAt(ListenStep::Create, errno);
    }
    SetReuseAddress(fd.get());
    sockaddr_storage address{};
    socklen_t length = 0;
    // Dual stack binds in6addr_any; a single IPv6 address overwrites it with its own bytes and
    // scope.
    if (dualStack || v6) {
        // One address of IPv6 only: an IPv4 socket may share its port.
        if (v6) {
            int on = 1;
            ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        }
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&address);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        in6->sin6_addr = in6addr_any;
        if (v6) {
            std::copy(where.Address->Bytes.begin(), where.Address->Bytes.end(),
                      in6->sin6_addr.s6_addr);
            in6->sin6_scope_id = where.ScopeId;
        }
        length = sizeof *in6;
    } else {
        auto *in4 = reinterpret_cast<sockaddr_in *>(&address);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        in4->sin_addr.s_addr = htonl(INADDR_ANY);
        // The first four bytes of Bytes are copied into s_addr as stored, with no htonl; without
        // an address INADDR_ANY stays.
        if (where.Address)
            std::copy(where.Address->Bytes.begin(), where.Address->Bytes.begin() + 4,
                      reinterpret_cast<uint8_t *>(&in4->sin_addr.s_addr));
        length = sizeof *in4;
    }
    if (::bind(fd.get(), reinterpret_cast<sockaddr *>(&address), length) != 0)
        return failedAt(ListenStep::Bind, errno);
    if (::listen(fd.get(), backlog) != 0)
        return failedAt(ListenStep::Listen, errno);
    TcpListenerOpen result;
    result.Socket = std::move(fd);
    // Tells the caller whether IPv4 peers reach this socket as well.
    result.DualStack = dualStack;
    return result;
}

} // namespace zelto
