#pragma once

#include "proxy/model/AccessLog.h"
#include "proxy/model/ProxyLists.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace zelto::proxy {

class SessionRegistry;

// Everything a listener and its sessions share with the window. Sessions keep
// their own copies of the shared pointers, so they may outlive the window.
struct EngineContext
{
    // Where sessions record, count and end their requests; the window only
    // reads it.
    std::shared_ptr<ProxyLists> Lists;
    // Where each session hands its finished request's line; none: no log.
    std::shared_ptr<AccessLog> Log;
    // Shows a listener set-up failure ("Create socket error", ...). Called on
    // the listener's thread; must not block the GUI thread.
    std::function<void(const std::string &message)> ShowError;
    // A connection that has not delivered its whole request head in this time
    // is closed without a reply. Once the relay runs there is no time limit.
    std::chrono::milliseconds HeadTimeout = std::chrono::seconds(60);
    // How long a thread that has served a session waits for the next one
    // before it ends.
    std::chrono::milliseconds ThreadIdleWait = std::chrono::seconds(10);
    // The name this proxy gives itself in Via lines; empty: the process's own.
    std::string ViaToken{};
    // The sessions of this proxy, which its stop cuts and waits for; none:
    // nobody waits for them.
    std::shared_ptr<SessionRegistry> Sessions{};
};

} // namespace zelto::proxy
