#include "proxy/model/WebPolicy.h"

#include "common/core/IpAddress.h"
#include "common/core/Text.h"
#include "proxy/model/Url.h"

#include <QUrl>

#include <algorithm>

namespace zelto::proxy {

namespace {

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

// An entry naming an IPv6 address, with or without brackets, in any
// spelling: it names that one address, as the host holds it.
bool NamesIPv6Host(std::string_view host, std::string_view entry)
{
    if (entry.size() >= 2 && entry.front() == '[' && entry.back() == ']')
        entry = entry.substr(1, entry.size() - 2);
    const std::optional<IpAddress> address = ParseIpAddress(entry);
    return address && IpAddressText(*address) == host;
}

bool IsAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)(c) < 0x80; });
}

// A host name in the ASCII form requests carry (IDNA); ASCII text as it
// stands, and text that is no name too (it then matches no request).
std::string AceHost(std::string_view host)
{
    if (IsAscii(host))
        return std::string(host);
    // Dots at either end are no part of the name; IDNA refuses empty labels.
    const std::size_t first = host.find_first_not_of('.');
    const std::size_t last = host.find_last_not_of('.');
    if (first == std::string_view::npos)
        return std::string(host);
    const QByteArray ace = QUrl::toAce(ToQString(host.substr(first, last + 1 - first)));
    if (ace.isEmpty())
        return std::string(host);
    return std::string(host.substr(0, first)) + ace.toStdString() +
           std::string(host.substr(last + 1));
}

constexpr std::string_view HttpPrefix = "http://";
constexpr std::string_view HttpsPrefix = "https://";

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// An entry that names a place, split where its host is.
struct PlaceText
{
    bool Https = false;
    std::string_view Host;      // as written
    std::string_view AfterHost; // ":port", the path, the query
};

std::optional<PlaceText> SplitPlace(std::string_view text)
{
    PlaceText out;
    if (StartsWithNoCase(text, HttpPrefix)) {
        text.remove_prefix(HttpPrefix.size());
    } else if (StartsWithNoCase(text, HttpsPrefix)) {
        out.Https = true;
        text.remove_prefix(HttpsPrefix.size());
    } else {
        return std::nullopt;
    }
    std::size_t hostEnd = text.starts_with('[') ? text.find(']') : text.find_first_of(":/?#");
    if (text.starts_with('[') && hostEnd != std::string_view::npos)
        ++hostEnd;
    hostEnd = std::min(hostEnd, text.size());
    out.Host = text.substr(0, hostEnd);
    out.AfterHost = text.substr(hostEnd);
    return out;
}

// A place entry in the URL's one spelling: the text every URL of that place
// starts with ("http://host[:port]/path"), and its host and port for
// tunnels.
struct Place
{
    bool Https = false;
    std::string Host;
    uint16_t Port = 80;
    std::string Path;
    std::string UrlPrefix;
};

std::optional<Place> ParsePlace(std::string_view text)
{
    const std::optional<PlaceText> split = SplitPlace(text);
    if (!split)
        return std::nullopt;
    std::string_view rest = split->AfterHost;
    // A fragment is the browser's own: no request carries one.
    rest = rest.substr(0, rest.find('#'));
    const std::size_t pathAt = rest.find_first_of("/?");
    const std::string_view port = rest.substr(0, pathAt);
    const std::string_view path =
        pathAt == std::string_view::npos ? std::string_view("/") : rest.substr(pathAt);
    const std::string authority = AceHost(split->Host) + std::string(port);
    const NormalizedUrl url =
        NormalizeOriginForm(authority, path.starts_with('?') ? "/" + std::string(path) : path);
    if (!url.Ok())
        return std::nullopt;
    Place place{split->Https, url.Host, url.Port, url.Path, {}};
    if (place.Https && port.empty())
        place.Port = 443;
    place.UrlPrefix = std::string(HttpPrefix) +
                      AuthorityText(place.Host, place.Port, place.Port != 80) + place.Path;
    return place;
}

// A reading less its query: "http://h/p?q HTTP/1.1" as "http://h/p
// HTTP/1.1". The query is the one of the URL as sent, at the same place
// before the version in every reading (a reading with its path decoded may
// hold a '?' of the path's own).
std::string WithoutQuery(std::string_view reading, std::string_view sent)
{
    const std::size_t versionAt = sent.rfind(' ');
    const std::string_view head = sent.substr(0, versionAt);
    const std::size_t question = head.find('?');
    if (question == std::string_view::npos)
        return std::string(reading);
    const std::size_t query = head.size() - question;
    const std::size_t readingVersionAt = std::min(reading.rfind(' '), reading.size());
    if (readingVersionAt < query)
        return std::string(reading);
    return std::string(reading.substr(0, readingVersionAt - query)) +
           std::string(reading.substr(readingVersionAt));
}

bool PlaceMatches(const Place &place, std::string_view url, std::string_view host,
                  std::optional<uint16_t> tunnelPort, PolicyMode mode)
{
    if (tunnelPort)
        return host == place.Host && *tunnelPort == place.Port &&
               (mode == PolicyMode::BlockMatching || place.Path == "/");
    return !place.Https && url.starts_with(place.UrlPrefix);
}

bool HostIsIn(std::string_view host, std::string_view domain)
{
    if (domain.find(':') != std::string_view::npos)
        return NamesIPv6Host(host, domain);
    // ".example.org" and "example.org." name the same domain.
    if (domain.starts_with('.'))
        domain.remove_prefix(1);
    if (domain.ends_with('.'))
        domain.remove_suffix(1);
    if (domain.empty())
        return false;
    if (host.size() == domain.size())
        return EqualsNoCase(host, domain);
    return host.size() > domain.size() && host[host.size() - domain.size() - 1] == '.' &&
           EqualsNoCase(host.substr(host.size() - domain.size()), domain);
}

} // namespace

bool EntryMatches(const PolicyEntry &entry, std::string_view url, const PolicySubject &subject,
                  PolicyMode mode)
{
    const std::string_view host = subject.Host;
    const std::optional<uint16_t> tunnelPort = subject.TunnelPort;
    if (entry.URL.empty())
        return false;
    if (entry.HostOnly)
        return HostIsIn(host, AceHost(entry.URL));
    const bool blocking = mode == PolicyMode::BlockMatching;
    if (blocking && url.find(entry.URL) != std::string_view::npos)
        return true;
    if (SplitPlace(entry.URL)) {
        // One that names no place a request can have (no host, a port out of
        // range) matches nothing by its place.
        const std::optional<Place> place = ParsePlace(entry.URL);
        return place && PlaceMatches(*place, url, host, tunnelPort, mode);
    }
    return !blocking && WithoutQuery(url, subject.URL).find(entry.URL) != std::string::npos;
}

std::string PolicyEntryText(std::string_view text, bool hostOnly)
{
    if (IsAscii(text))
        return std::string(text);
    if (hostOnly)
        return AceHost(text);
    const std::optional<PlaceText> place = SplitPlace(text);
    if (!place)
        return std::string(text);
    const std::size_t hostAt = std::size_t(place->Host.data() - text.data());
    return std::string(text.substr(0, hostAt)) + AceHost(place->Host) +
           std::string(place->AfterHost);
}

} // namespace zelto::proxy
