#include "proxy/model/Url.h"

#include "common/core/IpAddress.h"

#include <algorithm>

namespace zelto::proxy {

namespace {

constexpr std::string_view HttpScheme = "http://";

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsAlnum(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// RFC 3986 2.3.
bool IsUnreserved(char c)
{
    return IsAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// What a host name may hold once decoded (RFC 3986 reg-name, in lower case).
bool IsNameChar(char c)
{
    constexpr std::string_view SubDelims = "!$&'()*+,;=";
    return IsUnreserved(c) || SubDelims.find(c) != std::string_view::npos;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char x, char y) { return Lower(x) == Lower(y); });
}

// RFC 3986 6.2.2.1 and 6.2.2.2: unreserved characters decoded, other
// percent-encodings in upper-case hex. A '%' that starts no encoding becomes
// "%25", so that no later decoding can read it together with what follows
// (and normalizing twice changes nothing).
std::string NormalizePercentEncoding(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '%') {
            out += c;
            continue;
        }
        const int high = i + 2 < text.size() ? HexDigitValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexDigitValue(text[i + 2]) : -1;
        if (high < 0 || low < 0) {
            out += "%25";
            continue;
        }
        const char decoded = char(high * 16 + low);
        if (IsUnreserved(decoded)) {
            out += decoded;
        } else {
            out += '%';
            out += Upper(text[i + 1]);
            out += Upper(text[i + 2]);
        }
        i += 2;
    }
    return out;
}

// Every valid percent-encoding decoded, as a server does before it looks
// for the resource.
std::string DecodeAll(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int high = text[i] == '%' && i + 2 < text.size() ? HexDigitValue(text[i + 1]) : -1;
        const int low = high >= 0 ? HexDigitValue(text[i + 2]) : -1;
        if (low < 0) {
            out += text[i];
            continue;
        }
        out += char(high * 16 + low);
        i += 2;
    }
    return out;
}

std::string CollapseSlashes(std::string_view path)
{
    std::string out;
    out.reserve(path.size());
    for (const char c : path)
        if (c != '/' || out.empty() || out.back() != '/')
            out += c;
    return out;
}

// A number part of an IPv4 spelling, in the base its prefix names.
std::optional<uint64_t> ParseIPv4Part(std::string_view part)
{
    if (part.empty())
        return std::nullopt;
    int base = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        base = 16;
        part.remove_prefix(2);
        if (part.empty())
            return std::nullopt; // "0x" alone is no number
    } else if (part.size() >= 2 && part[0] == '0') {
        base = 8;
        part.remove_prefix(1);
    }
    uint64_t value = 0;
    for (const char c : part) {
        const int digit = HexDigitValue(c);
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * uint64_t(base) + uint64_t(digit);
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return value;
}

// Whether the last label of a host is a number, in which case the whole host
// must be an IPv4 address: no name lookup ever sees it.
bool EndsInANumber(std::string_view host)
{
    const std::size_t dot = host.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
    if (!last.empty() && std::all_of(last.begin(), last.end(), IsDigit))
        return true;
    return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
           std::all_of(last.begin() + 2, last.end(), [](char c) { return HexDigitValue(c) >= 0; });
}

std::string DottedQuad(uint32_t address)
{
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// A bracketed IPv6 address: the address in its one spelling, without the
// brackets. Brackets hold nothing else here: no IPv4 address, no zone (which
// names an interface of the browser's machine), no future format.
std::optional<std::string> NormalizeIpLiteral(std::string_view host)
{
    if (host.size() < 3 || host.back() != ']')
        return std::nullopt;
    const std::string_view inside = host.substr(1, host.size() - 2);
    if (inside.find(':') == std::string_view::npos)
        return std::nullopt;
    const std::optional<IpAddress> address = ParseIpAddress(inside);
    if (!address)
        return std::nullopt;
    // An IPv4 address in IPv6 form is the IPv4 address, and is contacted and
    // matched as such.
    return IpAddressText(*address);
}

// host[:port], the host as NormalizeHost has it.
UrlFault ParseAuthority(std::string_view text, bool portRequired, NormalizedUrl &out)
{
    std::string_view host;
    std::string_view rest;
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos)
            return UrlFault::Host;
        host = text.substr(0, close + 1);
        rest = text.substr(close + 1);
    } else {
        const std::size_t colon = text.find(':');
        host = text.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    }
    std::optional<std::string> normalized = NormalizeHost(host);
    if (!normalized)
        return UrlFault::Host;
    if (!rest.empty() && rest.front() != ':')
        return UrlFault::Host;
    const std::string_view digits = rest.empty() ? rest : rest.substr(1);
    uint32_t port = 80;
    if (digits.empty()) {
        if (portRequired)
            return UrlFault::Port;
    } else {
        port = 0;
        for (const char c : digits) {
            if (!IsDigit(c))
                return UrlFault::Port;
            port = port * 10 + uint32_t(c - '0');
            if (port > 65535)
                return UrlFault::Port;
        }
        if (port == 0)
            return UrlFault::Port;
    }
    out.Host = std::move(*normalized);
    out.Port = static_cast<uint16_t>(port);
    return UrlFault::None;
}

// Path and query ("" and "?q" stand for "/" and "/?q"). Dot segments are a
// matter of the path only; the query keeps them.
void NormalizePathAndQuery(std::string_view target, NormalizedUrl &out)
{
    const std::size_t question = target.find('?');
    const std::string_view path = target.substr(0, question);
    const std::string query = question == std::string_view::npos
                                  ? std::string()
                                  : NormalizePercentEncoding(target.substr(question));
    const std::string sent = RemoveDotSegments(NormalizePercentEncoding(path.empty() ? "/" : path));
    out.Path = sent + query;
    out.OtherPaths.clear();
    // Most paths hold neither: no other reading to make.
    if (sent.find("//") == std::string::npos && sent.find('%') == std::string::npos)
        return;
    // The target reads only what is sent: the other readings start from it.
    const std::string decoded = DecodeAll(sent);
    for (const std::string &other :
         {CollapseSlashes(sent) + query, RemoveDotSegments(decoded) + query,
          RemoveDotSegments(CollapseSlashes(decoded)) + query})
        if (other != out.Path &&
            std::find(out.OtherPaths.begin(), out.OtherPaths.end(), other) == out.OtherPaths.end())
            out.OtherPaths.push_back(other);
}

NormalizedUrl Failed(UrlFault fault)
{
    NormalizedUrl out;
    out.Fault = fault;
    return out;
}

} // namespace

int HexDigitValue(char c)
{
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string AuthorityText(std::string_view host, uint16_t port, bool withPort)
{
    const bool bracketed = host.find(':') != std::string_view::npos;
    std::string out;
    out.reserve(host.size() + 8);
    if (bracketed)
        out += '[';
    out += host;
    if (bracketed)
        out += ']';
    if (withPort) {
        out += ':';
        out += std::to_string(port);
    }
    return out;
}

std::string NormalizedUrl::Authority(bool alwaysPort) const
{
    return AuthorityText(Host, Port, Port != 80 || alwaysPort);
}

std::string NormalizedUrl::Text() const
{
    return std::string(HttpScheme) + Authority() + Path;
}

NormalizedUrl NormalizeUrl(std::string_view url)
{
    if (!StartsWithNoCase(url, HttpScheme))
        return Failed(UrlFault::Target);
    const std::string_view rest = url.substr(HttpScheme.size());
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    const std::string_view target =
        authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    // A fragment is the browser's own business: no request target holds one.
    if (target.starts_with('#'))
        return Failed(UrlFault::Target);
    NormalizedUrl out = NormalizeOriginForm(rest.substr(0, authorityEnd), "/");
    if (!out.Ok() || target.empty())
        return out;
    if (target.find('#') != std::string_view::npos)
        return Failed(UrlFault::Target);
    NormalizePathAndQuery(target, out);
    return out;
}

NormalizedUrl NormalizeOriginForm(std::string_view authority, std::string_view target)
{
    if (!target.starts_with('/') || target.find('#') != std::string_view::npos)
        return Failed(UrlFault::Target);
    NormalizedUrl out;
    out.Fault = ParseAuthority(authority, false, out);
    if (!out.Ok())
        return Failed(out.Fault);
    NormalizePathAndQuery(target, out);
    return out;
}

NormalizedUrl NormalizeAuthority(std::string_view authority, bool portRequired)
{
    NormalizedUrl out;
    out.Fault = ParseAuthority(authority, portRequired, out);
    return out.Ok() ? out : Failed(out.Fault);
}

std::optional<std::string> NormalizeHost(std::string_view host)
{
    if (host.starts_with('['))
        return NormalizeIpLiteral(host);
    std::string name = NormalizePercentEncoding(host);
    // Only unreserved characters decode; an encoding left names a byte no
    // host name holds.
    if (name.find('%') != std::string::npos)
        return std::nullopt;
    std::transform(name.begin(), name.end(), name.begin(), Lower);
    if (!std::all_of(name.begin(), name.end(), IsNameChar))
        return std::nullopt;
    // "example.org." is the same name as "example.org".
    if (name.ends_with('.'))
        name.pop_back();
    if (name.empty() || name.starts_with('.') || name.ends_with('.') ||
        name.find("..") != std::string::npos)
        return std::nullopt;
    if (!EndsInANumber(name))
        return name;
    const std::optional<uint32_t> address = ParseIPv4Number(name);
    if (!address)
        return std::nullopt;
    return DottedQuad(*address);
}

std::optional<uint32_t> ParseIPv4Number(std::string_view text)
{
    uint64_t parts[4];
    std::size_t count = 0;
    for (;;) {
        const std::size_t dot = text.find('.');
        if (count == 4)
            return std::nullopt;
        const std::optional<uint64_t> part = ParseIPv4Part(text.substr(0, dot));
        if (!part)
            return std::nullopt;
        parts[count++] = *part;
        if (dot == std::string_view::npos)
            break;
        text.remove_prefix(dot + 1);
    }
    // Every part but the last is one byte; the last fills the bytes left.
    uint32_t address = 0;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (parts[i] > 0xFF)
            return std::nullopt;
        address |= uint32_t(parts[i]) << (24 - 8 * i);
    }
    const uint64_t lastLimit = count == 1 ? 0xFFFFFFFFu : (uint64_t(1) << (8 * (5 - count))) - 1;
    if (parts[count - 1] > lastLimit)
        return std::nullopt;
    return address | uint32_t(parts[count - 1]);
}

std::string RemoveDotSegments(std::string_view path)
{
    std::string out;
    out.reserve(path.size());
    const auto dropLastSegment = [&] {
        const std::size_t slash = out.rfind('/');
        out.erase(slash == std::string::npos ? 0 : slash);
    };
    std::string_view in = path;
    while (!in.empty()) {
        if (in.starts_with("../")) {
            in.remove_prefix(3);
        } else if (in.starts_with("./")) {
            in.remove_prefix(2);
        } else if (in.starts_with("/./")) {
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.starts_with("/../")) {
            in.remove_prefix(3);
            dropLastSegment();
        } else if (in == "/..") {
            in = "/";
            dropLastSegment();
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            const std::size_t next = in.find('/', 1);
            const std::size_t length = next == std::string_view::npos ? in.size() : next;
            out.append(in.substr(0, length));
            in.remove_prefix(length);
        }
    }
    return out;
}

} // namespace zelto::proxy
