#pragma once
// The proxy's accounts, web policy and running requests: ordered lists of
// records that own their locks. Plain C++. Sessions write here and nowhere
// else; the window's views read from here and never hold a session up. None
// of them locks the lists by hand.

#include "common/core/IpAddress.h"
#include "proxy/model/ActiveRequest.h"
#include "proxy/model/PolicyEntry.h"
#include "proxy/model/ProxyUser.h"
#include "proxy/model/UsageCalendar.h"
#include "proxy/model/WebPolicy.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::proxy {

// What a session may take in next for a user.
struct Allowance
{
    // At most this many bytes; 0 with LimitExceeded false: the user's other
    // sessions are taking in the rest right now, so ask again shortly.
    int64_t Bytes = 0;
    // What of it is held for this session until CountTraffic hands it back
    // (nothing when the direction is not limited).
    int64_t Reserved = 0;
    // The user is over the limit already: the relay ends without another
    // chunk.
    bool LimitExceeded = false;
};

struct CountResult
{
    bool Counted = false;       // added to the user's counter (show it)
    bool LimitExceeded = false; // the relay must end after this chunk
};

// What admission reads of the users list for one client address.
struct ClientStanding
{
    bool ListEmpty = true;
    // The user whose address or range holds the client's most closely, with
    // the values of that moment; none when no user matches.
    UserPtr User;
    std::string UserName;
    int64_t MaxTraffic = 0;
    int64_t CurrentTraffic = 0;
    bool Enabled = false;
    // The user's limit, traffic type or counter was not understood in the
    // settings file: refused until the administrator sets them.
    bool LimitUnread = false;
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
    std::vector<SavedUser> Users;
    std::vector<PolicyEntry> Policy;
};

// One user of a service's lists as an attached window copies it: the record
// here that stands for it, its account as the service has it, and its days
// (none: as they are here; TailOnly: these days replace or follow the last
// ones here; else all of them).
struct MirroredUser
{
    UserPtr User;
    UserAccount Account;
    std::optional<std::vector<DayTraffic>> Days;
    bool TailOnly = false;
};

// The same for a policy entry.
struct MirroredEntry
{
    PolicyPtr Entry;
    PolicyEntry Value;
};

// Both lists and every record in them are read and changed only inside these
// operations. Nobody holds a lock while sending, receiving or waiting for
// anything, and the work under the lock sessions take for every chunk (the
// accounts: counters, limits, periods) never grows with a history: each
// user's days and URL history have locks of their own, and the web policy
// and the users' address ranges (parsed once, when a user changes) are
// immutable tables swapped whole, which sessions read without a lock.
// Operations on a record that is no longer in the list (a user deleted while
// a session runs) act on that detached record.
class ProxyLists
{
public:
    // A relay that stops right after the chunk that takes a user's counter
    // over the limit leaves the counter at most this far above it.
    static constexpr int64_t LimitOvershoot = 1025;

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
    // changes, so that the charts redraw only then.
    uint64_t UsageRevision() const;
    // Changes whenever anything the settings file keeps changes, so that a
    // save that read it before its snapshot holds everything up to it.
    uint64_t EditRevision() const;
    // Before a save: drops days older than KeptTrafficDays, and history
    // lines dated more than `keepHistoryDays` days back (0 keeps all; a line
    // kept as text stays).
    void DropOldUsage(int keepHistoryDays);

    // Users: the administrator's commands.
    void AddUser(UserPtr user);
    // A new record with these fields, counter and history empty, at the end.
    UserPtr AddUser(const UserFields &fields);
    void RemoveUser(const UserPtr &user);
    UserFields Fields(const UserPtr &user) const;
    // The values of the settings file not understood for the user.
    std::vector<UnreadValue> Unread(const UserPtr &user) const;
    // Sets what the dialog edits; of the values not understood, only those
    // in `stillUnread` (as the dialog was given them) are kept, the rest
    // are replaced by the fields.
    void SetFields(const UserPtr &user, const UserFields &fields,
                   const std::vector<UnreadValue> &stillUnread = {});
    // Flips the enabled flag; returns the new one.
    bool ToggleEnabled(const UserPtr &user);
    void ResetTraffic(const UserPtr &user);
    int64_t Traffic(const UserPtr &user) const;
    // A copy of the user's history, which shares all but its last lines
    // with the user's: cheap whatever its length.
    UrlHistory History(const UserPtr &user) const;
    void ClearHistory(const UserPtr &user);

    // Policy entries. Each is kept in the spelling it is matched in
    // (PolicyEntryText), whatever way it came in.
    void AddPolicy(PolicyPtr entry);
    void RemovePolicy(const PolicyPtr &entry);
    PolicyEntry PolicyCopy(const PolicyPtr &entry) const;
    void SetPolicy(const PolicyPtr &entry, const PolicyEntry &value);
    // Block or allow, and the tunnel ports: they apply from the next request.
    void SetPolicyRules(PolicyRules rules);
    PolicyRules Rules() const;

    // Every user with what the users list shows of it, in row order.
    std::vector<UserState> UserStates() const;
    // Every policy entry with its values, in row order.
    std::vector<PolicyState> PolicyStates() const;

    // Sessions.
    ClientStanding Standing(std::string_view clientIP);
    // The first entry that matches the request (EntryMatches) and whose
    // action is known, with the rules around the entries, in one look.
    PolicyAnswer MatchPolicy(const PolicySubject &subject) const;
    // An admitted request is running from now on; its user's history gets
    // its line (stamped `when`, the request's host and URL) in the same
    // step, so the line is there as soon as anyone can see the request.
    // Without a time or a user, no line.
    void StartRequest(const RequestPtr &request, std::optional<LocalSeconds> when);
    void EndRequest(const RequestPtr &request);
    // How many bytes a session may take in at once in this direction (at
    // most `wanted`): receiving and counting them keeps the user's counter at
    // most LimitOvershoot past the limit, also while other sessions of the
    // user receive. The grant stays reserved until it is handed back to
    // CountTraffic. No user, no limit, or a direction that does not count:
    // all that is wanted. A period that ended is renewed first, so a user
    // cut off by the old period's limit receives again.
    Allowance Reserve(const UserPtr &user, TrafficDirection direction, int64_t wanted);
    // Adds `bytes` to the user's bytes of today, and to the user's counter
    // when the direction counts for the user, and tests the limit; `reserved`
    // is what Reserve held for them. The bytes count into the period and the
    // day of the moment. No user: nothing happens.
    CountResult CountTraffic(const UserPtr &user, TrafficDirection direction, int64_t bytes,
                             int64_t reserved = 0);
    // The same for a relayed chunk of a running request, which also adds it
    // to the request's own bytes.
    CountResult CountTraffic(ActiveRequest &request, TrafficDirection direction, int64_t bytes,
                             int64_t reserved = 0);
    // No user, no line.
    void AppendHistory(const UserPtr &user, LocalSeconds when, std::string_view host,
                       std::string_view url);

    // Views. Requests started and ended since the last call, in order; kept
    // only while someone watches, so that nothing piles up without a view.
    void WatchActivity(bool on);
    std::vector<ActivityEvent> TakeActivity();
    // An attached window's lists follow a service's: the users and the
    // policy become these records, in this order, with these values; records
    // already here are updated in place, so that the views keep their rows.
    // Nothing is renewed or counted here: the service does that.
    void MirrorUsers(const std::vector<MirroredUser> &users);
    void MirrorPolicy(const std::vector<MirroredEntry> &entries, PolicyRules rules);

    // Whether anything changed since the last call.
    bool TakeChanged();
    // Called on the changing thread, without the lock, at the first change
    // after a TakeChanged, so a view can be woken once instead of at every
    // counted chunk; it must not block. Empty: none. When this returns, the
    // previous hook is no longer running and is never called again.
    void SetChangeHook(std::function<void()> hook);

private:
    // What sessions read without a lock, swapped whole when it changes.
    struct AddressTable
    {
        bool ListEmpty = true;
        // In row order: each user's range, parsed once.
        std::vector<std::pair<AddressRange, UserPtr>> Ranges;
    };
    struct PolicyTable
    {
        std::vector<PolicyEntry> Entries;
        PolicyRules Rules;
    };
    // Under the lock: the tables anew from the lists.
    void PublishAddressesLocked();
    void PublishPolicyLocked();

    // Brings today's date up to the calendar's now; on a new day every user's
    // period is looked at. True on a new day (the views should look).
    bool AdvanceLocked();
    // Starts the user's period anew when the one it holds has ended.
    void RenewLocked(const UserPtr &user);
    // Under the user's days lock.
    static void AddDay(ProxyUser &user, QDate today, TrafficDirection direction, int64_t bytes);
    // The account's part under the lists' lock; the days are added after.
    UserUsage UsageLocked(const ProxyUser &user) const;
    static void AddDays(UserUsage &usage, const ProxyUser &user);
    // The first day of the user's next period; invalid while there is none.
    QDate RenewsLocked(const ProxyUser &user) const;
    static Allowance ReserveLocked(ProxyUser &user, TrafficDirection direction, int64_t wanted);
    // Counts under the lists' lock, then adds the bytes to the day under
    // the user's own.
    CountResult Count(ProxyUser &user, TrafficDirection direction, int64_t bytes, int64_t reserved,
                      bool &newDay);
    // The usage the charts show changed.
    void UsageChanged()
    {
        ++revision_;
        ++edits_;
    }
    // Without the lock: wakes the views.
    void MarkChanged();

    // The accounts' lock: the lists, every account's fields, the calendar.
    mutable std::mutex mutex_;
    std::vector<UserPtr> users_;
    std::vector<PolicyPtr> policy_;
    PolicyRules rules_;
    std::atomic<std::shared_ptr<const AddressTable>> addresses_{
        std::make_shared<const AddressTable>()};
    std::atomic<std::shared_ptr<const PolicyTable>> policyTable_{
        std::make_shared<const PolicyTable>()};
    UsageCalendar calendar_;
    // The local day the calendar stood on when last asked, and where it ends.
    QDate today_;
    int64_t dayStart_ = 0;
    int64_t nextDayStart_ = 0;
    std::atomic<uint64_t> revision_{0};
    std::atomic<uint64_t> edits_{0};
    // Renewed since RenewPeriods last handed them out.
    std::vector<UserPtr> renewed_;
    bool watchingActivity_ = false;
    std::vector<ActivityEvent> activity_;

    std::atomic<bool> changed_{false};
    std::mutex hookMutex_; // held while the hook runs or is replaced
    std::function<void()> hook_;
};

// The one display form of traffic amounts: digits laid from the right into
// "### ### ### ### ###", places left of the first digit blank, the four
// spaces always kept, extra leading digits run together, "-" in front.
std::string FormatTraffic(int64_t value);

} // namespace zelto::proxy
