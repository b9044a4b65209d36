#include "proxy/model/WebPolicy.h"

#include "common/core/IpAddress.h"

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

bool EntryMatches(const PolicyEntry &entry, std::string_view url, std::string_view host)
{
    if (entry.URL.empty())
        return false;
    if (entry.HostOnly)
        return HostIsIn(host, entry.URL);
    return url.find(entry.URL) != std::string_view::npos;
}

} // namespace zelto::proxy
