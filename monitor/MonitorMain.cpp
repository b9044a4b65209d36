// ZeltoIDS: the TCP port monitor.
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

#include <QApplication>

#include <csignal>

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

    zelto::monitor::MonitorWindow mainForm;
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
