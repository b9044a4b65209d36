/*
 * Decides where a service's control socket lives, then opens it. FillControlPath runs first and
 * does anything only when no path was given; it also records whether the path was asked for.
 * OpenServiceControl then builds the ControlServer, routes the server's log lines to the caller's
 * callback and starts listening. A failed listen stops the service only when the path was asked
 * for.
 */
#include "common/control/ServiceControl.h"

#include "common/control/ControlServer.h"
#include "common/core/StateFolder.h"

#include <QLoggingCategory>

namespace zelto {

void FillControlPath(ControlledService service, QString &path, bool &given)
{
    // A path that is already set wins, e.g. one from the command line, and `given` keeps the value
    // the caller gave it.
    if (!path.isEmpty())
        return;
    const char *own =
        service == ControlledService::Proxy ? "ZELTO_PROXY_CONTROL" : "ZELTO_IDS_CONTROL";
    const QString runtime = FirstFolderOf(qgetenv("RUNTIME_DIRECTORY"));
    // The variable is tested here even though ControlSocketPath reads it again. This way a set
    // variable counts as given and takes precedence over RUNTIME_DIRECTORY.
    if (!qgetenv(own).isEmpty()) {
        path = ControlSocketPath(service);
        given = true;
    } else if (!runtime.isEmpty()) {
        path = runtime + QStringLiteral("/control");
        given = true;
    } else {
        path = ControlSocketPath(service);
    }
}

std::optional<QString> OpenServiceControl(const ServiceControlSetup &setup,
                                          QRemoteObjectHostBase *host, QObject *context,
                                          const std::function<void(const QString &)> &tell,
                                          std::unique_ptr<ControlServer> &server)
{
    server.reset();
    if (setup.Path.isEmpty())
        return std::nullopt;
    server = std::make_unique<ControlServer>(
        setup.Path, setup.AdminGroup,
        QString(setup.RefusalSentence).replace(QLatin1String("zelto-admin"), setup.AdminGroup),
        setup.Protocol, host);
    // Its lines come through `tell`, once, in the program's own words.
    QLoggingCategory::setFilterRules(QStringLiteral("zelto.control=false"));
    QObject::connect(server.get(), &ControlServer::Logged, context, tell);
    if (const std::optional<QString> error = server->Listen()) {
        server.reset();
        // After a failed listen `server` is null. An asked-for path makes the start fail with the
        // reason; the default path is only reported, and the service runs without a socket.
        if (setup.PathGiven)
            return QStringLiteral("the control socket: ") + *error;
        tell(QStringLiteral("No control socket, so no window can attach: ") + *error);
        return std::nullopt;
    }
    tell(QStringLiteral("Windows of the group %1 attach through %2")
             .arg(setup.AdminGroup, setup.Path));
    return std::nullopt;
}

} // namespace zelto
