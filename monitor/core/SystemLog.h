#pragma once
// One line per event to the system log, in the bytes syslog(3) sends: a
// datagram "<priority>Mmm dd hh:mm:ss identity[pid]: message" to the log
// daemon's socket. Sending it ourselves keeps the socket's place a setting,
// so a test can bind its own and read exactly what the daemon would get.

#include "common/core/UniqueFd.h"
#include "monitor/core/WallClock.h"

#include <string>
#include <string_view>

namespace zelto::monitor {

// Where the log daemon (journald, rsyslog) listens on Linux.
inline constexpr const char *DefaultSystemLogSocket = "/dev/log";

// Facility auth (4) at level notice (5): security events a daemon reports.
inline constexpr int AuthNotice = 4 * 8 + 5;

// The datagram for one message, its time in the local wall clock as the
// log daemon shows it ("Jan  5 09:03:07", English month names whatever the
// locale, day padded with a blank).
std::string SystemLogDatagram(int priority, WallClockTime time, std::string_view identity, long pid,
                              std::string_view message);

class SystemLog
{
public:
    explicit SystemLog(std::string identity, std::string socketPath = DefaultSystemLogSocket);

    void SetSocketPath(std::string socketPath) { socketPath_ = std::move(socketPath); }
    const std::string &SocketPath() const { return socketPath_; }

    // Sends one message at auth.notice. Never waits: with no log daemon, or
    // one that is behind, the line is dropped and the result is false, since
    // the caller runs on the window's thread and the attempt itself is kept
    // in the project's log anyway.
    bool Notice(std::string_view message, WallClockTime time);

private:
    std::string identity_;
    std::string socketPath_;
    UniqueFd socket_;
};

} // namespace zelto::monitor
