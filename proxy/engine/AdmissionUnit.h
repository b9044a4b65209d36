#pragma once
// Admission by the users list and the web policy. The lists answer under
// their lock; the rules here decide on what they answered, so nothing is sent
// while the lock is held.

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

// The admission rule over what the users list holds for the client.
Admission Admit(const ClientStanding &standing);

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

} // namespace zelto::proxy
