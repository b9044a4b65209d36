#pragma once
// The port monitor as the main window uses it, without widgets, plus
// descriptor counting for leak checks.

#include "monitor/core/PortMonitor.h"
#include "monitor/core/ProjectFile.h"

#include "tests/support/LocaleTestSupport.h"
#include "tests/support/ProcessTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace monitortest {

using testsupport::LocaleScope;

inline int CountOpenFds()
{
    return testsupport::CountOpenDescriptors();
}

// A stand-in log daemon: a datagram socket bound in a temporary folder, where
// the monitor under test sends its system log lines instead of the
// machine's own log.
class SystemLogCatcher
{
public:
    SystemLogCatcher()
    {
        path_ = dir_.filePath("log").toStdString();
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~SystemLogCatcher() { ::close(fd_); }
    SystemLogCatcher(const SystemLogCatcher &) = delete;
    SystemLogCatcher &operator=(const SystemLogCatcher &) = delete;

    bool Bound() const { return bound_; }
    const std::string &Path() const { return path_; }

    // Every datagram that has arrived and not been taken yet, in order.
    std::vector<std::string> Take()
    {
        std::vector<std::string> datagrams;
        char buffer[4096];
        ssize_t got;
        while ((got = ::recv(fd_, buffer, sizeof buffer, 0)) >= 0)
            datagrams.emplace_back(buffer, std::size_t(got));
        return datagrams;
    }

private:
    QTemporaryDir dir_;
    std::string path_;
    int fd_ = -1;
    bool bound_ = false;
};

struct Harness
{
    zelto::monitor::PortMonitor monitor;
    zelto::monitor::PortWatchList &ports = monitor.Ports();
    zelto::monitor::MonitorEngine &engine = monitor.Engine();
    SystemLogCatcher systemLog;
    std::atomic<int> recorded{0};

    Harness()
    {
        monitor.Alerts().Log().SetSocketPath(systemLog.Path());
        QObject::connect(&monitor, &zelto::monitor::PortMonitor::AttemptRecorded, &monitor,
                         [this] { ++recorded; });
    }

    // One row on a free port, monitoring started; 0 when it could not start.
    uint16_t WatchOne(const char *address)
    {
        const uint16_t port = testsupport::FreePort();
        ports.Add(port, address);
        const auto outcome = monitor.Start();
        return outcome.Result == zelto::monitor::StartResult::Started ? port : 0;
    }

    // Row 0 on 127.0.0.1 and row 1 on "Any address", each on a free port,
    // monitoring started; zeros when it could not start.
    std::pair<uint16_t, uint16_t> WatchExactAndAny()
    {
        const uint16_t exact = testsupport::FreePort();
        const uint16_t any = testsupport::FreePort();
        ports.Add(exact, "127.0.0.1");
        ports.Add(any, "Any address");
        if (monitor.Start().Result != zelto::monitor::StartResult::Started)
            return {0, 0};
        return {exact, any};
    }

    bool WaitRecorded(int count, int timeoutMs = 10000)
    {
        return testsupport::WaitUntil([&] { return recorded.load() >= count; }, timeoutMs);
    }
};

// "...;127.0.0.1;<port>;" at the end of a log line.
inline std::string LogTail(uint16_t remotePort)
{
    return ";127.0.0.1;" + std::to_string(remotePort) + ";";
}

// A log entry as the project file holds it.
inline std::string Line(const zelto::monitor::ConnectionLog &log, std::size_t index)
{
    return zelto::monitor::LogLineText(log, index);
}

inline zelto::IpAddress Ip(const char *text)
{
    return zelto::ParseIpAddress(text).value();
}

// A log of attempts, in this order.
struct Knock
{
    zelto::monitor::WallClockTime When;
    const char *From;
    uint16_t Port;
};
inline zelto::monitor::ConnectionLog LogOf(std::initializer_list<Knock> knocks)
{
    zelto::monitor::ConnectionLog log;
    for (const Knock &knock : knocks)
        log.Append(knock.When, Ip(knock.From), knock.Port);
    return log;
}

// A log of lines kept as text, as a hand-edited file leaves them.
inline zelto::monitor::ConnectionLog TextLog(std::initializer_list<std::string_view> lines)
{
    zelto::monitor::ConnectionLog log;
    for (std::string_view line : lines)
        log.AppendText(line);
    return log;
}

inline bool EndsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace monitortest
