#pragma once
// Admission by the users list, the web policy and traffic accounting. Each
// holds the lists' lock only for its own scan or addition and returns what the
// session has to say or do, so that nothing is sent while the lock is held.

#include "proxy/model/ProxyModel.h"

#include <string>
#include <string_view>
#include <vector>

namespace zelto::proxy {

struct Admission
{
    bool Admitted = true;
    // The first user whose IP text equals the client's; none when the list is
    // empty (such a session counts nothing).
    UserPtr User;
    // Lines due to the browser, in order; "Access deny" ends a refusal.
    std::vector<std::string> Lines;
};

Admission AdmitClient(const ProxyLists &lists, std::string_view clientIP);

enum class PolicyDecision
{
    Pass,
    Drop,
    NotFound
};

// The first entry whose non-empty fragment occurs in the raw URL text and
// whose action is known decides.
PolicyDecision ApplyWebPolicy(const ProxyLists &lists, std::string_view url);

enum class TrafficDirection
{
    Upload,
    Download
};

bool DirectionCounts(int32_t trafficType, TrafficDirection direction);

struct CountResult
{
    bool Counted = false;       // added to the user's counter (show it)
    bool LimitExceeded = false; // the relay must end after this chunk
};

// Adds `bytes` to the user's counter when the direction counts for the user,
// and tests the limit, both under the lock. No user: nothing happens.
CountResult CountTraffic(const ProxyLists &lists, const UserPtr &user, TrafficDirection direction,
                         int64_t bytes);

} // namespace zelto::proxy
