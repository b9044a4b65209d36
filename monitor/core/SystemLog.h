#pragma once
// One line per event to the system log, in the bytes syslog(3) sends: a
// datagram "<priority>Mmm dd hh:mm:ss identity[pid]: message" to the log
// daemon's socket. Sending it ourselves keeps the socket's place a setting,
// so a test can bind its own and read exactly what the daemon would get.

#include "common/core/UniqueFd.h"
#include "monitor/core/WallClock.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

class QSocketNotifier;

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

// Lines kept while the log daemon is behind; beyond them lines are dropped
// (and counted), so a flood cannot grow the program without bound.
inline constexpr std::size_t MaxPendingSystemLogLines = 100000;

class SystemLog
{
public:
    explicit SystemLog(std::string identity, std::string socketPath = DefaultSystemLogSocket);
    ~SystemLog();
    SystemLog(const SystemLog &) = delete;
    SystemLog &operator=(const SystemLog &) = delete;

    void SetSocketPath(std::string socketPath);
    const std::string &SocketPath() const { return socketPath_; }

    // Sends one message at auth.notice. Never waits: a log daemon that is
    // behind (its queue is short; a burst of attempts fills it at once) gets
    // the line later, in order, from the event loop of this thread. False
    // when no log daemon listens: the line is dropped, since the caller runs
    // on the window's thread and the attempt is in the project's log anyway.
    bool Notice(std::string_view message, WallClockTime time);

    // At the end of the program: sends the lines still waiting, waiting for
    // the log daemon to take them until `deadline` at the latest. Returns
    // how many could not be sent (they are dropped and counted).
    std::size_t SendWaiting(std::chrono::steady_clock::time_point deadline);

    std::size_t PendingCount() const { return pending_.size(); }
    uint64_t DroppedCount() const { return dropped_; }

private:
    enum class SendResult
    {
        Sent,
        Busy,  // the daemon's queue is full: try again when writable
        Failed // no daemon
    };
    SendResult Send(const std::string &datagram);
    bool Connect();
    void Flush();
    // Flush runs when the daemon has room again.
    void WaitForRoom();
    void DropNotifier();

    std::string identity_;
    std::string socketPath_;
    UniqueFd socket_; // connected to socketPath_, so writability means room
    std::deque<std::string> pending_;
    std::unique_ptr<QSocketNotifier> writable_;
    uint64_t dropped_ = 0;
};

} // namespace zelto::monitor
