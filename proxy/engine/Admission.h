#pragma once
// Admission by the users list and the web policy. The lists answer under
// their lock; the rules here decide on what they answered, so nothing is sent
// while the lock is held.

#include "proxy/model/ProxyLists.h"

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

// Loopback, private, link-local and shared (carrier-grade NAT) IPv4 ranges:
// 127/8, 10/8, 172.16/12, 192.168/16, 169.254/16, 100.64/10. False for any
// text that is no dotted address.
bool IsLocalNetworkAddress(std::string_view clientIP);

// The admission rule over what the users list holds for the client. While the
// list is empty the proxy is nobody's open relay: only clients on the local
// networks pass.
Admission Admit(const ClientStanding &standing, std::string_view clientIP);

Admission AdmitClient(ProxyLists &lists, std::string_view clientIP);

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
