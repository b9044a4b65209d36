#pragma once
// The machine's network adapters as the port properties dialog offers them:
// one entry per adapter of a known type, "<type label><addr>;<addr>;...".

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zelto::monitor {

inline constexpr const char *AnyAdapter = "Any adapter";

// Adapter type numbers and their labels.
enum AdapterType : int
{
    AdapterOther = 1,
    AdapterEthernet = 6,
    AdapterTokenRing = 9,
    AdapterFddi = 15,
    AdapterPpp = 23,
    AdapterLoopback = 24,
    AdapterSlip = 28,
};

struct AdapterInfo
{
    int Type = AdapterOther;
    std::vector<std::string> Addresses; // dotted IPv4 texts, in system order
};

// Nothing when the adapters could not be queried.
using AdapterSource = std::function<std::optional<std::vector<AdapterInfo>>()>;

// "Ethernet adapter :" and so on; nothing for a type that is not listed.
std::optional<std::string> AdapterTypeLabel(int type);

// The entry of one adapter, or nothing when its type is not listed.
std::optional<std::string> AdapterEntry(const AdapterInfo &adapter);

// The addresses an entry offers: the text after its first ":" (all of it
// when there is none), split at each ";"; text after the last ";" is dropped.
std::vector<std::string> EntryAddresses(const std::string &entry);

} // namespace zelto::monitor
