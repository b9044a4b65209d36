#pragma once
// One entry of the web policy: a URL fragment and what happens to a request
// whose URL holds it.

#include <cstdint>
#include <memory>
#include <string>

namespace zelto::proxy {

enum PolicyAction : int32_t
{
    DropRequest = 0,
    Error404 = 1
};

struct PolicyEntry
{
    std::string URL;
    std::string Action;
    int32_t ActionIndex = DropRequest;
    // The text names a host: it matches that host and its subdomains, not
    // URL text that happens to hold it.
    bool HostOnly = false;
};

using PolicyPtr = std::shared_ptr<PolicyEntry>;

// An entry with its values, read in one go.
struct PolicyState
{
    PolicyPtr Entry;
    PolicyEntry Value;
};

} // namespace zelto::proxy
