// ZeltoIDS: the TCP port monitor.
#include "common/control/ControlSocketPath.h"
#include "common/core/CommandLine.h"
#include "common/core/MakerInfo.h"
#include "common/core/ProcessMemory.h"
#include "common/core/StopSignals.h"
#include "common/gui/AboutDialog.h"
#include "common/gui/InterruptedSaves.h"
#include "common/gui/ProgramTitle.h"
#include "monitor/core/MonitorEngine.h"
#include "monitor/gui/LogViewer.h"
#include "monitor/gui/MonitorWindow.h"
#include "monitor/gui/PortDialog.h"
#include "monitor/service/MonitorMirror.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    if (const auto code = zelto::AnswerCommandLine(
            argc, argv, QLatin1String(zelto::MonitorTitle),
            QStringLiteral("A TCP port monitor with a window: listens on chosen ports and "
                           "logs every connection attempt.")))
        return *code;
    // Accepted connections are held open; a flood must run out of
    // descriptors as late as possible.
    zelto::monitor::RaiseDescriptorLimit();
    std::signal(SIGPIPE, SIG_IGN);
    // Views of a flood give their memory back when they close.
    zelto::ReturnLargeBlocksAtOnce();
    QApplication app(argc, argv);
    zelto::SetProgramTitle(QLatin1String(zelto::MonitorTitle),
                           QLatin1String(zelto::MonitorDesktopId));

    // A project saved in place that a killed save left cut gets its old
    // bytes back before anything reads it.
    zelto::ReportInterruptedSaves(QLatin1String(zelto::MonitorTitle));

    // A port monitor service on this machine is shown and driven; without
    // one, the window runs a project of its own.
    using zelto::monitor::MonitorMirror;
    auto mirror = std::make_unique<MonitorMirror>(
        zelto::ControlSocketPath(zelto::ControlledService::Monitor));
    {
        // A service answers at once or not at all; a deadline covers one
        // that took the connection and hangs.
        QEventLoop wait;
        QObject::connect(mirror.get(), &MonitorMirror::LinkChanged, &wait, &QEventLoop::quit);
        QTimer::singleShot(8000, &wait, &QEventLoop::quit);
        mirror->Attach();
        if (mirror->State() == MonitorMirror::Link::Trying)
            wait.exec();
    }
    // Never a monitor of its own beside a service, on the same ports.
    if (mirror->State() == MonitorMirror::Link::Refused ||
        mirror->State() == MonitorMirror::Link::Trying) {
        const QString why = mirror->State() == MonitorMirror::Link::Trying
                                ? QStringLiteral("The port monitor service on this machine does "
                                                 "not answer. Try again in a moment.")
                                : mirror->LinkText();
        // Also for whoever started it from a terminal.
        std::fprintf(stderr, "%s\n", qPrintable(why));
        QMessageBox::critical(nullptr, QLatin1String(zelto::MonitorTitle), why);
        return 1;
    }
    std::unique_ptr<zelto::monitor::MonitorWindow> form =
        mirror->State() == MonitorMirror::Link::Attached
            ? std::make_unique<zelto::monitor::MonitorWindow>(std::move(mirror))
            : std::make_unique<zelto::monitor::MonitorWindow>();
    mirror.reset();
    zelto::monitor::MonitorWindow &mainForm = *form;
    AboutDialog aboutForm(QLatin1String(zelto::MonitorTitle),
                          QString::fromUtf8(zelto::MonitorAboutText), &mainForm);
    zelto::monitor::PortDialog editPortForm(&mainForm);
    zelto::monitor::LogViewer viewLogForm(&mainForm);
    mainForm.SetAboutForm(&aboutForm);
    mainForm.SetEditPortForm(&editPortForm);
    mainForm.SetViewLogForm(&viewLogForm);
    // Stopped from outside (a logout, a shutdown, kill, a terminal): unsaved
    // attempts go to a recovery copy, offered at the next start.
    zelto::StopSignals stopSignals;
    QObject::connect(&stopSignals, &zelto::StopSignals::Received, &mainForm, [&mainForm] {
        mainForm.StopForSystem();
        QCoreApplication::quit();
    });
    mainForm.show();
    return QApplication::exec();
}
