// ZeltoIDS: the TCP port monitor.
#include "EditPortUnit.h"
#include "IDSMainUnit.h"
#include "MonitorEngineUnit.h"

#include <QApplication>

#include <csignal>

int main(int argc, char **argv)
{
    // Accepted connections are held open; a flood must run out of
    // descriptors as late as possible.
    zelto::monitor::RaiseDescriptorLimit();
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QLatin1String(zelto::monitor::IDSProgramTitle));

    zelto::monitor::TZeltoIDSMainForm mainForm;
    zelto::monitor::TEditPortForm editPortForm(&mainForm);
    mainForm.SetEditPortForm(&editPortForm);
    mainForm.show();
    return QApplication::exec();
}
