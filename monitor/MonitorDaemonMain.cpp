// zelto-idsd: the port monitor as the machine's service, without a window.
// It runs the project monitor.zids in its state folder, monitors at once and
// writes each attempt to the project and the system log. What it does goes
// to standard error, which the journal keeps; a start it cannot make ends
// with one line that says why and a non-zero code, and overwrites nothing.
#include "common/core/CommandLine.h"
#include "common/core/StopSignals.h"
#include "monitor/core/MonitorEngine.h"
#include "monitor/service/MonitorDaemon.h"
#include "monitor/service/MonitorPublisher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRemoteObjectHost>

#include <csignal>
#include <cstdio>

using namespace zelto;
using namespace zelto::monitor;

int main(int argc, char **argv)
{
    // Accepted connections are held open; a flood must run out of
    // descriptors as late as possible.
    RaiseDescriptorLimit();
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelto-idsd"));
    QCoreApplication::setApplicationVersion(ProgramVersion());

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The Zelto TCP port monitor as a system service: no window; it monitors "
                       "the rows of monitor.zids in its state folder and writes each attempt "
                       "there and to the system log."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption stateOption(
        QStringLiteral("state-dir"),
        QStringLiteral("Folder of monitor.zids (default: $STATE_DIRECTORY)."),
        QStringLiteral("folder"));
    const QCommandLineOption controlOption(
        QStringLiteral("control"),
        QStringLiteral("Control socket windows attach through (default: $ZELTO_IDS_CONTROL, "
                       "else $RUNTIME_DIRECTORY/control, else /run/zelto-ids/control)."),
        QStringLiteral("path"));
    const QCommandLineOption groupOption(
        QStringLiteral("admin-group"),
        QStringLiteral("Group whose members may manage the service (default: zelto-admin)."),
        QStringLiteral("group"));
    const QCommandLineOption systemLogOption(
        QStringLiteral("system-log"),
        QStringLiteral("Socket of the system log daemon (default: /dev/log)."),
        QStringLiteral("path"));
    parser.addOptions({stateOption, controlOption, groupOption, systemLogOption});
    parser.process(app);

    MonitorDaemon::Setup setup;
    setup.StateFolder = parser.value(stateOption);
    setup.ControlPath = parser.value(controlOption);
    setup.ControlPathGiven = parser.isSet(controlOption);
    if (parser.isSet(groupOption))
        setup.AdminGroup = parser.value(groupOption);
    if (parser.isSet(systemLogOption))
        setup.SystemLogSocket = parser.value(systemLogOption);
    setup.FillFromEnvironment();
    // Windows that attach see the project through this.
    setup.Publish = [](MonitorService &service, QRemoteObjectHost &host) {
        host.enableRemoting(new MonitorPublisher(service, &service), QStringLiteral("Monitor"));
    };

    MonitorDaemon daemon(setup);
    // SIGTERM, SIGINT and SIGHUP save and end, as they do for the window;
    // one that comes during the start is taken up once it is made.
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::Received, &daemon, [&daemon] { daemon.End(); });
    if (const std::optional<QString> reason = daemon.Begin()) {
        std::fprintf(stderr, "Cannot start: %s\n", qPrintable(*reason));
        return 1;
    }
    return QCoreApplication::exec();
}
