/*
 * Builds syslog-format datagrams and sends them over a nonblocking Unix datagram socket connected
 * to the log daemon's path. Notice sends at once when nothing is waiting; when the daemon's queue
 * is full, the line joins pending_, and a write notifier on the socket calls Flush from the event
 * loop until the queue drains. Send reconnects once after a hard error, so a daemon that restarted
 * is found again. socket_, pending_ and the notifier are shared by all the methods: SetSocketPath
 * drops all three before it connects anew, and SendWaiting empties the queue with blocking polls
 * and counts whatever is left in dropped_.
 */
#include "monitor/core/SystemLog.h"

#include <QSocketNotifier>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zelto::monitor {

std::string SystemLogDatagram(int priority, WallClockTime time, std::string_view identity, long pid,
                              std::string_view message)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Flooring to the day makes time - day the time since local midnight; 5 Jan 09:03:07.450 at
    // AuthNotice gives the head "<37>Jan  5 09:03:07 ", the milliseconds cut off by the floor to
    // seconds.
    const auto day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss clock{std::chrono::floor<std::chrono::seconds>(time - day)};
    char head[64];
    std::snprintf(head, sizeof head, "<%d>%s %2u %02d:%02d:%02d ", priority,
                  months[unsigned(date.month()) - 1], unsigned(date.day()),
                  int(clock.hours().count()), int(clock.minutes().count()),
                  int(clock.seconds().count()));
    std::string datagram = head;
    datagram += identity;
    datagram += '[';
    datagram += std::to_string(pid);
    datagram += "]: ";
    datagram += message;
    return datagram;
}

SystemLog::SystemLog(std::string identity, std::string socketPath)
    : identity_(std::move(identity)), socketPath_(std::move(socketPath))
{
    // Connected at once, like openlog with LOG_NDELAY: the descriptor is
    // taken while plenty are free, not amid a flood of attempts.
    Connect();
}

SystemLog::~SystemLog() = default;

void SystemLog::SetSocketPath(std::string socketPath)
{
    // The notifier goes before the socket closes, so it never watches a closed descriptor; lines
    // waiting for the old daemon are discarded without being counted in dropped_.
    DropNotifier();
    pending_.clear();
    socket_.reset();
    socketPath_ = std::move(socketPath);
    Connect();
}

bool SystemLog::Connect()
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An empty path, or one that would fill sun_path and leave no room for the zero the zeroed
    // address keeps after it, makes no socket at all.
    if (socketPath_.empty() || socketPath_.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, socketPath_.data(), socketPath_.size());
    // Nonblocking, so a full daemon queue makes send return EAGAIN instead of stalling the calling
    // thread; SOCK_CLOEXEC keeps the descriptor out of programs started by exec.
    socket_.reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket_ || ::connect(socket_.get(), reinterpret_cast<const sockaddr *>(&address),
                              sizeof address) != 0) {
        // A failed connect closes the descriptor, so an empty socket_ always means "not connected"
        // to Send and Connect.
        socket_.reset();
        return false;
    }
    return true;
}

SystemLog::SendResult SystemLog::Send(const std::string &datagram)
{
    // A second try with a fresh connection finds a log daemon that restarted.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!socket_ && !Connect())
            return SendResult::Failed;
        if (::send(socket_.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL) >= 0)
            return SendResult::Sent;
        // These mean the daemon is there but full, or the call was interrupted, so the socket is
        // kept and the caller queues or waits. Any other error closes it, and the loop's second
        // pass tries a fresh connection.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS || errno == EINTR)
            return SendResult::Busy;
        socket_.reset();
    }
    return SendResult::Failed;
}

bool SystemLog::Notice(std::string_view message, WallClockTime time)
{
    std::string datagram =
        SystemLogDatagram(AuthNotice, time, identity_, long(::getpid()), message);
    // Behind lines already waiting, so the order stays.
    if (pending_.empty()) {
        switch (Send(datagram)) {
        case SendResult::Sent:
            return true;
        case SendResult::Failed:
            return false;
        case SendResult::Busy:
            break;
        }
    }
    // A full queue drops the line and counts it, and the caller gets false even though a daemon is
    // listening.
    if (pending_.size() >= MaxPendingSystemLogLines) {
        ++dropped_;
        return false;
    }
    pending_.push_back(std::move(datagram));
    WaitForRoom();
    return true;
}

void SystemLog::WaitForRoom()
{
    // A notifier already on the current descriptor is kept. After Send has reconnected, the
    // descriptor differs, so the old notifier is dropped and a new one watches the new socket.
    if (writable_ && writable_->socket() == socket_.get())
        return;
    DropNotifier();
    writable_ = std::make_unique<QSocketNotifier>(socket_.get(), QSocketNotifier::Write);
    // The notifier is also the context object, so the connection ends when the notifier is
    // deleted.
    QObject::connect(writable_.get(), &QSocketNotifier::activated, writable_.get(),
                     [this] { Flush(); });
}

void SystemLog::DropNotifier()
{
    // Deleted later: this may run inside the notifier's own signal.
    if (writable_) {
        writable_->setEnabled(false);
        // release hands ownership to Qt's deferred deletion, and writable_ is left empty at once.
        writable_.release()->deleteLater();
    }
}

std::size_t SystemLog::SendWaiting(std::chrono::steady_clock::time_point deadline)
{
    // From here on the queue is emptied by blocking polls and not by the event loop.
    DropNotifier();
    while (!pending_.empty()) {
        const SendResult result = Send(pending_.front());
        if (result == SendResult::Sent) {
            pending_.pop_front();
            continue;
        }
        if (result == SendResult::Failed)
            break;
        // Busy: the daemon reads; wait for room, not past the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd room{socket_.get(), POLLOUT, 0};
        // A timeout or EINTR only loops back to try Send again; any other poll error gives up.
        if (::poll(&room, 1, int(std::min<int64_t>(left.count(), 1000))) < 0 && errno != EINTR)
            break;
    }
    // Whatever is left, whether from failure or the deadline, is counted as dropped and discarded,
    // so the return value is exactly what was lost.
    const std::size_t unsent = pending_.size();
    dropped_ += unsent;
    pending_.clear();
    return unsent;
}

void SystemLog::Flush()
{
    while (!pending_.empty()) {
        switch (Send(pending_.front())) {
        case SendResult::Sent:
            pending_.pop_front();
            continue;
        case SendResult::Busy:
            WaitForRoom(); // on the socket of a new connection, if it changed
            return;
        case SendResult::Failed:
            // The daemon went away: what waits for it is lost.
            dropped_ += pending_.size();
            pending_.clear();
            break;
        }
    }
    // With the queue empty nothing needs writability, and a write notifier on a writable socket
    // would keep firing.
    DropNotifier();
}

} // namespace zelto::monitor
