#pragma once
// IP addresses and ranges of either family, compared as addresses: any
// valid spelling of the same address is the same address, and each is shown
// in one canonical form (IPv6 compressed as RFC 5952 says). An IPv4 address
// in IPv6 form ("::ffff:192.0.2.7", as a dual-stack socket reports IPv4
// peers) is the IPv4 address.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sockaddr;

namespace zelto {

enum class IpFamily : uint8_t
{
    V4,
    V6
};

struct IpAddress
{
    IpFamily Family = IpFamily::V4;
    std::array<uint8_t, 16> Bytes{}; // network order; IPv4 in the first 4

    int Bits() const { return Family == IpFamily::V4 ? 32 : 128; }
    bool operator==(const IpAddress &) const = default;
};

// Dotted IPv4 ("192.168.1.20": four decimal parts, no leading zeros, which
// some tools read as octal) or IPv6 text in any valid spelling, without
// brackets, blanks or a zone. Nothing for any other text.
std::optional<IpAddress> ParseIpAddress(std::string_view text);
// A socket address of either family; nothing for another family.
std::optional<IpAddress> IpAddressOf(const sockaddr *address);
// "192.0.2.7", "2001:db8::1".
std::string IpAddressText(const IpAddress &address);

// An address and the number of leading bits an address must share with it;
// a single address has all of its bits.
struct AddressRange
{
    IpAddress Base;
    int PrefixLength = 0;

    bool Contains(const IpAddress &address) const;
    bool operator==(const AddressRange &) const = default;
};

struct AddressRangeParse
{
    std::optional<AddressRange> Range;
    std::string Refusal; // why the text was refused; empty when Range is set
};

// An address (a range of one) or a range in CIDR form ("192.168.1.0/24",
// "2001:db8::/32"), nothing around it. Refused with the reason:
// anything else, a length beyond the family's bits, and a range whose
// address has bits set beyond the length (the reason names the range that
// address lies in).
AddressRangeParse ParseAddressRange(std::string_view text);
// The address, and "/n" unless it is a single address.
std::string AddressRangeText(const AddressRange &range);

} // namespace zelto
