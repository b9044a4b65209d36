/*
 * Decides whether a client is admitted and what the web policy does with a request, from answers
 * the lists gave. Admit turns a client's standing into the admitted flag, the user, its name and
 * the lines for the browser; DecideWebPolicy maps a policy answer onto the four decisions.
 */
#include "proxy/engine/Admission.h"

#include "common/core/IpAddress.h"
#include "common/core/Sockets.h"
#include "proxy/engine/Request.h"

#include <arpa/inet.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace zelto::proxy {

bool IsLocalNetworkAddress(std::string_view clientIP)
{
    const std::optional<IpAddress> address = ParseIpAddress(clientIP);
    if (!address)
        return false;
    // The ranges are parsed once, on the first call; C++ initializes a function-local static only
    // once even when sessions call concurrently.
    static const std::vector<AddressRange> LocalRanges = [] {
        std::vector<AddressRange> ranges;
        for (const char *text : {"127.0.0.0/8", "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16",
                                 "169.254.0.0/16", "100.64.0.0/10", "::1", "fe80::/10", "fc00::/7"})
            ranges.push_back(*ParseAddressRange(text).Range);
        return ranges;
    }();
    return std::any_of(LocalRanges.begin(), LocalRanges.end(),
                       [&](const AddressRange &range) { return range.Contains(*address); });
}

Admission Admit(const ClientStanding &standing, std::string_view clientIP)
{
    Admission out;
    // With an empty list a local client passes with no user; any other client finds no user below
    // and is refused.
    if (standing.ListEmpty && IsLocalNetworkAddress(clientIP))
        return out;
    if (!standing.User) {
        out.Admitted = false;
        out.Lines.emplace_back(AccessDenyLine);
        return out;
    }
    // A limit the settings file did not make clear admits no one.
    out.Admitted =
        !standing.LimitUnread && BelowTrafficLimit(standing.MaxTraffic, standing.CurrentTraffic);
    // The limit line is added regardless of the admitted flag; a disabled account then adds its
    // own line and is refused either way.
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
    // Example: in allow-only mode a request whose URL matches but one of whose other readings does
    // not gets NotFound.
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
