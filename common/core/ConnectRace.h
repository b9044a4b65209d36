#pragma once
// Connecting to a target that has several addresses, in the spirit of RFC
// 8305: the families take turns, each attempt gets a short head start before
// the next one begins while the earlier ones keep trying, and the first
// connection made wins. A host whose IPv6 path is broken still connects
// quickly over IPv4, and the other way round.

#include "common/core/IpAddress.h"
#include "common/core/UniqueFd.h"

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

namespace zelto {

// How long an attempt has to itself before the next address is tried too
// (RFC 8305's recommended connection attempt delay).
inline constexpr std::chrono::milliseconds ConnectHeadStart{250};
// The longest any one address is waited for: an address whose answers never
// come does not hold the whole connect for the system's time-out of minutes.
inline constexpr std::chrono::milliseconds ConnectAttemptTimeout{10000};

struct ConnectTimings
{
    std::chrono::milliseconds HeadStart = ConnectHeadStart;
    std::chrono::milliseconds AttemptTimeout = ConnectAttemptTimeout;
};

struct RaceResult
{
    // Connected, blocking, close-on-exec; invalid when no address answered.
    UniqueFd Socket;
    // The address it is connected to.
    IpAddress Address;
    // Without a socket: the error of the last attempt that ended (ETIMEDOUT
    // for one that ran out of time; 0 when there was no address).
    int Error = 0;
};

// The addresses in the order they are tried: the families alternate,
// starting with the family of the first address, each family in its own
// order (RFC 8305 section 4).
std::vector<IpAddress> InterleaveFamilies(std::span<const IpAddress> addresses);

// Connects to `port` at the first of the addresses (interleaved as above)
// that accepts. A failed attempt lets the next one start at once; the
// attempts still running when one connects are closed. One address costs
// one non-blocking connect and a wait, on the calling thread.
RaceResult ConnectFirst(std::span<const IpAddress> addresses, uint16_t port,
                        const ConnectTimings &timings = {});

} // namespace zelto
