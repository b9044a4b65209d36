#pragma once
// The proxy's accounts and web policy: two ordered lists of records guarded by
// one lock. Plain C++; the engine and the window share it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zelto::proxy {

enum TrafficType : int32_t
{
    Download = 1,
    Upload = 2,
    UploadDownload = 3
};
enum PolicyAction : int32_t
{
    DropRequest = 0,
    Error404 = 1
};

inline constexpr std::size_t MaxNameLength = 255;

struct ProxyUser
{
    std::string Name;
    std::string IP;
    int64_t MaxTraffic = 0;
    int32_t TrafficType = Download;
    int64_t CurrentTraffic = 0;
    bool Enabled = true;
    std::vector<std::string> History;
};

struct PolicyEntry
{
    std::string URL;
    std::string Action;
    int32_t ActionIndex = DropRequest;
};

// A session holds its user through a shared pointer, so a row deleted while
// the session runs leaves the session counting into a detached record.
using UserPtr = std::shared_ptr<ProxyUser>;
using PolicyPtr = std::shared_ptr<PolicyEntry>;

// Both lists and every record in them are read and changed only while Mutex
// is held. Nobody holds it while sending, receiving or waiting for the GUI.
struct ProxyLists
{
    mutable std::mutex Mutex;
    std::vector<UserPtr> Users;
    std::vector<PolicyPtr> Policy;
};

// The one display form of traffic amounts: digits laid from the right into
// "### ### ### ### ###", places left of the first digit blank, the four
// spaces always kept, extra leading digits run together, "-" in front.
std::string FormatTraffic(int64_t value);

} // namespace zelto::proxy
