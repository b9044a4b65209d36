#pragma once
// The one place a recorded attempt goes out to the rest of the machine: the
// system log and the desktop notices, each of which the user can turn off.
// The port monitor calls Announce once per attempt it recorded; attempts it
// does not record never get here.

#include "monitor/core/Attempt.h"
#include "monitor/core/DesktopNotices.h"
#include "monitor/core/SystemLog.h"

#include <cstdint>
#include <string>

namespace zelto::monitor {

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
    DesktopNotices &Notices() { return notices_; }

    void Announce(const Attempt &attempt);

private:
    SystemLog systemLog_;
    bool systemLogEnabled_ = true;
    DesktopNotices notices_;
};

// The stored choices, each on when none is stored.
inline constexpr const char *SystemLogOption = "SystemLog";
inline constexpr const char *DesktopNoticesOption = "DesktopNotices";
bool LoadAlertOption(const char *name);
// Stores "1" or "0"; false when the store could not be written.
bool SaveAlertOption(const char *name, bool enabled);

} // namespace zelto::monitor
