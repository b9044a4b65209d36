/*
 * Turns text and socket addresses into IpAddress values and back, and parses and prints CIDR
 * ranges. Both IPv6 paths, text and socket, go through fromV6, so a mapped IPv4 address ends up as
 * a plain V4 value; ranges rely on masked both to test membership and to check that a parsed range
 * starts on its boundary.
 */
#include "common/core/IpAddress.h"

#include "common/core/Text.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace zelto {

namespace {

// A decimal number of at most `max`, without sign or leading zeros.
std::optional<int> parseDecimal(std::string_view text, int max)
{
    const auto value = ParsePlainDecimal(text, uint32_t(max));
    return value ? std::optional<int>(int(*value)) : std::nullopt;
}

std::optional<IpAddress> parseIPv4(std::string_view text)
{
    IpAddress address;
    for (std::size_t i = 0; i < 4; ++i) {
        // The first three parts end at a dot; the fourth takes the whole rest, so text after a
        // fourth dot stays in that part and has to read as a decimal with it.
        const std::size_t dot = i < 3 ? text.find('.') : text.size();
        if (dot == std::string_view::npos)
            return std::nullopt;
        const auto part = parseDecimal(text.substr(0, dot), 255);
        if (!part)
            return std::nullopt;
        address.Bytes[i] = uint8_t(*part);
        text.remove_prefix(i < 3 ? dot + 1 : dot);
    }
    return address;
}

bool isV4Mapped(const uint8_t *bytes)
{
    // Ten zero bytes then two 0xFF bytes: the ::ffff:0:0/96 prefix of IPv4-mapped addresses.
    static constexpr uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(bytes, prefix, sizeof prefix) == 0;
}

IpAddress fromV6(const uint8_t *bytes)
{
    IpAddress address;
    // Family stays V4 and the twelve bytes past the fourth stay zero, so the result equals the
    // same address parsed from dotted text.
    if (isV4Mapped(bytes)) {
        std::copy(bytes + 12, bytes + 16, address.Bytes.begin());
        return address;
    }
    address.Family = IpFamily::V6;
    std::copy(bytes, bytes + 16, address.Bytes.begin());
    return address;
}

// The address with the bits beyond `prefix` cleared.
IpAddress masked(IpAddress address, int prefix)
{
    for (int bit = prefix; bit < 128; ++bit)
        address.Bytes[std::size_t(bit / 8)] &= uint8_t(~(0x80u >> (bit % 8)));
    return address;
}

} // namespace

std::optional<IpAddress> ParseIpAddress(std::string_view text)
{
    if (text.find(':') == std::string_view::npos)
        return parseIPv4(text);
    // No valid IPv6 text is that long, and the copy gives inet_pton the terminating NUL it needs.
    if (text.size() >= INET6_ADDRSTRLEN)
        return std::nullopt;
    const std::string copy(text);
    in6_addr bytes{};
    if (::inet_pton(AF_INET6, copy.c_str(), &bytes) != 1)
        return std::nullopt;
    return fromV6(bytes.s6_addr);
}

std::optional<IpAddress> IpAddressOf(const sockaddr *address)
{
    if (address->sa_family == AF_INET) {
        IpAddress out;
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(address);
        // sin_addr is already in network order, as Bytes is.
        std::memcpy(out.Bytes.data(), &v4->sin_addr, 4);
        return out;
    }
    if (address->sa_family == AF_INET6)
        return fromV6(reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr.s6_addr);
    return std::nullopt;
}

std::string IpAddressText(const IpAddress &address)
{
    char text[INET6_ADDRSTRLEN] = {};
    // glibc's form is RFC 5952's: lower case, the longest run of two or more
    // zero groups compressed, the first of equal runs.
    ::inet_ntop(address.Family == IpFamily::V4 ? AF_INET : AF_INET6, address.Bytes.data(), text,
                sizeof text);
    return text;
}

bool AddressRange::Contains(const IpAddress &address) const
{
    // Relies on Base having no bits set past PrefixLength, as ParseAddressRange ensures; a prefix
    // of 0 contains every address of the family.
    return address.Family == Base.Family && masked(address, PrefixLength) == Base;
}

AddressRangeParse ParseAddressRange(std::string_view text)
{
    const std::string_view entry = text;
    const std::string quoted = "'" + std::string(entry) + "'";
    const std::size_t slash = entry.find('/');
    // Without a slash, substr(0, npos) is the whole entry.
    const std::optional<IpAddress> base = ParseIpAddress(entry.substr(0, slash));
    if (!base)
        return {std::nullopt, quoted + " is not an IPv4 address such as 192.168.1.20, an IPv6 "
                                       "address such as 2001:db8::20, or a range such as "
                                       "192.168.1.0/24."};
    AddressRange range{*base, base->Bits()};
    if (slash == std::string_view::npos)
        return {range, {}};
    const std::optional<int> prefix = parseDecimal(entry.substr(slash + 1), base->Bits());
    if (!prefix)
        return {std::nullopt, quoted + ": the length after \"/\" must be a number from 0 to " +
                                  std::to_string(base->Bits()) + "."};
    range.PrefixLength = *prefix;
    const AddressRange start{masked(range.Base, *prefix), *prefix};
    if (!(start == range))
        return {std::nullopt,
                quoted + " is not the start of a range: " + std::string(entry.substr(0, slash)) +
                    " lies in " + AddressRangeText(start) + "."};
    return {range, {}};
}

std::string AddressRangeText(const AddressRange &range)
{
    std::string text = IpAddressText(range.Base);
    if (range.PrefixLength != range.Base.Bits())
        text += "/" + std::to_string(range.PrefixLength);
    return text;
}

} // namespace zelto
