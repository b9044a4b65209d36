#pragma once
// A TCP socket listening on every local address or on one: the one place
// that decides how "every address" covers both families. A dual-stack IPv6
// socket takes IPv4 peers as well (they arrive v4-mapped, which IpAddressOf
// reads as the IPv4 address); where the machine has no IPv6 the socket is
// IPv4 alone. A socket on one IPv6 address takes IPv6 only, so an IPv4 row on
// the same port can listen beside it.

#include "common/core/IpAddress.h"
#include "common/core/UniqueFd.h"

#include <cstdint>
#include <optional>

namespace zelto {

struct ListenEndpoint
{
    std::optional<IpAddress> Address; // nothing: every local address
    uint32_t ScopeId = 0;             // the interface of a link-local IPv6 address
};

enum class ListenStep
{
    Create,
    Bind,
    Listen
};

struct TcpListenerOpen
{
    UniqueFd Socket;        // invalid when a step failed
    bool DualStack = false; // every address of both families
    ListenStep FailedStep = ListenStep::Create;
    int Error = 0; // the system's error number of the failed step
};

// Close-on-exec, SO_REUSEADDR, out of the descriptor reserve, non-blocking
// when asked, listening with `backlog`. Nothing is left open on failure.
TcpListenerOpen OpenTcpListener(const ListenEndpoint &where, uint16_t port, int backlog,
                                bool nonBlocking);

} // namespace zelto
