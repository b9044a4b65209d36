#include "monitor/core/Adapters.h"

namespace zelto::monitor {

std::optional<std::string> AdapterTypeLabel(int type)
{
    switch (type) {
    case AdapterOther:
        return "Other adapter :";
    case AdapterEthernet:
        return "Ethernet adapter :";
    case AdapterTokenRing:
        return "Token Ring adapter :";
    case AdapterFddi:
        return "FDDI adapter :";
    case AdapterPpp:
        return "PPP adapter :";
    case AdapterLoopback:
        return "Loopback adapter :";
    case AdapterSlip:
        return "Slip adapter :";
    default:
        return std::nullopt;
    }
}

std::optional<std::string> AdapterEntry(const AdapterInfo &adapter)
{
    auto label = AdapterTypeLabel(adapter.Type);
    if (!label)
        return std::nullopt;
    std::string entry = *label;
    for (const std::string &address : adapter.Addresses)
        entry += address + ";";
    return entry;
}

std::vector<std::string> EntryAddresses(const std::string &entry)
{
    const std::size_t colon = entry.find(':');
    std::string rest = colon == std::string::npos ? entry : entry.substr(colon + 1);
    std::vector<std::string> addresses;
    for (std::size_t semi; (semi = rest.find(';')) != std::string::npos;) {
        addresses.push_back(rest.substr(0, semi));
        rest.erase(0, semi + 1);
    }
    return addresses;
}

} // namespace zelto::monitor
