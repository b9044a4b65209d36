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

// Whether an entry matches one reading `url` of a request (the subject's URL
// or one of its other readings; the subject gives the host, and for a
// CONNECT the port the tunnel asks for). An empty text matches nothing.
//  - A "host only" entry names the host or a domain the host is in
//    ("example.org" matches "www.example.org", not "badexample.org"), in
//    any letter case and with or without a dot at either end, tunnels to it
//    on any port included; an IPv6 address (with or without brackets, in any
//    spelling) names that address only.
//  - An entry that starts with "http://" or "https://" names a place: a host
//    (that host alone, no other under it), a port (80 or 443 unless written)
//    and a path prefix, compared on the URL's one spelling (Url.h), so the
//    entry's host and path may be written in any spelling too. It matches a
//    URL of that host and port whose path starts with the prefix, and a
//    tunnel to that host and port: blocking, whatever the prefix (what goes
//    through a tunnel cannot be seen); allowing, only when the prefix is "/"
//    (the whole site). An "https://" entry names tunnels only, since the
//    proxy sees no https URL but the CONNECT.
//  - Any other entry is a fragment of the URL text (letter case counts).
// Blocking, an entry's text also matches wherever it occurs in the URL
// text, as it always did: a block is never narrower than its text. Allowing,
// a client must not be able to satisfy an entry with text of its own
// choosing: a place matches by the place alone, and a fragment never by
// text in the query.
bool EntryMatches(const PolicyEntry &entry, std::string_view url, const PolicySubject &subject,
                  PolicyMode mode);

// The text an entry keeps and the window shows: a host it names (a "host
// only" entry, the host of an "http://" or "https://" entry) in the form
// requests carry it, international names in their ASCII form
// ("bücher.test" as "xn--bcher-kva.test"); any other text as it stands.
std::string PolicyEntryText(std::string_view text, bool hostOnly);

} // namespace zelto::proxy
