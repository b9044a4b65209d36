#include "monitor/core/Adapters.h"

#include "common/core/Text.h"

#include <algorithm>

namespace zelto::monitor {

std::optional<std::vector<AdapterInfo>> QueryMachineAdapters()
{
    std::vector<AdapterInfo> adapters;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        AdapterInfo info;
        info.Type = iface.type();
        info.Name = FromQString(iface.humanReadableName());
        for (const QNetworkAddressEntry &entry : iface.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                info.Addresses.push_back(FromQString(entry.ip().toString()));
        adapters.push_back(std::move(info));
    }
    return adapters;
}

std::vector<AdapterEntry> AdapterEntries(const std::vector<AdapterInfo> &adapters)
{
    std::vector<AdapterEntry> entries;
    std::vector<std::string> names;
    for (const AdapterInfo &adapter : adapters) {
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
