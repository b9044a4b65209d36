#pragma once
// A request's target in the one spelling the proxy contacts, shows, records
// and matches the web policy against (RFC 3986 6.2.2): other spellings of the
// same host or path must not pass an entry that blocks the usual one. Pure
// functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::proxy {

enum class UrlFault
{
    None,
    Target, // not http://, or a character no request target holds
    Host,   // empty, malformed, or a number no IPv4 address reads as
    Port    // not 1..65535, or missing where it is required
};

struct NormalizedUrl
{
    UrlFault Fault = UrlFault::None;
    // What is contacted: the host in lower case, without a trailing dot, an
    // IPv4 address in any spelling as its dotted quad, a bracketed IPv6
    // address in its canonical form without the brackets.
    std::string Host;
    uint16_t Port = 80;
    // Path and query as sent on ("/" at least): percent-encodings of
    // unreserved characters decoded and the others in upper-case hex, a '%'
    // that starts none as "%25", dot segments removed. Repeated slashes stay:
    // servers differ in what they make of them.
    std::string Path;
    // The same path as other servers read Path (all they ever get), where
    // that differs from it, each once: with runs of slashes merged, with every
    // percent-encoding in the path decoded ("%2F" too) and the dot segments
    // that makes removed, and with both. The query stays as in Path.
    std::vector<std::string> OtherPaths;

    bool Ok() const { return Fault == UrlFault::None; }
    // host[:port] as a Host line carries it (an IPv6 address in brackets);
    // the port is left out when it is 80, unless `alwaysPort`.
    std::string Authority(bool alwaysPort = false) const;
    // "http://" + Authority() + Path.
    std::string Text() const;
};

// An absolute http:// URL (scheme in any letter case).
NormalizedUrl NormalizeUrl(std::string_view url);
// An origin-form target ("/path?query") with the authority of its Host line.
NormalizedUrl NormalizeOriginForm(std::string_view authority, std::string_view target);
// A CONNECT target: host and port, the port required.
NormalizedUrl NormalizeAuthority(std::string_view authority, bool portRequired);

// host[:port] for a host as NormalizedUrl::Host holds it: an IPv6 address
// goes in brackets ("[2001:db8::1]:8080").
std::string AuthorityText(std::string_view host, uint16_t port, bool withPort);
// The host as contacted (see NormalizedUrl::Host); none when it is no host.
std::optional<std::string> NormalizeHost(std::string_view host);
// The address an IPv4 number in any spelling inet_aton reads names (decimal,
// octal with a leading 0, hex with 0x; one to four parts, the last filling
// the bytes left), in host byte order; none for any other text.
std::optional<uint32_t> ParseIPv4Number(std::string_view text);
// RFC 3986 5.2.4.
std::string RemoveDotSegments(std::string_view path);
// The value of a hex digit in either letter case; -1 for any other character.
int HexDigitValue(char c);

} // namespace zelto::proxy
