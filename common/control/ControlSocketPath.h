#pragma once
// Where a service's control socket is: the one rule both the service and its
// window follow, so they meet without being told.

#include <QString>

namespace zelto {

enum class ControlledService
{
    Proxy,   // zelto-proxyd
    Monitor, // zelto-idsd
};

// The path in the service's environment variable (ZELTO_PROXY_CONTROL,
// ZELTO_IDS_CONTROL) when it is set and not empty, else the service's
// default under /run.
QString ControlSocketPath(ControlledService service);

} // namespace zelto
