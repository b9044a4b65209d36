#pragma once
// The proxy's accounts and web policy: two ordered lists of records that own
// their one lock. Plain C++; the engine and the window share it through the
// operations below, and none of them locks the lists by hand.

#include "proxy/model/HistoryLines.h"
#include "proxy/model/PolicyEntry.h"
#include "proxy/model/ProxyUser.h"
#include "proxy/model/UsageCalendar.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::proxy {

struct CountResult
{
    bool Counted = false;       // added to the user's counter (show it)
    bool LimitExceeded = false; // the relay must end after this chunk
};

// What admission reads of the users list for one client address.
struct ClientStanding
{
    bool ListEmpty = true;
    // The first user whose IP text equals the client's, with the values of
    // that moment; none when no user matches.
    UserPtr User;
    int64_t MaxTraffic = 0;
    int64_t CurrentTraffic = 0;
    bool Enabled = false;
};

// What the users list, the charts and the export read of one user's usage.
struct UserUsage
{
    std::string Name;
    std::string IP;
    int64_t MaxTraffic = 0;
    int32_t TrafficType = Download;
    int64_t CurrentTraffic = 0;
    UserPeriod Period;
    QDate PeriodStart;
    // The first day of the next period: when the counter renews by itself.
    QDate Renews;
    std::vector<DayTraffic> Days;
};

// Days of traffic kept per user: at least this many, today included.
inline constexpr int KeptTrafficDays = 400;

// Copies of every record, in row order, for a save.
struct ListsSnapshot
{
    std::vector<ProxyUser> Users;
    std::vector<PolicyEntry> Policy;
};

// Both lists and every record in them are read and changed only inside these
// operations, under one lock that nobody holds while sending, receiving or
// waiting for the GUI. Operations on a record that is no longer in the list
// (a user deleted while a session runs) act on that detached record.
class ProxyLists
{
public:
    ProxyLists() : calendar_(UsageCalendar::System()) {}
    ProxyLists(const ProxyLists &) = delete;
    ProxyLists &operator=(const ProxyLists &) = delete;

    // The records in row order.
    std::vector<UserPtr> Users() const;
    std::vector<PolicyPtr> Policy() const;
    ListsSnapshot Snapshot() const;
    // Appends records read from a file, in file order. A period that ended
    // while the proxy was not running is renewed here, before anyone is
    // admitted by it.
    void Append(std::vector<UserPtr> users, std::vector<PolicyPtr> policy);

    // Usage over time. The calendar is the lists' clock: every operation that
    // counts or admits first brings the periods up to its "now".
    void SetCalendar(UsageCalendar calendar);
    UsageCalendar Calendar() const;
    QDate Today();
    // Renews every period that has ended by now, whether or not the proxy
    // runs. Gives the users whose counter started again from 0 since the
    // last call, here or in a session, so that their rows show it.
    std::vector<UserPtr> RenewPeriods();
    UserUsage Usage(const UserPtr &user) const;
    // Every user in row order.
    std::vector<UserUsage> AllUsage() const;
    // Changes whenever a counter, a day's bytes, a period or the users list
    // changes, so that views redraw only then. Read without the lock.
    uint64_t UsageRevision() const { return revision_.load(std::memory_order_relaxed); }
    // Before a save: drops days older than KeptTrafficDays, and history
    // lines dated more than `keepHistoryDays` days back (0 keeps all; a line
    // whose date cannot be read is kept).
    void DropOldUsage(int keepHistoryDays);

    // The record a row keeps the address of, while it is in the list.
    UserPtr FindUser(const void *record) const;
    PolicyPtr FindPolicy(const void *record) const;

    // Users: the administrator's commands.
    void AddUser(UserPtr user);
    // A new record with these fields, counter and history empty, at the end.
    UserPtr AddUser(const UserFields &fields);
    void RemoveUser(const UserPtr &user);
    UserFields Fields(const UserPtr &user) const;
    void SetFields(const UserPtr &user, const UserFields &fields);
    // Flips the enabled flag; returns the new one.
    bool ToggleEnabled(const UserPtr &user);
    void ResetTraffic(const UserPtr &user);
    int64_t Traffic(const UserPtr &user) const;
    std::vector<std::string> History(const UserPtr &user) const;
    // The same lines in one block, for a view of a long history.
    HistoryLines HistoryText(const UserPtr &user) const;
    void ClearHistory(const UserPtr &user);

    // Policy entries.
    void AddPolicy(PolicyPtr entry);
    void RemovePolicy(const PolicyPtr &entry);
    PolicyEntry PolicyCopy(const PolicyPtr &entry) const;
    void SetPolicy(const PolicyPtr &entry, const PolicyEntry &value);

    // Sessions.
    ClientStanding Standing(std::string_view clientIP);
    // The action of the first entry whose non-empty fragment occurs in the
    // URL text and whose action is known; none when no entry decides.
    std::optional<PolicyAction> MatchPolicy(std::string_view url) const;
    // Adds `bytes` to the user's bytes of today, and to the user's counter
    // when the direction counts for the user, and tests the limit. No user:
    // nothing happens.
    CountResult CountTraffic(const UserPtr &user, TrafficDirection direction, int64_t bytes);
    // No user, no line.
    void AppendHistory(const UserPtr &user, std::string line);

private:
    // Brings today's date up to the calendar's now; on a new day every user's
    // period is looked at.
    void advanceLocked();
    // Starts the user's period anew when the one it holds has ended.
    void renewLocked(const UserPtr &user);
    void addDayLocked(ProxyUser &user, TrafficDirection direction, int64_t bytes);
    UserUsage usageLocked(const ProxyUser &user) const;
    void changed() { revision_.fetch_add(1, std::memory_order_relaxed); }

    mutable std::mutex mutex_;
    std::vector<UserPtr> users_;
    std::vector<PolicyPtr> policy_;
    UsageCalendar calendar_;
    // The local day the calendar stood on when last asked, and where it ends.
    QDate today_;
    int64_t dayStart_ = 0;
    int64_t nextDayStart_ = 0;
    std::atomic<uint64_t> revision_{0};
    // Renewed since RenewPeriods last handed them out.
    std::vector<UserPtr> renewed_;
};

// The one display form of traffic amounts: digits laid from the right into
// "### ### ### ### ###", places left of the first digit blank, the four
// spaces always kept, extra leading digits run together, "-" in front.
std::string FormatTraffic(int64_t value);

} // namespace zelto::proxy
