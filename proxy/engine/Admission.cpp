#include "proxy/engine/Admission.h"

#include "common/core/Sockets.h"
#include "proxy/engine/Request.h"

#include <arpa/inet.h>

#include <algorithm>
#include <iterator>

namespace zelto::proxy {

bool IsLocalNetworkAddress(std::string_view clientIP)
{
    const std::optional<in_addr> address = ParseDottedIPv4(clientIP);
    if (!address)
        return false;
    struct Range
    {
        uint32_t Network;
        int PrefixLength;
    };
    static constexpr Range LocalRanges[] = {
        {0x7F000000, 8},  {0x0A000000, 8},  {0xAC100000, 12},
        {0xC0A80000, 16}, {0xA9FE0000, 16}, {0x64400000, 10},
    };
    const uint32_t value = ntohl(address->s_addr);
    return std::any_of(std::begin(LocalRanges), std::end(LocalRanges), [&](const Range &range) {
        const uint32_t mask = ~uint32_t(0) << (32 - range.PrefixLength);
        return (value & mask) == range.Network;
    });
}

Admission Admit(const ClientStanding &standing, std::string_view clientIP)
{
    Admission out;
    if (standing.ListEmpty && IsLocalNetworkAddress(clientIP))
        return out;
    if (!standing.User) {
        out.Admitted = false;
        out.Lines.emplace_back(AccessDenyLine);
        return out;
    }
    out.Admitted = BelowTrafficLimit(standing.MaxTraffic, standing.CurrentTraffic);
    if (RefusalNamesTrafficLimit(standing.MaxTraffic, standing.CurrentTraffic))
        out.Lines.emplace_back(TrafficLimitLine);
    if (!standing.Enabled) {
        out.Lines.emplace_back(AccountDisabledLine);
        out.Admitted = false;
    }
    out.User = standing.User;
    out.UserName = standing.UserName;
    if (!out.Admitted)
        out.Lines.emplace_back(AccessDenyLine);
    return out;
}

Admission AdmitClient(ProxyLists &lists, std::string_view clientIP)
{
    return Admit(lists.Standing(clientIP), clientIP);
}

PolicyDecision DecideWebPolicy(const PolicyAnswer &answer)
{
    if (!answer.TunnelAllowed)
        return PolicyDecision::Forbidden;
    if (answer.Mode == PolicyMode::AllowOnlyMatching)
        return answer.EveryReadingMatches ? PolicyDecision::Pass : PolicyDecision::NotFound;
    if (!answer.Match)
        return PolicyDecision::Pass;
    return *answer.Match == DropRequest ? PolicyDecision::Drop : PolicyDecision::NotFound;
}

PolicySubject SubjectOf(const ParsedRequest &request)
{
    PolicySubject subject{request.URL, request.OtherURLs, request.Host, std::nullopt};
    if (request.IsConnect)
        subject.TunnelPort = request.Port;
    return subject;
}

PolicyDecision ApplyWebPolicy(const ProxyLists &lists, const ParsedRequest &request)
{
    return DecideWebPolicy(lists.MatchPolicy(SubjectOf(request)));
}

} // namespace zelto::proxy
