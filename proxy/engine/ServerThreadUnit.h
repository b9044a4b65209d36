#pragma once
// The listener: accepts browser connections and starts one session each.

#include "proxy/engine/ActivitySink.h"
#include "proxy/model/ProxyModel.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace zelto::proxy {

// Everything a listener and its sessions share with the window. Sessions keep
// their own copies of the shared pointers, so they may outlive the window.
struct EngineContext
{
    std::shared_ptr<ProxyLists> Lists;
    std::shared_ptr<ActivitySink> Sink;
    // Shows a listener set-up failure ("Create socket error", ...). Called on
    // the listener's thread; must not block the GUI thread.
    std::function<void(const std::string &message)> ShowError;
    // A connection that has not delivered its whole request head in this time
    // is closed without a reply. Once the relay runs there is no time limit.
    std::chrono::milliseconds HeadTimeout = std::chrono::seconds(60);
    // The name this proxy gives itself in Via lines; empty: the process's own.
    std::string ViaToken{};
};

class TServerThread
{
public:
    // Creates the listener thread with the option values of this moment and
    // starts it. The thread releases itself when its run ends.
    static std::shared_ptr<TServerThread> Start(EngineContext context, int32_t localPort,
                                                int32_t outerPort, std::string outerAddr);

    // Closes the listening socket and wakes the blocked accept; does not wait.
    // Running sessions are not touched.
    virtual void Stop() = 0;
    // False once the run has ended (after a set-up failure or Stop).
    virtual bool Running() const = 0;
    // The port actually listened on, once listening (0 before or after).
    virtual uint16_t ListeningPort() const = 0;

    virtual ~TServerThread() = default;
};

} // namespace zelto::proxy
