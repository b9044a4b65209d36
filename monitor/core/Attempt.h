#pragma once
// A recorded attempt as it goes out beyond its row.

#include "monitor/core/WallClock.h"

#include <cstdint>
#include <string>

namespace zelto::monitor {

// One recorded attempt, with the addresses and ports as its row shows them.
struct Attempt
{
    WallClockTime When;
    std::string RemoteAddress;
    int32_t RemotePort = 0;
    std::string LocalAddress; // "Any address" stays as it is
    uint16_t LocalPort = 0;
};

} // namespace zelto::monitor
