// The port monitor with big projects, on the offscreen platform:
//   monitor_scale_bench [attempts] [flood-lines]
// 1. A project with `attempts` (2,000,000) attempts across 20 ports: time to
//    open it; then View full log, Sources and the chart, each through the
//    window's command as a person opens it: time until it is painted with
//    its first rows, the process's resident memory while it is open and
//    after it closed; in the log viewer also a sort by each column.
// 2. A project with `flood-lines` (2,000,000) log lines on one port, as a
//    few hours of a flood from fresh addresses leave it: time to open, the
//    longest the window's event loop went without turning meanwhile, and
//    memory against the file's size; then the sources view, one source per
//    attempt.
// Exits non-zero when a figure is out of target.
// The project files are written to a temporary folder and removed.
#include "bench/ProcessFigures.h"
#include "common/core/FileDateTime.h"
#include "common/core/ProcessMemory.h"
#include "monitor/core/ProjectFile.h"
#include "monitor/gui/LogViewer.h"
#include "monitor/gui/MonitorWindow.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

using namespace zelto::monitor;

namespace {

// A figure of /proc/self/status in MiB ("VmRSS:", "VmHWM:").
double statusMiB(const char *name)
{
    return double(bench::StatusField(int(::getpid()), name)) / 1024.0;
}

// Writes a project of `ports` rows (8000, 8001, ...) whose logs together hold
// `lines` attempts, one a second back from now, spread over the rows in
// turn, from 64,256 addresses of a /16, or each from an address of its own
// (a flood from fresh addresses). Streams the file, as the program writes it,
// without holding the lines.
std::size_t writeProject(const std::string &path, int ports, long lines, bool freshAddresses)
{
    PortWatchList rows;
    for (int i = 0; i < ports; ++i)
        rows.Add(8000 + i, "Any address");
    const std::vector<std::string> frame = ProjectLines(rows);
    std::ofstream out(path, std::ios::binary);
    const WallClockTime start = WallClockNow() - std::chrono::seconds(lines);
    int port = 0;
    for (const std::string &line : frame) {
        out << line << "\r\n";
        if (line != "<LOG>")
            continue;
        for (long i = port; i < lines; i += ports) {
            const std::string address =
                freshAddresses
                    ? "10." + std::to_string((i >> 16) & 255) + "." +
                          std::to_string((i >> 8) & 255) + "." + std::to_string(i & 255)
                    : "10.1." + std::to_string((i / 251) % 256) + "." + std::to_string(i % 251);
            const WallClockTime when = start + std::chrono::seconds(i);
            out << "<LOGITEM>" << zelto::FileDateText(DateOf(when)) << ';'
                << zelto::FileTimeText(TimeOf(when)) << ';' << address << ';' << 1024 + i % 60000
                << ";</LOGITEM>\r\n";
        }
        ++port;
    }
    out.close();
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return std::size_t(in.tellg());
}

// Opens `path` through the window's Open command, with a timer that notes
// the longest gap between its turns. Returns seconds; `longestGapMs` set.
double openTimed(MonitorWindow &window, const QString &path, double &longestGapMs)
{
    window.SetFileDialog([path](QWidget *, FileDialogKind) { return path; });
    QElapsedTimer since;
    longestGapMs = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGapMs = std::max(longestGapMs, double(since.nsecsElapsed()) / 1e6);
        since.restart();
    });
    QElapsedTimer timer;
    timer.start();
    since.start();
    tick.start();
    window.findChild<QAction *>(QStringLiteral("acOpenProject"))->trigger();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    tick.stop();
    return seconds;
}

// Triggers `action`, whose command shows a modal dialog. Once the dialog
// is up, it is painted, `whileOpen` runs, and the dialog is closed. Returns
// the seconds from the trigger until the dialog was painted.
double viewTimed(QAction *action, const std::function<void(QDialog &)> &whileOpen)
{
    QElapsedTimer timer;
    double seconds = -1;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        dialog->repaint();
        for (QAbstractItemView *view : dialog->findChildren<QAbstractItemView *>())
            view->viewport()->repaint();
        seconds = double(timer.nsecsElapsed()) / 1e9;
        whileOpen(*dialog);
        dialog->accept();
    });
    timer.start();
    action->trigger();
    return seconds;
}

// Opens the view behind `action` as a person does and prints how long it
// took to appear and the process's memory while open and after it closed.
// Returns 1 when out of target: under a second, within about twice the
// file, and the memory given back.
int measureView(MonitorWindow &window, const char *name, const char *action, double fileMiB,
                const std::function<void(QDialog &)> &whileOpen = {})
{
    QApplication::processEvents();
    const double before = statusMiB("VmRSS:");
    double during = 0;
    const double shown =
        viewTimed(window.findChild<QAction *>(QString::fromLatin1(action)), [&](QDialog &dialog) {
            during = statusMiB("VmRSS:");
            if (whileOpen)
                whileOpen(dialog);
        });
    QApplication::processEvents();
    const double after = statusMiB("VmRSS:");
    std::printf("  %-14s shown %.3f s; memory %.0f MiB open (+%.0f, %.2f x file), "
                "%.0f MiB after close (%+.0f)\n",
                name, shown, during, during - before, during / fileMiB, after, after - before);
    return shown < 0 || shown >= 1.0 || during > 2 * fileMiB || after - before > 0.1 * fileMiB;
}

double secondsOf(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    // As the program does.
    zelto::ReturnLargeBlocksAtOnce();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const long attempts = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 2000000;
    const long flood = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 2000000;
    QTemporaryDir dir;
    int failures = 0;

    {
        const std::string path = dir.filePath("many.zids").toStdString();
        const std::size_t bytes = writeProject(path, 20, attempts, false);
        const double fileMiB = double(bytes) / (1024.0 * 1024.0);
        MonitorWindow window;
        window.Monitor().Alerts().Log().SetSocketPath(std::string());
        LogViewer viewer(&window);
        window.SetViewLogForm(&viewer);
        window.show();
        QApplication::processEvents();
        const double rssStart = statusMiB("VmRSS:");
        double gap = 0;
        const double open = openTimed(window, QString::fromStdString(path), gap);
        QApplication::processEvents();
        const double rssOpen = statusMiB("VmRSS:");
        std::printf("%ld attempts on 20 ports (%.1f MB, %.0f MiB): open %.3f s, memory %.0f MiB "
                    "(+%.0f MiB)\n",
                    attempts, bytes / 1e6, fileMiB, open, rssOpen, rssOpen - rssStart);
        failures += open >= 1.0;

        failures += measureView(window, "full log", "acViewFullLog", fileMiB, [&](QDialog &) {
            for (int column = 0; column < LogColumnCount; ++column) {
                const double sort = secondsOf([&] {
                    emit viewer.LogListView->header()->sectionClicked(column);
                    viewer.LogListView->viewport()->repaint();
                });
                std::printf("    sort by column %d: %.3f s\n", column, sort);
                failures += sort >= 1.0;
            }
        });
        failures += measureView(window, "sources", "acViewSources", fileMiB);
        failures += measureView(window, "chart", "acViewChart", fileMiB);
    }

    {
        const std::string path = dir.filePath("flood.zids").toStdString();
        const std::size_t bytes = writeProject(path, 1, flood, true);
        MonitorWindow window;
        window.Monitor().Alerts().Log().SetSocketPath(std::string());
        window.show();
        QApplication::processEvents();
        const double rssBefore = statusMiB("VmRSS:");
        const double peakBefore = statusMiB("VmHWM:");
        double gap = 0;
        const double open = openTimed(window, QString::fromStdString(path), gap);
        const double rssAfter = statusMiB("VmRSS:");
        const double peak = statusMiB("VmHWM:");
        const double fileMiB = double(bytes) / (1024.0 * 1024.0);
        std::printf(
            "%ld lines on one port (%.1f MB): open %.2f s, longest event-loop gap %.0f ms\n", flood,
            bytes / 1e6, open, gap);
        std::printf("  memory: %.0f MiB before, %.0f MiB after (+%.0f MiB), peak %.0f MiB "
                    "(was %.0f); file %.0f MiB; peak added / file %.2f, after / file %.2f\n",
                    rssBefore, rssAfter, rssAfter - rssBefore, peak, peakBefore, fileMiB,
                    (peak - rssBefore) / fileMiB, rssAfter / fileMiB);
        std::printf("  log footprint: %.0f MiB\n",
                    double(window.Monitor().Ports()[0].Log.Footprint()) / (1024.0 * 1024.0));
        failures += open >= 5.0 || peak - rssBefore > 2 * fileMiB;
        // Every attempt a source of its own.
        failures += measureView(window, "sources", "acViewSources", fileMiB);
    }
    return failures == 0 ? 0 : 1;
}
