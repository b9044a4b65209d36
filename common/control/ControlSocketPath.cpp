/*
 * Returns the proxy's or the monitor's control socket path: the service's environment variable
 * when it is non-empty, else its fixed default under /run.
 */
#include "common/control/ControlSocketPath.h"

namespace zelto {

QString ControlSocketPath(ControlledService service)
{
    const bool proxy = service == ControlledService::Proxy;
    const QString chosen =
        qEnvironmentVariable(proxy ? "ZELTO_PROXY_CONTROL" : "ZELTO_IDS_CONTROL");
    if (!chosen.isEmpty())
        return chosen;
    return proxy ? QStringLiteral("/run/zelto-proxy/control")
                 : QStringLiteral("/run/zelto-ids/control");
}

} // namespace zelto
