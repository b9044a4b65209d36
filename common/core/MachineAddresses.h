#pragma once
// The addresses this machine's adapters hold, the ones a server may be bound
// to.

#include "common/core/IpAddress.h"

#include <vector>

namespace zelto {

// Each address once, in the system's order (IPv4 and IPv6, loopback
// included). IPv6 link-local addresses are left out: binding one needs the
// adapter's scope, which a stored address text does not carry. Empty when
// the adapters could not be queried.
std::vector<IpAddress> MachineAddresses();

} // namespace zelto
