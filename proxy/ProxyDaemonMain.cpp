// zelto-proxyd: the proxy as the machine's service, without a window. It
// keeps settings.xml and options.ini in its state folder, the access log in
// its logs folder, and starts listening at once. What it does goes to
// standard error, which the journal keeps; a start it cannot make ends with
// one line that says why and a non-zero code, and overwrites nothing.
#include "common/core/CommandLine.h"
#include "common/core/MakerInfo.h"
#include "common/core/StopSignals.h"
#include "common/core/Text.h"
#include "proxy/model/AdminText.h"
#include "proxy/service/ProxyDaemon.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>

using namespace zelto;
using namespace zelto::proxy;

int main(int argc, char **argv)
{
    // A browser that closes while a session sends to it must not end the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelto-proxyd"));
    QCoreApplication::setApplicationVersion(ProgramVersion());

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The Zelto HTTP proxy as a system service: no window; the proxy's window "
                       "attaches to it through its control socket."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption stateOption(
        QStringLiteral("state-dir"),
        QStringLiteral("Folder of settings.xml and options.ini (default: $STATE_DIRECTORY)."),
        QStringLiteral("folder"));
    const QCommandLineOption logsOption(
        QStringLiteral("logs-dir"),
        QStringLiteral("Folder of access.log (default: $LOGS_DIRECTORY, else the state folder)."),
        QStringLiteral("folder"));
    const QCommandLineOption controlOption(
        QStringLiteral("control"),
        QStringLiteral("Control socket windows attach through (default: "
                       "$RUNTIME_DIRECTORY/control, else /run/zelto-proxy/control)."),
        QStringLiteral("path"));
    const QCommandLineOption groupOption(
        QStringLiteral("admin-group"),
        QStringLiteral("Group whose members may manage the service (default: zelto-admin)."),
        QStringLiteral("group"));
    parser.addOptions({stateOption, logsOption, controlOption, groupOption});
    parser.process(app);

    ProxyDaemon::Setup setup;
    setup.StateFolder = parser.value(stateOption);
    setup.LogsFolder = parser.value(logsOption);
    setup.ControlPath = parser.value(controlOption);
    setup.ControlPathGiven = parser.isSet(controlOption);
    if (parser.isSet(groupOption))
        setup.AdminGroup = parser.value(groupOption);
    setup.FillFromEnvironment();

    ProxyDaemon daemon(setup);
    if (const std::optional<QString> reason = daemon.Begin()) {
        std::fprintf(stderr, "Cannot start: %s\n", qPrintable(*reason));
        return 1;
    }
    // SIGTERM and SIGINT save and end; SIGHUP (logrotate, systemctl reload)
    // opens the access log again.
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::Received, &daemon, [&daemon](int signalNumber) {
        if (signalNumber == SIGHUP)
            daemon.Reopen();
        else
            daemon.End();
    });
    return QCoreApplication::exec();
}
