#pragma once
// The machine's network adapters as the port properties dialog offers them:
// one entry per adapter that has an IPv4 address, "<name> — <addr>, <addr>".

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
    std::string Name;                   // the system's name, "eth0"
    std::vector<std::string> Addresses; // dotted IPv4 texts, in system order
};

// Nothing when the adapters could not be queried.
using AdapterSource = std::function<std::optional<std::vector<AdapterInfo>>()>;

// The adapters QNetworkInterface reports, with their IPv4 addresses.
std::optional<std::vector<AdapterInfo>> QueryMachineAdapters();

// The entries the dialog lists, in system order: each adapter with an IPv4
// address once ("eth0 — 192.0.2.10"), an adapter named twice only the first
// time, each address once. Adapters without an address cannot be listened
// on, so they are left out.
struct AdapterEntry
{
    std::string Text;
    std::vector<std::string> Addresses;
};
std::vector<AdapterEntry> AdapterEntries(const std::vector<AdapterInfo> &adapters);

} // namespace zelto::monitor
