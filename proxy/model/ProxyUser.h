#pragma once
// One account of the users list: who it is, what it may use, what it used.

#include "proxy/model/UrlHistory.h"
#include "proxy/model/UsageCalendar.h"

#include <QDate>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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

// A value of the settings file that could not be read ("MAX_TRAFFIC" and
// "abc"): kept as it was written, and written back so, until the
// administrator sets it anew. Never read as a looser value: a user whose
// limit, traffic type or counter is among them is refused.
struct UnreadValue
{
    std::string Tag; // as the file names it, upper case
    std::string Text;
    bool operator==(const UnreadValue &) const = default;
};

// What a user is and may use: the fields the sessions count against, read
// and changed under the lists' lock, and copied as they stand for a save.
struct UserAccount
{
    std::string Name;
    std::string IP;
    int64_t MaxTraffic = 0;
    int32_t TrafficType = Download;
    int64_t CurrentTraffic = 0;
    bool Enabled = true;
    UserPeriod Period;
    // The local date the running period began; invalid while there is none.
    QDate PeriodStart;
    // Values of the file not understood, in file order.
    std::vector<UnreadValue> Unread;
};

// The tags of values that decide what a user may use: one of them not
// understood keeps the user refused.
bool LimitUnread(const std::vector<UnreadValue> &unread);
// The value kept for `tag`, if it is one not understood.
const UnreadValue *FindUnread(const std::vector<UnreadValue> &unread, std::string_view tag);

struct ProxyUser : UserAccount
{
    ProxyUser() = default;
    explicit ProxyUser(UserAccount account) : UserAccount(std::move(account)) {}

    // Bytes sessions may be taking in right now and have not counted yet
    // (ProxyLists::Reserve); never stored. Under the lists' lock.
    int64_t Reserved = 0;

    // Behind locks of their own, so that a chart, a save or the history view
    // never holds up the lock sessions take for every chunk they count.
    // Days with traffic, oldest first, one entry per date.
    mutable std::mutex DaysMutex;
    std::vector<DayTraffic> Days;
    mutable std::mutex HistoryMutex;
    UrlHistory History;
};

// A user as the settings file keeps it, copied in one go.
struct SavedUser
{
    UserAccount Account;
    std::vector<DayTraffic> Days;
    UrlHistory History;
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
    // The file's values not understood, which the list and the dialog show
    // as such.
    std::vector<UnreadValue> Unread;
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
