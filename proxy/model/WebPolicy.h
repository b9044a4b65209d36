#pragma once
// How the web policy's entries meet a request: what an entry matches, and the
// rules around the entries (block or allow, where tunnels may go).

#include "proxy/model/PolicyEntry.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::proxy {

enum class PolicyMode
{
    BlockMatching,    // a matching entry's action refuses the request
    AllowOnlyMatching // only requests that match an entry pass
};

inline constexpr uint16_t DefaultTunnelPort = 443;

struct PolicyRules
{
    PolicyMode Mode = PolicyMode::BlockMatching;
    // The ports CONNECT may open a tunnel to.
    std::vector<uint16_t> TunnelPorts{DefaultTunnelPort};
};

// A request as the policy sees it; the texts are normalized already.
struct PolicySubject
{
    std::string_view URL;
    // The same target as other servers read it (merging slashes, decoding
    // every percent-encoding), where that differs from URL. Servers differ,
    // so a request is refused when any reading is, and passes an allow list
    // only when every reading does.
    std::span<const std::string> OtherURLs;
    std::string_view Host;
    // The port a CONNECT asks for; none for other requests.
    std::optional<uint16_t> TunnelPort;
};

// What the lists answer for a request, in one look.
struct PolicyAnswer
{
    // The action of the first entry whose action is known and that matches
    // any reading of the request.
    std::optional<PolicyAction> Match;
    // Every reading is matched by some entry whose action is known.
    bool EveryReadingMatches = false;
    PolicyMode Mode = PolicyMode::BlockMatching;
    // False for a CONNECT to a port not listed for tunnels.
    bool TunnelAllowed = true;
};

// A fragment matches when it occurs in the URL text (letter case counts);
// a "host only" entry when it names the host or a domain the host is in
// ("example.org" matches "www.example.org", not "badexample.org"), in any
// letter case and with or without a dot at either end; an IPv6 address (with
// or without brackets, in any spelling) names that address only. An empty
// text matches nothing.
bool EntryMatches(const PolicyEntry &entry, std::string_view url, std::string_view host);

} // namespace zelto::proxy
