#include "monitor/core/SystemLog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace zelto::monitor {

std::string SystemLogDatagram(int priority, WallClockTime time, std::string_view identity, long pid,
                              std::string_view message)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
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
    datagram += "[" + std::to_string(pid) + "]: ";
    datagram += message;
    return datagram;
}

SystemLog::SystemLog(std::string identity, std::string socketPath)
    : identity_(std::move(identity)), socketPath_(std::move(socketPath)),
      socket_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0))
{}

bool SystemLog::Notice(std::string_view message, WallClockTime time)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (!socket_ || socketPath_.empty() || socketPath_.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, socketPath_.data(), socketPath_.size());
    const std::string datagram =
        SystemLogDatagram(AuthNotice, time, identity_, long(::getpid()), message);
    // Addressed on every send, so a log daemon that restarted is found again.
    const ssize_t sent = ::sendto(socket_.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr *>(&address), sizeof address);
    return sent == ssize_t(datagram.size());
}

} // namespace zelto::monitor
