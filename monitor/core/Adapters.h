#pragma once
// The machine's network adapters as the port properties dialog offers them:
// one entry per adapter that has an address, "<name> — <addr>, <addr>", its
// IPv4 addresses first, then its IPv6 ones.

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
    std::vector<std::string> Addresses; // canonical texts, IPv4 first, each in system order
};

// Nothing when the adapters could not be queried.
using AdapterSource = std::function<std::optional<std::vector<AdapterInfo>>()>;

// An adapter's address as the dialog offers it and a row holds it: canonical
// ("2001:db8::5"), a link-local IPv6 address with the adapter's system name
// after "%" ("fe80::1%eth0"), since only that says where it is. Nothing
// for an address of another kind.
std::optional<std::string> AdapterAddressText(const QHostAddress &address,
                                              const std::string &adapterName);

// The adapters QNetworkInterface reports, with their IPv4 and IPv6 addresses.
std::optional<std::vector<AdapterInfo>> QueryMachineAdapters();

// The entries the dialog lists, in system order: each adapter with an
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
