/*
 * Builds the machine's address list from one walk over the system's adapter list. Each entry's
 * address goes through IpAddressOf and is kept in first-seen order unless it does not convert, is
 * IPv6 link-local or is already listed.
 */
#include "common/core/MachineAddresses.h"

#include <ifaddrs.h>

#include <algorithm>

namespace zelto {

namespace {

bool IsIPv6LinkLocal(const IpAddress &address)
{
    // This matches fe80::/10: first byte 0xfe and the top two bits of the second byte 10, so fe80
    // through febf.
    return address.Family == IpFamily::V6 && address.Bytes[0] == 0xfe &&
           (address.Bytes[1] & 0xc0) == 0x80;
}

} // namespace

std::vector<IpAddress> MachineAddresses()
{
    std::vector<IpAddress> addresses;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return addresses;
    for (const ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr)
            continue;
        const std::optional<IpAddress> address = IpAddressOf(entry->ifa_addr);
        if (!address || IsIPv6LinkLocal(*address))
            continue;
        if (std::find(addresses.begin(), addresses.end(), *address) == addresses.end())
            addresses.push_back(*address);
    }
    ::freeifaddrs(list);
    return addresses;
}

} // namespace zelto
