/*
 * Admits a client by its standing in the users list and decides a URL by the first matching policy
 * action.
 */
#include "proxy/engine/AdmissionUnit.h"

#include "proxy/engine/RequestUnit.h"

namespace zelto::proxy {

Admission Admit(const ClientStanding &standing)
{
    Admission out;
    // An empty list admits everyone, with no user.
    if (standing.ListEmpty)
        return out;
    if (!standing.User) {
        out.Admitted = false;
        out.Lines.emplace_back(AccessDenyLine);
        return out;
    }
    const int64_t max = standing.MaxTraffic;
    const int64_t cur = standing.CurrentTraffic;
    // A limit of 0 admits at any count. Example: limit 100 with 100 counted refuses, but the limit
    // line appears only past 100, at 101.
    out.Admitted = max > cur || max == 0;
    if (max > 0 && cur > max)
        out.Lines.emplace_back(TrafficLimitLine);
    if (!standing.Enabled) {
        out.Lines.emplace_back(AccountDisabledLine);
        out.Admitted = false;
    }
    out.User = standing.User;
    if (!out.Admitted)
        out.Lines.emplace_back(AccessDenyLine);
    return out;
}

Admission AdmitClient(const ProxyLists &lists, std::string_view clientIP)
{
    return Admit(lists.Standing(clientIP));
}

PolicyDecision ApplyWebPolicy(const ProxyLists &lists, std::string_view url)
{
    const std::optional<PolicyAction> action = lists.MatchPolicy(url);
    if (!action)
        return PolicyDecision::Pass;
    return *action == DropRequest ? PolicyDecision::Drop : PolicyDecision::NotFound;
}

} // namespace zelto::proxy
