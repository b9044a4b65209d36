#include "proxy/engine/AdmissionUnit.h"

#include "proxy/engine/RequestUnit.h"

#include <limits>

namespace zelto::proxy {

Admission AdmitClient(const ProxyLists &lists, std::string_view clientIP)
{
    Admission out;
    std::lock_guard lock(lists.Mutex);
    if (lists.Users.empty())
        return out;
    for (const UserPtr &user : lists.Users) {
        if (!user || user->IP != clientIP)
            continue;
        const int64_t max = user->MaxTraffic;
        const int64_t cur = user->CurrentTraffic;
        out.Admitted = max > cur || max == 0;
        if (max > 0 && cur > max)
            out.Lines.emplace_back(TrafficLimitLine);
        if (!user->Enabled) {
            out.Lines.emplace_back(AccountDisabledLine);
            out.Admitted = false;
        }
        out.User = user;
        if (!out.Admitted)
            out.Lines.emplace_back(AccessDenyLine);
        return out;
    }
    out.Admitted = false;
    out.Lines.emplace_back(AccessDenyLine);
    return out;
}

PolicyDecision ApplyWebPolicy(const ProxyLists &lists, std::string_view url)
{
    std::lock_guard lock(lists.Mutex);
    for (const PolicyPtr &entry : lists.Policy) {
        if (!entry || entry->URL.empty() || url.find(entry->URL) == std::string_view::npos)
            continue;
        if (entry->ActionIndex == DropRequest)
            return PolicyDecision::Drop;
        if (entry->ActionIndex == Error404)
            return PolicyDecision::NotFound;
    }
    return PolicyDecision::Pass;
}

bool DirectionCounts(int32_t trafficType, TrafficDirection direction)
{
    if (trafficType == UploadDownload)
        return true;
    return direction == TrafficDirection::Upload ? trafficType == Upload : trafficType == Download;
}

CountResult CountTraffic(const ProxyLists &lists, const UserPtr &user, TrafficDirection direction,
                         int64_t bytes)
{
    CountResult out;
    if (!user)
        return out;
    std::lock_guard lock(lists.Mutex);
    if (DirectionCounts(user->TrafficType, direction)) {
        // A counter near the top of the range (only from an edited settings
        // file) stays at the top instead of wrapping.
        if (__builtin_add_overflow(user->CurrentTraffic, bytes, &user->CurrentTraffic))
            user->CurrentTraffic = std::numeric_limits<int64_t>::max();
        out.Counted = true;
    }
    out.LimitExceeded = user->MaxTraffic != 0 && user->CurrentTraffic > user->MaxTraffic;
    return out;
}

} // namespace zelto::proxy
