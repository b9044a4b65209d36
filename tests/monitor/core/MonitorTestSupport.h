#pragma once
// The port monitor as the main window uses it, without widgets, plus
// descriptor counting for leak checks.

#include "monitor/core/PortMonitor.h"

#include "tests/support/LocaleTestSupport.h"
#include "tests/support/ProcessTestSupport.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <string>
#include <vector>

namespace monitortest {

using testsupport::LocaleScope;

inline int CountOpenFds()
{
    return testsupport::CountOpenDescriptors();
}

struct Harness
{
    zelto::monitor::PortMonitor monitor;
    zelto::monitor::PortWatchList &ports = monitor.Ports();
    zelto::monitor::MonitorEngine &engine = monitor.Engine();
    std::atomic<int> recorded{0};

    Harness()
    {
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

inline bool EndsWith(const std::string &text, const std::string &tail)
{
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace monitortest
