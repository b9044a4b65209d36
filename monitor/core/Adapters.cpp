/*
 * Turns Qt's interface list into the adapters and address texts that the port dialog offers.
 * QueryMachineAdapters collects each interface with its addresses as canonical text, IPv4 before
 * IPv6, through AdapterAddressText. AdapterEntries then folds that list into display entries,
 * dropping repeated names, repeated addresses and adapters without any address.
 */
#include "monitor/core/Adapters.h"

#include "common/core/IpAddress.h"
#include "common/core/Text.h"

#include <algorithm>

namespace zelto::monitor {

std::optional<std::string> AdapterAddressText(const QHostAddress &address,
                                              const std::string &adapterName)
{
    const QAbstractSocket::NetworkLayerProtocol family = address.protocol();
    if (family != QAbstractSocket::IPv4Protocol && family != QAbstractSocket::IPv6Protocol)
        return std::nullopt;
    // The scope is cleared before parsing so the canonical text carries no zone; for a link-local
    // IPv6 address the system name is added back below, so fe80::1 on eth0 gives "fe80::1%eth0".
    QHostAddress plain = address;
    plain.setScopeId(QString());
    const std::optional<IpAddress> parsed = ParseIpAddress(FromQString(plain.toString()));
    // An address text that ParseIpAddress rejects is left out rather than offered.
    if (!parsed)
        return std::nullopt;
    std::string text = IpAddressText(*parsed);
    // A link-local address is only an address together with its adapter.
    if (parsed->Family == IpFamily::V6 && address.isLinkLocal())
        text += "%" + adapterName;
    return text;
}

std::optional<std::vector<AdapterInfo>> QueryMachineAdapters()
{
    std::vector<AdapterInfo> adapters;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        AdapterInfo info;
        info.Type = iface.type();
        info.Name = FromQString(iface.humanReadableName());
        // IPv4 first: choosing an adapter selects its first address, as before.
        for (const auto family : {QAbstractSocket::IPv4Protocol, QAbstractSocket::IPv6Protocol})
            for (const QNetworkAddressEntry &entry : iface.addressEntries())
                if (entry.ip().protocol() == family)
                    if (auto text = AdapterAddressText(entry.ip(), FromQString(iface.name())))
                        info.Addresses.push_back(std::move(*text));
        adapters.push_back(std::move(info));
    }
    // Always filled here, even when no interface was reported.
    return adapters;
}

std::vector<AdapterEntry> AdapterEntries(const std::vector<AdapterInfo> &adapters)
{
    std::vector<AdapterEntry> entries;
    std::vector<std::string> names;
    for (const AdapterInfo &adapter : adapters) {
        // names holds only names that produced an entry, so a same-named adapter that follows one
        // without addresses can still be listed.
        if (std::find(names.begin(), names.end(), adapter.Name) != names.end())
            continue;
        AdapterEntry entry;
        for (const std::string &address : adapter.Addresses)
            if (std::find(entry.Addresses.begin(), entry.Addresses.end(), address) ==
                entry.Addresses.end())
                entry.Addresses.push_back(address);
        if (entry.Addresses.empty())
            continue;
        names.push_back(adapter.Name);
        entry.Text = adapter.Name + " \u2014 ";
        for (std::size_t i = 0; i < entry.Addresses.size(); ++i)
            entry.Text += (i == 0 ? "" : ", ") + entry.Addresses[i];
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace zelto::monitor
