#pragma once
// The port monitor as the main window uses it, without widgets, plus
// descriptor counting for leak checks.

#include "monitor/core/PortMonitor.h"

#include "tests/support/LocaleTestSupport.h"
#include "tests/support/PortSupport.h"
#include "tests/support/ProcessTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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

    // Rows on fresh ports, one per address (ports.Add(port, address)),
    // monitoring started; tried again on fresh ports when one was taken
    // meanwhile. The ports, or none when Start failed otherwise.
    std::vector<uint16_t> Watch(const std::vector<std::string> &addresses)
    {
        return Watch(addresses, [&](const std::vector<uint16_t> &fresh) {
            for (std::size_t i = 0; i < fresh.size(); ++i)
                ports.Add(fresh[i], addresses[i]);
        });
    }

    // The same with rows of the test's own: addRows(ports) adds them, given
    // one fresh port for each of `portAddresses` (the address a port must be
    // free on: "Any address" for one that rows of both families share).
    template <typename AddRows>
    std::vector<uint16_t> Watch(const std::vector<std::string> &portAddresses, AddRows addRows)
    {
        const std::string inUse = std::strerror(EADDRINUSE);
        return testsupport::StartOnFreshPorts(
            portAddresses, [&](const std::vector<uint16_t> &fresh) {
                monitor.Stop();
                ports.Clear();
                addRows(fresh);
                const auto outcome = monitor.Start();
                if (outcome.Result == zelto::monitor::StartResult::Started)
                    return testsupport::PortStart::Started;
                for (const auto &failed : outcome.Failed)
                    if (failed.Reason.find(inUse) != std::string::npos)
                        return testsupport::PortStart::Taken;
                return testsupport::PortStart::Failed;
            });
    }

    // One row on a fresh port, monitoring started; 0 when it could not start.
    uint16_t WatchOne(const char *address)
    {
        const std::vector<uint16_t> started = Watch({address});
        return started.empty() ? 0 : started[0];
    }

    // Row 0 on 127.0.0.1 and row 1 on "Any address", each on a fresh port,
    // monitoring started; zeros when it could not start.
    std::pair<uint16_t, uint16_t> WatchExactAndAny()
    {
        const std::vector<uint16_t> started = Watch({"127.0.0.1", "Any address"});
        if (started.empty())
            return {0, 0};
        return {started[0], started[1]};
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

inline bool EndsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace monitortest
