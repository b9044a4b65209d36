#pragma once
// The listener: accepts browser connections and starts one session each.

#include "common/core/IpAddress.h"
#include "proxy/engine/EngineContext.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zelto::proxy {

class Listener
{
public:
    // Creates the listener thread with the option values of this moment and
    // starts it. The thread releases itself when its run ends. No addresses:
    // every address of both families; otherwise each address given, and
    // when several are given, one the machine lacks (IPv6 turned off) is
    // left out as long as another listens.
    static std::shared_ptr<Listener> Start(EngineContext context, int32_t localPort,
                                           int32_t outerPort, std::string outerAddr,
                                           std::vector<IpAddress> listenAddresses = {});

    // Closes the listening socket and wakes the blocked accept; does not wait.
    // Running sessions are not touched.
    virtual void Stop() = 0;
    // False once the run has ended (after a set-up failure or Stop).
    virtual bool Running() const = 0;
    // The port actually listened on, once listening (0 before or after).
    virtual uint16_t ListeningPort() const = 0;
    // "[::]:8080 (IPv4 and IPv6)", "0.0.0.0:8080" on a machine without
    // IPv6, "127.0.0.1:8080 and [::1]:8080": where it listens, once
    // listening (empty before or after).
    virtual std::string ListeningAt() const = 0;

    virtual ~Listener() = default;
};

} // namespace zelto::proxy
