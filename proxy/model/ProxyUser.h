#pragma once
// One account of the users list: who it is, what it may use, what it used.

#include "proxy/model/UsageCalendar.h"

#include <QDate>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zelto::proxy {

enum TrafficType : int32_t
{
    Download = 1,
    Upload = 2,
    UploadDownload = 3
};

inline constexpr std::size_t MaxNameLength = 255;

// The bytes relayed for a user on one local day, both directions, whatever
// counts toward the limit.
struct DayTraffic
{
    QDate Date;
    int64_t Upload = 0;
    int64_t Download = 0;

    bool operator==(const DayTraffic &) const = default;
};

struct ProxyUser
{
    std::string Name;
    std::string IP;
    int64_t MaxTraffic = 0;
    int32_t TrafficType = Download;
    int64_t CurrentTraffic = 0;
    bool Enabled = true;
    std::vector<std::string> History;
    UserPeriod Period;
    // The local date the running period began; invalid while there is none.
    QDate PeriodStart;
    // Days with traffic, oldest first, one entry per date.
    std::vector<DayTraffic> Days;
    // Bytes sessions may be taking in right now and have not counted yet
    // (ProxyLists::Reserve); never stored.
    int64_t Reserved = 0;
};

// The fields the user dialog shows and edits; counter and history are the
// sessions' business.
struct UserFields
{
    std::string Name;
    std::string IP;
    int64_t MaxTraffic = 0;
    int32_t TrafficType = Download;
    bool Enabled = true;
    UserPeriod Period;
};

// What the users list shows of a user, read in one go.
struct UserState
{
    std::shared_ptr<ProxyUser> User;
    UserFields Fields;
    int64_t CurrentTraffic = 0;
    // The local date the running period began, and the first day of the next
    // one (when the counter starts again by itself); invalid for none.
    QDate PeriodStart;
    QDate Renews;
};

// A session holds its user through a shared pointer, so a row deleted while
// the session runs leaves the session counting into a detached record.
using UserPtr = std::shared_ptr<ProxyUser>;

enum class TrafficDirection
{
    Upload,
    Download
};

// Whether a chunk in this direction counts for a user of this traffic type.
bool DirectionCounts(int32_t trafficType, TrafficDirection direction);

// The traffic limit: `max` is MaxTraffic (0: none), `count` CurrentTraffic.
// A new request passes only below the limit.
inline bool BelowTrafficLimit(int64_t max, int64_t count)
{
    return max == 0 || count < max;
}
// Past the limit a running relay ends, after the chunk that took it there.
inline bool PastTrafficLimit(int64_t max, int64_t count)
{
    return max != 0 && count > max;
}
// A refusal gives the limit as its reason whenever the limit is what keeps
// the user out: at it as well as past it (only for a limit the dialog can
// set, above 0).
inline bool RefusalNamesTrafficLimit(int64_t max, int64_t count)
{
    return max > 0 && !BelowTrafficLimit(max, count);
}

} // namespace zelto::proxy
