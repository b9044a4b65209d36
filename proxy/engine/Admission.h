#pragma once
// Admission by the users list and the web policy. The lists answer under
// their lock; the rules here decide on what they answered, so nothing is sent
// while the lock is held.

#include "proxy/engine/Request.h"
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
    // Its name when admission read it, for the access log.
    std::string UserName;
    // Lines due to the browser, in order; "Access deny" ends a refusal.
    std::vector<std::string> Lines;
};

// Loopback, private, link-local and shared (carrier-grade NAT) ranges:
// 127/8, 10/8, 172.16/12, 192.168/16, 169.254/16, 100.64/10, and ::1,
// fe80::/10, fc00::/7. False for any text that is no address.
bool IsLocalNetworkAddress(std::string_view clientIP);

// The admission rule over what the users list holds for the client. While the
// list is empty the proxy is nobody's open relay: only clients on the local
// networks pass.
Admission Admit(const ClientStanding &standing, std::string_view clientIP);

Admission AdmitClient(ProxyLists &lists, std::string_view clientIP);

enum class PolicyDecision
{
    Pass,
    Drop,      // closed without a word
    NotFound,  // "404 Host Not Found"
    Forbidden  // "Access deny": a tunnel to a port not listed for tunnels
};

// The policy rule over what the lists answered: a tunnel to a port not
// listed is refused first; then, blocking, the first matching entry's action
// decides and no match passes; allowing only what matches, a request every
// reading of which matches passes, and any other gets the 404 refusal.
PolicyDecision DecideWebPolicy(const PolicyAnswer &answer);

// The subject the policy sees of a parsed request: its normalized URL text
// and the other readings of it, its host, and a CONNECT's port. It points
// into the request.
PolicySubject SubjectOf(const ParsedRequest &request);

PolicyDecision ApplyWebPolicy(const ProxyLists &lists, const ParsedRequest &request);

} // namespace zelto::proxy
