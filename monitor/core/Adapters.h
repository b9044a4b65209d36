#pragma once
// The machine's network adapters as the port properties dialog offers them:
// one entry per adapter of a kind it lists, "<kind label><addr>;<addr>;...".

#include <QNetworkInterface>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zelto::monitor {

inline constexpr const char *AnyAdapter = "Any adapter";

struct AdapterInfo
{
    QNetworkInterface::InterfaceType Type = QNetworkInterface::Unknown;
    std::vector<std::string> Addresses; // dotted IPv4 texts, in system order
};

// Nothing when the adapters could not be queried.
using AdapterSource = std::function<std::optional<std::vector<AdapterInfo>>()>;

// The adapters QNetworkInterface reports, with their IPv4 addresses; one
// without an address is offered with 0.0.0.0.
std::optional<std::vector<AdapterInfo>> QueryMachineAdapters();

// "Ethernet adapter :" and so on. Wireless and unknown kinds are not listed:
// nothing for them.
std::optional<std::string> AdapterTypeLabel(QNetworkInterface::InterfaceType type);

// The entry of one adapter, or nothing when its kind is not listed.
std::optional<std::string> AdapterEntry(const AdapterInfo &adapter);

// The addresses an entry offers: the text after its first ":" (all of it
// when there is none), split at each ";"; text after the last ";" is dropped.
std::vector<std::string> EntryAddresses(const std::string &entry);

} // namespace zelto::monitor
