#pragma once
// The one place a recorded attempt goes out to the rest of the machine: the
// system log today, and any later listener (a desktop notice) beside it.
// The port monitor calls Announce once per attempt it recorded; attempts it
// does not record never get here.

#include "monitor/core/SystemLog.h"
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

// The system log line, one fixed form for the tools that read it:
// "Connection attempt from A port P to L port Q".
std::string AttemptLogMessage(const Attempt &attempt);

// The identity the port monitor's lines carry in the system log.
inline constexpr const char *SystemLogIdentity = "ZeltoIDS";

class AttemptAlerts
{
public:
    AttemptAlerts() : systemLog_(SystemLogIdentity) {}

    // On unless the user turned it off.
    bool SystemLogEnabled() const { return systemLogEnabled_; }
    void SetSystemLogEnabled(bool enabled) { systemLogEnabled_ = enabled; }
    SystemLog &Log() { return systemLog_; }

    void Announce(const Attempt &attempt);

private:
    SystemLog systemLog_;
    bool systemLogEnabled_ = true;
};

// The stored choice (option "SystemLog", "1" or "0"; on when none is stored).
bool LoadSystemLogOption();
// False when the store could not be written.
bool SaveSystemLogOption(bool enabled);

} // namespace zelto::monitor
