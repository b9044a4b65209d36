// The web policy over parsed requests: every other spelling of a blocked host
// or path meets the entry that blocks the usual one, the ordinary forms still
// pass where they should, allow lists, "host only" entries and tunnel ports.
#include "proxy/engine/Admission.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zelto::proxy;

namespace {

// One policy entry as a case lists it. Left to its defaults, it blocks with Error404 and is
// matched as text wherever it stands in the request.
struct Entry
{
    // The entry's URL text. The cases use three kinds: a plain fragment, a host when hostOnly is
    // set, or text starting with a scheme, which the later suites treat as a place.
    std::string text;
    // This is an index, not a caption. Cases also pass numbers such as 7, -1, 2 and 5, which the
    // table expects to be passed over as unknown actions.
    int32_t action = Error404;
    // When set, the text is compared with the request's host alone. The tables expect this to be
    // case-insensitive, to ignore a trailing dot, and to also match subdomains.
    bool hostOnly = false;
};

// One row of the table: the entries, in the order they are added, one request, and the decision
// the policy must reach.
struct PolicyCase
{
    // This becomes the test name through CaseName, so it must be unique within its suite and use
    // only letters, digits or underscores.
    const char *name;
    std::vector<Entry> entries;
    std::string request; // a request line, or a whole head when it holds a line end
    // Decisions are compared with EXPECT_EQ, so the action index each decision comes from is fixed
    // by the expected value alone.
    PolicyDecision decision;
    // Left at {}, the cases expect block-list behaviour with tunnels open only to port 443 (see
    // the Tunnels suite). An explicit empty port list, as in NoneListed, refuses 443 too.
    PolicyRules rules = {};
};

// The fixture is empty. It only fixes the parameter type so that TEST_P and the
// INSTANTIATE_TEST_SUITE_P calls below share one test body.
class PolicyTable : public ::testing::TestWithParam<PolicyCase>
{
};

// Each row builds fresh lists, so entries and rules never carry over from one case to the next.
TEST_P(PolicyTable, Decides)
{
    const PolicyCase &c = GetParam();
    ProxyLists lists;
    for (const Entry &e : c.entries) {
        // A new shared entry is made per row entry, because AddPolicy takes it by shared pointer.
        auto entry = std::make_shared<PolicyEntry>();
        entry->URL = e.text;
        // No case below depends on this caption; only ActionIndex varies between rows.
        entry->Action = "caption is never read";
        entry->ActionIndex = e.action;
        entry->HostOnly = e.hostOnly;
        // Entries are added in table order. The FirstInOrderDecides rows depend on this order,
        // since the earlier entry wins.
        lists.AddPolicy(entry);
    }
    // Rules are set after the entries but before the request is judged, so mode and tunnel ports
    // apply to every case.
    lists.SetPolicyRules(c.rules);
    const std::string head =
        c.request.find('\n') == std::string::npos ? c.request + " HTTP/1.1\r\n\r\n" : c.request;
    const ParsedRequest request = ParseRequest(head);
    // A parse failure stops the case here and prints the fault code, so it is never mistaken for a
    // policy decision.
    ASSERT_TRUE(request.Ok()) << int(request.Fault);
    // On a mismatch, the URL as parsed is printed. This shows which reading of the request the
    // policy was given.
    EXPECT_EQ(ApplyWebPolicy(lists, request), c.decision) << request.URL;
}

// These short aliases keep the table rows on one or two lines.
const auto Pass = PolicyDecision::Pass;
const auto NotFound = PolicyDecision::NotFound;
const auto Drop = PolicyDecision::Drop;
const auto Forbidden = PolicyDecision::Forbidden;
// Allow-only mode: a request passes only when some entry with a known action matches it, and
// otherwise gets NotFound. Its tunnel ports stay at the member default.
const PolicyRules AllowList{PolicyMode::AllowOnlyMatching};

// googletest appends this string to the suite name to label each instantiated case.
std::string CaseName(const ::testing::TestParamInfo<PolicyCase> &info)
{
    return info.param.name;
}

// An entry that blocks a host by its usual spelling.
const std::vector<Entry> BlockedHost{{"//127.0.0.1/"}, {"blocked.example"}};

INSTANTIATE_TEST_SUITE_P(
    HostSpellings, PolicyTable,
    ::testing::Values(
        PolicyCase{"Usual", BlockedHost, "GET http://127.0.0.1/", NotFound},
        PolicyCase{"Shortened", BlockedHost, "GET http://127.1/", NotFound},
        PolicyCase{"OneNumber", BlockedHost, "GET http://2130706433/", NotFound},
        PolicyCase{"Hex", BlockedHost, "GET http://0x7f.1/", NotFound},
        PolicyCase{"Octal", BlockedHost, "GET http://0177.0.0.1/", NotFound},
        PolicyCase{"TrailingDot", BlockedHost, "GET http://127.0.0.1./", NotFound},
        PolicyCase{"PercentEncoded", BlockedHost, "GET http://%31%32%37.0.0.1/", NotFound},
        PolicyCase{"DefaultPortWritten", BlockedHost, "GET http://127.1:80/", NotFound},
        PolicyCase{"OriginForm", BlockedHost, "GET / HTTP/1.1\r\nHost: 0x7F.0.0.1\r\n\r\n",
                   NotFound},
        PolicyCase{"NameInCapitalsWithTrailingDot", BlockedHost, "GET http://BLOCKED.Example./",
                   NotFound},
        PolicyCase{"MappedIPv6", BlockedHost, "GET http://[::ffff:7f00:1]/", NotFound},
        PolicyCase{"OtherAddressPasses", BlockedHost, "GET http://127.0.0.2/", Pass},
        PolicyCase{"OtherNamePasses", BlockedHost, "GET http://allowed.example/", Pass}),
    CaseName);

// Host-only entries naming an IPv6 address as an administrator may type it,
// and a fragment with the brackets the URL text keeps.
const std::vector<Entry> BlockedV6{
    {"2001:db8::1", Error404, true}, {"[::2]", Error404, true}, {"//[2001:db8::3]:8080/"}};

// IPv6 host-only entries are expected to match any spelling of the same address: upper case, zero
// groups written out, another port, or a CONNECT authority. Unlike names, they are not matched by
// suffix. For example, entry [::2] must not catch [1::2], and 2001:db8::1 must not catch
// 2001:db8::1:2.
INSTANTIATE_TEST_SUITE_P(
    IPv6Hosts, PolicyTable,
    ::testing::Values(
        PolicyCase{"Usual", BlockedV6, "GET http://[2001:db8::1]/", NotFound},
        PolicyCase{"OtherSpelling", BlockedV6, "GET http://[2001:0DB8:0:0::1]:81/x", NotFound},
        PolicyCase{"EntryInBrackets", BlockedV6, "GET http://[::2]/", NotFound},
        PolicyCase{"HostLine", BlockedV6, "GET /x HTTP/1.1\r\nHost: [0::2]\r\n\r\n", NotFound},
        PolicyCase{"Tunnel", BlockedV6, "CONNECT [2001:db8::1]:443", NotFound},
        PolicyCase{"FragmentKeepsBrackets", BlockedV6, "GET http://[2001:DB8::3]:8080/", NotFound},
        // An address is no domain: its last groups name no other address.
        PolicyCase{"LongerAddressPasses", BlockedV6, "GET http://[2001:db8::1:2]/", Pass},
        PolicyCase{"AddressEndingAlikePasses", BlockedV6, "GET http://[1::2]/", Pass},
        PolicyCase{"OtherAddressPasses", BlockedV6, "GET http://[2001:db8::4]/", Pass}),
    CaseName);

// A plain fragment with no scheme and no hostOnly is matched as text against the request's
// readings.
const std::vector<Entry> BlockedPath{{"/admin/"}};

// The path is expected to be read the way a server would. Percent-encoded letters and slashes are
// decoded once, dot and parent segments are resolved, and doubled slashes are merged, so
// "/x/%2e%2e/admin/" still meets "/admin/". Matching stays case-sensitive and exact on the
// trailing slash, and "%2561" decodes only to "%61", so EncodedTwicePasses stays unblocked.
INSTANTIATE_TEST_SUITE_P(
    PathSpellings, PolicyTable,
    ::testing::Values(
        PolicyCase{"Usual", BlockedPath, "GET http://h/admin/", NotFound},
        PolicyCase{"EncodedLetter", BlockedPath, "GET http://h/%61dmin/", NotFound},
        PolicyCase{"AllEncoded", BlockedPath, "GET http://h/%61%64%6D%69%6e/", NotFound},
        PolicyCase{"DoubleSlash", BlockedPath, "GET http://h//admin/", NotFound},
        PolicyCase{"DotSegment", BlockedPath, "GET http://h/./admin/", NotFound},
        PolicyCase{"ParentSegment", BlockedPath, "GET http://h/x/../admin/", NotFound},
        PolicyCase{"EncodedParent", BlockedPath, "GET http://h/x/%2e%2e/admin/", NotFound},
        PolicyCase{"ParentAfterDoubleSlash", BlockedPath, "GET http://h/x//../admin/", NotFound},
        PolicyCase{"EncodedSlashes", BlockedPath, "GET http://h/%2Fadmin%2F", NotFound},
        PolicyCase{"OriginForm", BlockedPath, "GET /./%61dmin/ HTTP/1.1\r\nHost: h\r\n\r\n",
                   NotFound},
        PolicyCase{"OtherCasePasses", BlockedPath, "GET http://h/Admin/", Pass},
        PolicyCase{"LongerNamePasses", BlockedPath, "GET http://h/administrator/", Pass},
        PolicyCase{"WithoutTheSlashPasses", BlockedPath, "GET http://h/admin", Pass},
        // Decoded once, as servers do: a '%' encoded itself stays a '%'.
        PolicyCase{"EncodedTwicePasses", BlockedPath, "GET http://h/%2561dmin/", Pass}),
    CaseName);

// This suite covers general entry rules. No entries means Pass. The action index picks Drop or
// NotFound. Fragments are case-sensitive, and an empty one matches nothing. The protocol version
// in the request line is also matched, as shown by "HTTP/1.0". The first entry in list order
// decides even when a later entry matches an earlier reading. Unknown action indexes are skipped,
// so a later entry can still decide. Percent-encoded text in an entry matches the request as sent.
INSTANTIATE_TEST_SUITE_P(
    Entries, PolicyTable,
    ::testing::Values(
        PolicyCase{"NoEntries", {}, "GET http://a/", Pass},
        PolicyCase{"Drop", {{"bad", DropRequest}}, "GET http://bad.org/", Drop},
        PolicyCase{"NotFound", {{"bad", Error404}}, "GET http://bad.org/", NotFound},
        PolicyCase{"CaseSensitive", {{"BAD"}}, "GET http://bad.org/", Pass},
        PolicyCase{"EmptyFragmentNeverMatches", {{""}}, "GET http://a/", Pass},
        PolicyCase{"ProtocolVersionMatchesAll",
                   {{"HTTP/1.0", DropRequest}},
                   "GET http://a/ HTTP/1.0\r\n\r\n",
                   Drop},
        PolicyCase{"FirstInOrderDecides",
                   {{"a", Error404}, {"a", DropRequest}},
                   "GET http://a/",
                   NotFound},
        // The first entry matches only the reading with slashes merged.
        PolicyCase{"FirstInOrderOverAnyReading",
                   {{"/a/x", DropRequest}, {"a//x", Error404}},
                   "GET http://h/a//x",
                   Drop},
        PolicyCase{
            "UnknownActionPassedOver", {{"a", 7}, {"a", DropRequest}}, "GET http://a/", Drop},
        PolicyCase{"OnlyUnknownActions", {{"a", -1}, {"a", 2}}, "GET http://a/", Pass},
        PolicyCase{"EncodedTextMatchesAsSent", {{"a%20b"}}, "GET http://h/a%20b", NotFound},
        PolicyCase{"HostOnlyMatchesTheHost",
                   {{"Example.ORG.", DropRequest, true}},
                   "GET http://example.org/",
                   Drop},
        PolicyCase{"HostOnlyMatchesSubdomains",
                   {{"example.org", DropRequest, true}},
                   "GET http://www.EXAMPLE.org/x",
                   Drop},
        PolicyCase{"HostOnlyMatchesATunnel",
                   {{"example.org", DropRequest, true}},
                   "CONNECT example.org:443",
                   Drop},
        PolicyCase{"HostOnlyIgnoresOtherNames",
                   {{"example.org", DropRequest, true}},
                   "GET http://badexample.org/",
                   Pass},
        PolicyCase{"HostOnlyIgnoresThePath",
                   {{"example.org", DropRequest, true}},
                   "GET http://other.test/example.org",
                   Pass},
        PolicyCase{"HostOnlyIgnoresLongerDomains",
                   {{"example.org", DropRequest, true}},
                   "GET http://example.org.other.test/",
                   Pass},
        PolicyCase{"HostOnlyNamedByNumber",
                   {{"127.0.0.1", DropRequest, true}},
                   "GET http://0x7f.1:8080/",
                   Drop}),
    CaseName);

// In allow-only mode, a host-only entry lets its host and subdomains through whatever its action,
// as long as the action is known. A plain fragment counts only where it stands outside the query.
// Every reading of the request must be listed, so "/a//../public/", which one reading resolves to
// "/a/public/", is refused although another reading gives "/public/". A CONNECT to a listed host
// passes once its port is allowed.
INSTANTIATE_TEST_SUITE_P(
    AllowList, PolicyTable,
    ::testing::Values(
        PolicyCase{"NothingListed", {}, "GET http://a/", NotFound, AllowList},
        PolicyCase{"ListedHostPasses",
                   {{"example.org", Error404, true}},
                   "GET http://example.org/",
                   Pass,
                   AllowList},
        PolicyCase{"SubdomainPasses",
                   {{"example.org", Error404, true}},
                   "GET http://www.example.org/",
                   Pass,
                   AllowList},
        PolicyCase{"ActionDoesNotMatter",
                   {{"example.org", DropRequest, true}},
                   "GET http://example.org/",
                   Pass,
                   AllowList},
        PolicyCase{"OtherHostRefused",
                   {{"example.org", Error404, true}},
                   "GET http://example.net/",
                   NotFound,
                   AllowList},
        PolicyCase{"NameInThePathRefusedWhenHostOnly",
                   {{"example.org", Error404, true}},
                   "GET http://evil.test/?example.org",
                   NotFound,
                   AllowList},
        // A fragment allows what holds it outside the query: the query is
        // the client's to fill.
        PolicyCase{"NameInTheQueryDoesNotSatisfyAFragment",
                   {{"example.org"}},
                   "GET http://evil.test/?example.org",
                   NotFound,
                   AllowList},
        PolicyCase{"NameInThePathSatisfiesAFragment",
                   {{"example.org"}},
                   "GET http://evil.test/example.org/",
                   Pass,
                   AllowList},
        PolicyCase{"FragmentInTheQueryOfAnEncodedPath",
                   {{"/public/"}},
                   "GET http://h/x%3F/public/",
                   Pass,
                   AllowList},
        // A server that keeps the double slash reads /a/public/: not listed.
        PolicyCase{"EveryReadingMustBeListed",
                   {{"http://h/public/"}},
                   "GET http://h/a//../public/",
                   NotFound,
                   AllowList},
        PolicyCase{"UnknownActionListsNothing", {{"a", 5}}, "GET http://a/", NotFound, AllowList},
        PolicyCase{"TunnelToAListedHost",
                   {{"example.org", Error404, true}},
                   "CONNECT example.org:443",
                   Pass,
                   AllowList}),
    CaseName);

// An entry that starts with a scheme names a place: a host, a port and a
// path prefix, compared on the one spelling; never text elsewhere.
const std::vector<Entry> PublicPlace{{"http://allowed.test:18082/public/"}};
// Both 443 and 18082 are open to tunnels, so the CONNECT rows below reach the allow list instead
// of being refused as Forbidden by port.
const PolicyRules AllowWithTunnels{PolicyMode::AllowOnlyMatching, {443, 18082}};
// Port 8443 is open as well, so TunnelByHttpsOtherPort shows the https entry not covering 8443,
// rather than the port check refusing it.
const PolicyRules BlockWithTunnels{PolicyMode::BlockMatching, {443, 8443, 18082}};

// A scheme entry is expected to match only that exact host, with no subdomains and no host that
// merely starts alike. It must also match that port, where http without a port means 80, and that
// path prefix after normalisation, never the query. The entry itself may be written in any
// spelling. A CONNECT carries no path, so in allow mode only an entry for the whole site opens it.
// An https entry opens CONNECT to 443 but not a plain http request to port 443.
INSTANTIATE_TEST_SUITE_P(
    AllowedPlaces, PolicyTable,
    ::testing::Values(
        PolicyCase{"ThePlace", PublicPlace, "GET http://allowed.test:18082/public/a", Pass,
                   AllowList},
        PolicyCase{"ThePlaceSpeltOtherwise", PublicPlace,
                   "GET http://ALLOWED.test.:18082/x/../%70ublic/a?q", Pass, AllowList},
        PolicyCase{"ThePlaceAsAHostLine", PublicPlace,
                   "GET /public/ HTTP/1.1\r\nHost: allowed.test:18082\r\n\r\n", Pass, AllowList},
        PolicyCase{"OtherHostWithThePlaceInItsQuery", PublicPlace,
                   "GET http://localhost:18082/admin/x?http://allowed.test:18082/public/", NotFound,
                   AllowList},
        PolicyCase{"SameHostWithThePlaceInItsQuery", PublicPlace,
                   "GET http://allowed.test:18082/admin/?http://allowed.test:18082/public/",
                   NotFound, AllowList},
        PolicyCase{"OtherHostWithThePlaceInItsPath", PublicPlace,
                   "GET http://evil.test/http://allowed.test:18082/public/", NotFound, AllowList},
        PolicyCase{"HostThatStartsAlike", PublicPlace,
                   "GET http://allowed.test.evil.test:18082/public/", NotFound, AllowList},
        PolicyCase{"SubdomainIsAnotherHost", PublicPlace,
                   "GET http://www.allowed.test:18082/public/", NotFound, AllowList},
        PolicyCase{"OtherPort", PublicPlace, "GET http://allowed.test/public/", NotFound,
                   AllowList},
        PolicyCase{"PathThatStartsAlike", PublicPlace, "GET http://allowed.test:18082/publicity",
                   NotFound, AllowList},
        PolicyCase{"PrefixOnlyInTheQuery", PublicPlace,
                   "GET http://allowed.test:18082/admin?/public/", NotFound, AllowList},
        PolicyCase{"EntryInAnySpelling",
                   {{"HTTP://0x7f.1:18082/./public/"}},
                   "GET http://127.0.0.1:18082/public/",
                   Pass,
                   AllowList},
        PolicyCase{"PortEightyUnwritten",
                   {{"http://allowed.test/"}},
                   "GET http://allowed.test:80/x",
                   Pass,
                   AllowList},
        // A tunnel shows no path: only an entry for the whole site opens it.
        PolicyCase{"TunnelUnderAPathPrefix", PublicPlace, "CONNECT allowed.test:18082", NotFound,
                   AllowWithTunnels},
        PolicyCase{"TunnelToTheWholeSite",
                   {{"http://allowed.test:18082/"}},
                   "CONNECT allowed.test:18082",
                   Pass,
                   AllowWithTunnels},
        PolicyCase{"TunnelByHttps",
                   {{"https://bank.test"}},
                   "CONNECT bank.test:443",
                   Pass,
                   AllowWithTunnels},
        PolicyCase{"HttpsNamesNoPlainUrl",
                   {{"https://bank.test/"}},
                   "GET http://bank.test:443/",
                   NotFound,
                   AllowWithTunnels},
        // Text after a scheme that names no place matches nothing, not even
        // as a fragment.
        PolicyCase{"NoPlaceMatchesNothing",
                   {{"http://user@allowed.test/"}},
                   "GET http://evil.test/http://user@allowed.test/",
                   NotFound,
                   AllowList}),
    CaseName);

// In block mode, a scheme entry still blocks a tunnel to its host and port even when it names only
// a path below the site, since the tunnel could reach that path. Another port or a subdomain
// passes. A scheme entry also keeps matching as plain text anywhere in the request, the query
// included, unlike in allow mode.
INSTANTIATE_TEST_SUITE_P(
    BlockedPlaces, PolicyTable,
    ::testing::Values(PolicyCase{"ThePlaceSpeltOtherwise",
                                 {{"http://other.test:18082/"}},
                                 "GET http://OTHER.test:18082/x",
                                 NotFound,
                                 BlockWithTunnels},
                      PolicyCase{"TunnelToIt",
                                 {{"http://other.test:18082/"}},
                                 "CONNECT other.test:18082",
                                 NotFound,
                                 BlockWithTunnels},
                      PolicyCase{"TunnelToItUnderAPath",
                                 {{"http://other.test:18082/private/", DropRequest}},
                                 "CONNECT OTHER.test.:18082",
                                 Drop,
                                 BlockWithTunnels},
                      PolicyCase{"TunnelToAnotherPort",
                                 {{"http://other.test:18082/"}},
                                 "CONNECT other.test:443",
                                 Pass,
                                 BlockWithTunnels},
                      PolicyCase{"TunnelToASubdomain",
                                 {{"http://other.test:18082/"}},
                                 "CONNECT www.other.test:18082",
                                 Pass,
                                 BlockWithTunnels},
                      PolicyCase{"TunnelByHttps",
                                 {{"https://bank.test/", DropRequest}},
                                 "CONNECT bank.test:443",
                                 Drop,
                                 BlockWithTunnels},
                      PolicyCase{"TunnelByHttpsOtherPort",
                                 {{"https://bank.test/"}},
                                 "CONNECT bank.test:8443",
                                 Pass,
                                 BlockWithTunnels},
                      // Blocking, the text still matches wherever it stands, as before.
                      PolicyCase{"TextAnywhereStillBlocks",
                                 {{"http://ads."}},
                                 "GET http://ads.example/",
                                 NotFound},
                      PolicyCase{"TextInTheQueryStillBlocks",
                                 {{"http://ads.example/"}},
                                 "GET http://news.test/?u=http://ads.example/",
                                 NotFound}),
    CaseName);

// International names: entries are compared in the form requests carry.
const std::string Buecher = "b\xC3\xBC"
                            "cher.test";

// Entries typed with non-ASCII bytes must match requests that carry the same name in its xn--
// ASCII form. This holds for host-only entries, their subdomains, tunnels, scheme places and the
// allow list. A name that only looks alike when written in ASCII letters, "bucher.test", must
// pass.
INSTANTIATE_TEST_SUITE_P(InternationalNames, PolicyTable,
                         ::testing::Values(PolicyCase{"HostOnly",
                                                      {{Buecher, Error404, true}},
                                                      "GET http://xn--bcher-kva.test/",
                                                      NotFound},
                                           PolicyCase{"HostOnlySubdomain",
                                                      {{"." + Buecher + ".", Error404, true}},
                                                      "GET http://www.xn--bcher-kva.test/x",
                                                      NotFound},
                                           PolicyCase{"HostOnlyTunnel",
                                                      {{Buecher, Error404, true}},
                                                      "CONNECT xn--bcher-kva.test:443",
                                                      NotFound},
                                           PolicyCase{"HostOnlyOtherName",
                                                      {{Buecher, Error404, true}},
                                                      "GET http://bucher.test/",
                                                      Pass},
                                           PolicyCase{"Place",
                                                      {{"http://B\xC3\xBC"
                                                        "cher.test/"}},
                                                      "GET http://xn--bcher-kva.test/a",
                                                      NotFound},
                                           PolicyCase{"AllowedHostOnly",
                                                      {{Buecher, Error404, true}},
                                                      "GET http://xn--bcher-kva.test/",
                                                      Pass,
                                                      AllowList}),
                         CaseName);

// Whatever way an entry comes into the lists, it is kept, saved and shown
// with its host in that form.
TEST(PolicyEntries, HostsAreKeptInTheFormRequestsCarry)
{
    // Typed is the entry as entered, HostOnly is its flag, and Kept is the URL text the lists are
    // expected to hold afterwards.
    struct Case
    {
        std::string Typed;
        bool HostOnly;
        std::string Kept;
    };
    // Only a host is converted. In a scheme entry, the port, path and query bytes stay as typed,
    // and a leading dot on a host-only name survives. A plain ASCII host is left unchanged.
    const Case cases[] = {
        {Buecher, true, "xn--bcher-kva.test"},
        {"." + Buecher, true, ".xn--bcher-kva.test"},
        {"http://" + Buecher + ":8080/P\xC3\xA4th?q=\xC3\xA4", false,
         "http://xn--bcher-kva.test:8080/P\xC3\xA4th?q=\xC3\xA4"},
        {"https://" + Buecher, false, "https://xn--bcher-kva.test"},
        // A fragment is no host: it stays as typed.
        {Buecher, false, Buecher},
        {"example.org", true, "example.org"},
    };
    // Each case is checked three ways: when added, when an existing entry is replaced, and when
    // loaded with Append. All three must store the same converted text.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Typed);
        ProxyLists lists;
        // The aggregate follows the field order used above: URL, caption, ActionIndex, HostOnly.
        auto entry = std::make_shared<PolicyEntry>(PolicyEntry{c.Typed, "", Error404, c.HostOnly});
        lists.AddPolicy(entry);
        // PolicyCopy returns the lists' stored copy of the entry, so this reads what was kept, not
        // the caller's object.
        EXPECT_EQ(lists.PolicyCopy(entry).URL, c.Kept);
        // The entry is replaced with the same typed text. The stored URL must be converted again,
        // not keep the original spelling.
        lists.SetPolicy(entry, PolicyEntry{c.Typed, "", Error404, c.HostOnly});
        EXPECT_EQ(lists.PolicyCopy(entry).URL, c.Kept);
        ProxyLists loaded;
        // A second, separate lists object is used, so this check sees only what Append stored. The
        // first argument is passed empty.
        loaded.Append(
            {}, {std::make_shared<PolicyEntry>(PolicyEntry{c.Typed, "", Error404, c.HostOnly})});
        // The snapshot holds exactly one entry here, so at(0) is that entry. at throws if the
        // entry was not stored.
        EXPECT_EQ(loaded.Snapshot().Policy.at(0).URL, c.Kept);
    }
}

// CONNECT is expected to be checked by port before any entry is consulted. With default rules only
// 443 passes. A port is judged by its number whatever the host spelling, and an explicit port list
// replaces 443 rather than adding to it. A port refused in allow mode gives Forbidden, not
// NotFound. Plain requests are not port-checked, and a fragment such as "h:443" still matches the
// tunnel's host and port text.
INSTANTIATE_TEST_SUITE_P(
    Tunnels, PolicyTable,
    ::testing::Values(
        PolicyCase{"To443ByDefault", {}, "CONNECT h:443", Pass},
        PolicyCase{"ToOtherPortsRefused", {}, "CONNECT h:8443", Forbidden},
        PolicyCase{"ToAnyNumberSpelling", {}, "CONNECT 127.1:22", Forbidden},
        PolicyCase{"ToListedPorts", {}, "CONNECT h:8443", Pass, PolicyRules{{}, {443, 563, 8443}}},
        PolicyCase{"ToPortsNoLongerListed", {}, "CONNECT h:443", Forbidden, PolicyRules{{}, {563}}},
        PolicyCase{"NoneListed", {}, "CONNECT h:443", Forbidden, PolicyRules{{}, {}}},
        PolicyCase{"PlainRequestsToAnyPort", {}, "GET http://h:8443/", Pass},
        PolicyCase{"PortBeforeTheAllowList",
                   {{"example.org", Error404, true}},
                   "CONNECT example.org:22",
                   Forbidden,
                   AllowList},
        PolicyCase{
            "PolicyStillMatchesHostAndPort", {{"h:443", DropRequest}}, "CONNECT h:443", Drop}),
    CaseName);

// The examples the proxy's help page gives, decided by the real matcher: a
// change here must go to the page's "How the web policy matches" too.
const std::vector<Entry> PageBlockList{
    {"/admin/", Error404}, {"casino", DropRequest}, {"example.org", Error404, true}};
// This list mixes a host-only entry with a scheme place, as the allow-list examples need.
const std::vector<Entry> PageAllowList{{"example.org", Error404, true},
                                       {"http://intranet.example/public/", Error404}};
// A blocking https place, used to show that a tunnel to its host on 443 is refused.
const std::vector<Entry> PageBlockPlace{{"https://intranet.example/", Error404}};

// Each row checks one claim of the help page against the matcher. Encoded and doubled-slash paths
// are blocked, while other case and longer names are not. A fragment matches host or query text
// but only in its own case. Host-only entries cover subdomains, capitals and a trailing dot, but
// not other names or the query. Allowed places ignore queries and other hosts. Tunnels default to
// port 443 only.
INSTANTIATE_TEST_SUITE_P(
    HelpPageExamples, PolicyTable,
    ::testing::Values(
        PolicyCase{"AdminPath", PageBlockList, "GET http://intranet.example/admin/", NotFound},
        PolicyCase{"AdminPathEncoded", PageBlockList, "GET http://intranet.example/%61dmin/",
                   NotFound},
        PolicyCase{"AdminPathDoubleSlash", PageBlockList, "GET http://intranet.example//admin/",
                   NotFound},
        PolicyCase{"AdminOtherCasePasses", PageBlockList, "GET http://intranet.example/Admin/",
                   Pass},
        PolicyCase{"AdministratorPasses", PageBlockList,
                   "GET http://intranet.example/administrator/", Pass},
        PolicyCase{"CasinoHost", PageBlockList, "GET http://www.casino.example/", Drop},
        PolicyCase{"CasinoHostInCapitals", PageBlockList, "GET http://WWW.CASINO.example/", Drop},
        PolicyCase{"CasinoInQuery", PageBlockList, "GET http://search.example/?q=casino", Drop},
        PolicyCase{"CasinoInCapitalsInPathPasses", PageBlockList,
                   "GET http://search.example/?q=CASINO", Pass},
        PolicyCase{"HostOnlySubdomain", PageBlockList, "GET http://www.example.org/", NotFound},
        PolicyCase{"HostOnlyCapitalsAndDot", PageBlockList, "GET http://EXAMPLE.org./", NotFound},
        PolicyCase{"HostOnlyLongerNamePasses", PageBlockList, "GET http://badexample.org/", Pass},
        PolicyCase{"HostOnlyNameInQueryPasses", PageBlockList,
                   "GET http://search.example/?q=example.org", Pass},
        PolicyCase{"AllowListedHost", PageAllowList, "GET http://docs.example.org/", Pass,
                   AllowList},
        PolicyCase{"AllowListedPath", PageAllowList, "GET http://intranet.example/public/a.html",
                   Pass, AllowList},
        PolicyCase{"AllowOtherHostRefused", PageAllowList, "GET http://example.net/", NotFound,
                   AllowList},
        PolicyCase{"AllowOtherPathRefused", PageAllowList, "GET http://intranet.example/private/",
                   NotFound, AllowList},
        PolicyCase{"AllowListedPathInAQueryRefused", PageAllowList,
                   "GET http://example.net/x?http://intranet.example/public/", NotFound, AllowList},
        PolicyCase{"AllowListedPathOnAnotherHostRefused", PageAllowList,
                   "GET http://intranet.example.net/public/", NotFound, AllowList},
        PolicyCase{"BlockedPlaceTunnel", PageBlockPlace, "CONNECT intranet.example:443", NotFound},
        PolicyCase{"TunnelTo443", {}, "CONNECT example.org:443", Pass},
        PolicyCase{"TunnelTo22Refused", {}, "CONNECT example.org:22", Forbidden}),
    CaseName);

} // namespace
