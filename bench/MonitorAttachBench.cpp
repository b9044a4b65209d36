// The port monitor service with a window attached, under a burst:
//   monitor_attach_bench [attempts (10000)]
// zelto-idsd (next to this program) runs a project of one row on 127.0.0.1
// in a temporary state folder, its system log lines going to a stand-in log
// daemon; a real ZeltoIDS (offscreen, a home folder of its own) attaches
// through the control socket, and so does a MonitorMirror here, whose event
// loop a 5 ms timer probes in place of the window's. Once both are attached,
// the attempts are made as monitor_bench makes its burst. Reported: the time
// the connections took, the time until the mirror's copy holds every
// attempt, the longest the mirror's event loop stood still meanwhile, the
// window's processor time, and, after SIGTERM, how many attempts the
// service's saved project holds.

#include "bench/MonitorLoad.h"
#include "bench/ProcessFigures.h"
#include "monitor/core/ProjectFile.h"
#include "monitor/service/MonitorMirror.h"
#include "monitor/service/MonitorService.h"
#include "tests/support/PortSupport.h"
#include "tests/support/ProgramTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace zelto::monitor;
using Clock = std::chrono::steady_clock;

namespace {

// Processor time of a whole process, all its threads (/proc/PID/stat).
double ProcessCpuSeconds(qint64 pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) // state ... cmajflt
        fields >> skip;
    unsigned long long user = 0, system = 0;
    fields >> user >> system;
    return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char **argv)
{
    const int attempts = argc > 1 ? std::atoi(argv[1]) : 10000;
    QCoreApplication app(argc, argv);
    bench::RaiseDescriptorLimit();

    bench::StandInLogDaemon logDaemon;
    QTemporaryDir root, home;
    if (!logDaemon.Bound() || !root.isValid() || !home.isValid()) {
        std::fprintf(stderr, "cannot make the temporary folders or the stand-in log daemon\n");
        return 1;
    }
    const QString state = root.filePath("state");
    const QString control = root.filePath("control");
    const uint16_t port = testsupport::FreePortFor("127.0.0.1");
    {
        PortWatchList ports;
        ports.Add(port, "127.0.0.1");
        if (!QDir().mkpath(state) ||
            !SaveProject(ports, (state + "/monitor.zids").toStdString()).Ok) {
            std::fprintf(stderr, "cannot write the service's project\n");
            return 1;
        }
    }

    QProcess service;
    QString serviceLog;
    QProcessEnvironment environment = testsupport::ProgramEnvironment(root);
    for (const char *name : {"STATE_DIRECTORY", "RUNTIME_DIRECTORY", "ZELTO_IDS_CONTROL"})
        environment.remove(QLatin1String(name));
    service.setProcessEnvironment(environment);
    QObject::connect(&service, &QProcess::readyReadStandardError,
                     [&] { serviceLog += QString::fromLocal8Bit(service.readAllStandardError()); });
    service.start(QCoreApplication::applicationDirPath() + "/zelto-idsd",
                  {"--state-dir", state, "--control", control, "--system-log",
                   QString::fromStdString(logDaemon.Path())});
    if (!bench::RunUntil([&] { return serviceLog.contains("Monitoring "); },
                         std::chrono::seconds(30))) {
        std::fprintf(stderr, "the service did not start:\n%s\n", qPrintable(serviceLog));
        return 1;
    }

    QProcess window;
    QProcessEnvironment windowEnvironment = testsupport::ProgramEnvironment(home);
    windowEnvironment.insert("ZELTO_IDS_CONTROL", control);
    window.setProcessEnvironment(windowEnvironment);
    window.setProcessChannelMode(QProcess::ForwardedChannels);
    window.start(QCoreApplication::applicationDirPath() + "/ZeltoIDS", {});
    const auto attachedCount = [&] { return serviceLog.count(" attached"); };
    if (!bench::RunUntil([&] { return attachedCount() >= 1; }, std::chrono::seconds(60))) {
        std::fprintf(stderr, "the window did not attach:\n%s\n", qPrintable(serviceLog));
        return 1;
    }
    MonitorMirror mirror(control);
    mirror.Attach();
    if (!bench::RunUntil([&] { return mirror.State() == MonitorMirror::Link::Attached; },
                         std::chrono::seconds(30))) {
        std::fprintf(stderr, "the bench's mirror did not attach: %s\n",
                     qPrintable(mirror.LinkText()));
        return 1;
    }
    const auto copied = [&] { return mirror.Copy().Monitor().Ports()[0].Log.size(); };

    // The probe: how long the mirror's event loop goes without turning.
    double longestStall = 0;
    auto lastTick = Clock::now();
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longestStall =
            std::max(longestStall, std::chrono::duration<double>(now - lastTick).count());
        lastTick = now;
    });
    probe.start(5);
    bench::RunUntil([] { return false; }, std::chrono::seconds(1));
    const double idleStall = longestStall;
    longestStall = 0;
    lastTick = Clock::now();

    const double windowCpuBefore = ProcessCpuSeconds(window.processId());
    const auto start = Clock::now();
    std::atomic<double> connectSeconds{0};
    std::thread burst([&] {
        bench::Connect(port, attempts, false);
        connectSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    });
    const bool all = bench::RunUntil([&] { return copied() >= std::size_t(attempts); },
                                     std::chrono::seconds(120));
    const double copySeconds = std::chrono::duration<double>(Clock::now() - start).count();
    burst.join();
    const double burstStall = longestStall;
    // The window's share of the burst, measured to when the mirror had it all
    // and a second after (the window paints at its own pace).
    bench::RunUntil([] { return false; }, std::chrono::seconds(1));
    const double windowCpu = ProcessCpuSeconds(window.processId()) - windowCpuBefore;
    const bool windowRunning = window.state() == QProcess::Running;
    const bool closedAny = serviceLog.contains("closed the connection");

    service.terminate();
    if (!service.waitForFinished(60000)) {
        std::fprintf(stderr, "the service did not end within 60 s of SIGTERM\n");
        return 1;
    }
    serviceLog += QString::fromLocal8Bit(service.readAllStandardError());
    PortWatchList saved;
    const auto loaded = LoadProject(saved, (state + "/monitor.zids").toStdString());
    const long recorded = saved.size() ? long(saved[0].Log.size()) : -1;
    window.kill();
    window.waitForFinished(10000);

    std::printf("burst of %d attempts with a window attached: connections made in %.2f s\n",
                attempts, connectSeconds.load());
    std::printf("the attached copy (the bench's mirror) held %zu of them after %.2f s%s\n",
                copied(), copySeconds, all ? "" : " (gave up)");
    std::printf(
        "longest stall of the mirror's event loop: %.0f ms during the burst (idle: %.0f ms)\n",
        burstStall * 1000, idleStall * 1000);
    std::printf("window (ZeltoIDS, offscreen) processor time, burst and 1 s after: %.2f s; "
                "%s, %s\n",
                windowCpu, windowRunning ? "still running" : "NOT RUNNING",
                closedAny ? "a connection was closed by the service" : "no connection closed");
    std::printf(
        "service after SIGTERM: exit code %d, saved project holds %ld attempts (%ld lost)%s\n",
        service.exitCode(), recorded, long(attempts) - recorded,
        loaded.Ok && !loaded.Partial ? "" : " (project not read whole)");
    std::printf("system log lines to the stand-in log daemon: %ld received\n", logDaemon.Lines());
    std::fflush(stdout);
    std::_Exit(recorded == attempts && all ? 0 : 1);
}
