#pragma once
// One admitted request, from the moment its session records it until the
// session ends: what the activity view shows of it. The texts are set once,
// before the request is handed to the lists; after that its session only adds
// to the byte counts, which anyone may read at any time.

#include "proxy/model/ProxyUser.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace zelto::proxy {

struct ActiveRequest
{
    std::string ClientIP;
    std::string RequestHost; // control characters already replaced
    std::string RequestURL;  // target and version, control characters already replaced
    UserPtr User;            // none when the users list was empty
    // Every byte relayed so far each way, whatever the user's type counts.
    std::atomic<int64_t> Uploaded{0};
    std::atomic<int64_t> Downloaded{0};
};

using RequestPtr = std::shared_ptr<ActiveRequest>;

// A request that started or ended, in the order the sessions told the lists.
struct ActivityEvent
{
    enum Kind
    {
        Started,
        Ended
    };
    Kind What;
    RequestPtr Request;
};

} // namespace zelto::proxy
