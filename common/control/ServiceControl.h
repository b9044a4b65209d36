#pragma once
// How a service program opens its control socket, the same for zelto-proxyd
// and zelto-idsd: the server's lines told in the program's log, a socket the
// program was told to use required, the default one only wished for (a run
// by hand, without /run).

#include "common/control/ControlSocketPath.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class QRemoteObjectHostBase;

namespace zelto {

class ControlServer;

struct ServiceControlSetup
{
    QString Path;
    // The path was asked for (an option, systemd's folder, the variable).
    bool PathGiven = false;
    QString AdminGroup;
    // Names the group zelto-admin, which becomes AdminGroup.
    QString RefusalSentence;
    QString Protocol;
};

// The control socket's path when the command line named none: the service's
// own variable (ZELTO_PROXY_CONTROL, ZELTO_IDS_CONTROL), else "control" in
// systemd's RUNTIME_DIRECTORY (both count as asked for), else the default
// under /run.
void FillControlPath(ControlledService service, QString &path, bool &given);

// Listens on `setup.Path` for `host`; `server` holds the server while it
// listens, none when there is no socket. Each line goes to `tell`. The
// reason when the service must not start without its socket.
std::optional<QString> OpenServiceControl(const ServiceControlSetup &setup,
                                          QRemoteObjectHostBase *host, QObject *context,
                                          const std::function<void(const QString &)> &tell,
                                          std::unique_ptr<ControlServer> &server);

} // namespace zelto
