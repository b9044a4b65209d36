// ZeltoIDS: the TCP port monitor.
#include "common/core/CommandLine.h"
#include "common/core/MakerInfo.h"
#include "common/gui/AboutDialog.h"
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
    QApplication app(argc, argv);
    zelto::SetProgramTitle(QLatin1String(zelto::MonitorTitle),
                           QLatin1String(zelto::MonitorDesktopId));

    zelto::monitor::MonitorWindow mainForm;
    AboutDialog aboutForm(QLatin1String(zelto::MonitorTitle),
                          QString::fromUtf8(zelto::MonitorAboutText), &mainForm);
    zelto::monitor::PortDialog editPortForm(&mainForm);
    zelto::monitor::LogViewer viewLogForm(&mainForm);
    mainForm.SetAboutForm(&aboutForm);
    mainForm.SetEditPortForm(&editPortForm);
    mainForm.SetViewLogForm(&viewLogForm);
    mainForm.show();
    return QApplication::exec();
}
