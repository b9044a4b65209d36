#include "monitor/core/Adapters.h"

#include "common/core/Text.h"

namespace zelto::monitor {

std::optional<std::vector<AdapterInfo>> QueryMachineAdapters()
{
    std::vector<AdapterInfo> adapters;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        AdapterInfo info;
        info.Type = iface.type();
        for (const QNetworkAddressEntry &entry : iface.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                info.Addresses.push_back(FromQString(entry.ip().toString()));
        if (info.Addresses.empty())
            info.Addresses.push_back("0.0.0.0");
        adapters.push_back(std::move(info));
    }
    return adapters;
}

std::optional<std::string> AdapterTypeLabel(QNetworkInterface::InterfaceType type)
{
    switch (type) {
    case QNetworkInterface::Ethernet:
        return "Ethernet adapter :";
    case QNetworkInterface::Loopback:
        return "Loopback adapter :";
    case QNetworkInterface::Ppp:
        return "PPP adapter :";
    case QNetworkInterface::Slip:
        return "Slip adapter :";
    case QNetworkInterface::Fddi:
        return "FDDI adapter :";
    case QNetworkInterface::Virtual:
    case QNetworkInterface::Ieee1394:
    case QNetworkInterface::CanBus:
    case QNetworkInterface::Phonet:
        return "Other adapter :";
    default: // wireless kinds and unknown ones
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
