/*
 * Holds the proxy's users and web policy under mutex_ and gives lookups immutable tables that they
 * read without that lock. PublishAddressesLocked and PublishPolicyLocked rebuild those tables
 * after each change, and Standing and MatchPolicy load them atomically. Per-user day counts and
 * URL history have their own DaysMutex and HistoryMutex, usually taken after mutex_ is released,
 * so counting and history appends rarely wait on the list lock. AdvanceLocked, called first by
 * most changes and lookups, moves the calendar day on and renews users' traffic periods. After a
 * change, MarkChanged is called outside mutex_ and runs the hook only on the first change after
 * TakeChanged.
 */
#include "proxy/model/ProxyLists.h"

#include "common/core/IpAddress.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace zelto::proxy {

std::string FormatTraffic(int64_t value)
{
    const bool negative = value < 0;
    // Magnitude as unsigned so that the lowest 64-bit value has its digits too.
    uint64_t magnitude = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    std::string digits;
    // The digits are built least significant first; for 0 the loop never runs and digits stays
    // empty.
    while (magnitude > 0) {
        digits.insert(digits.begin(), char('0' + magnitude % 10));
        magnitude /= 10;
    }
    static const std::string pattern = "### ### ### ### ###";
    // Fill the fifteen digit places from the right; a place left of the first
    // digit shows nothing, while the group spaces are always kept.
    std::string out;
    std::size_t d = digits.size();
    // Example: 1234567 gives "  1 234 567". The two leading spaces are the group spaces of the two
    // groups that hold no digit.
    for (std::size_t i = pattern.size(); i-- > 0;) {
        if (pattern[i] != '#')
            out.insert(out.begin(), pattern[i]);
        else if (d > 0)
            out.insert(out.begin(), digits[--d]);
    }
    // Digits beyond the fifteenth go in front, with no spaces among them.
    std::string result = negative ? "-" : "";
    // A value longer than fifteen digits puts its extra leading digits here: 17 digits show their
    // first two ungrouped, followed by the grouped fifteen.
    result += digits.substr(0, d);
    result += out;
    return result;
}

bool DirectionCounts(int32_t trafficType, TrafficDirection direction)
{
    if (trafficType == UploadDownload)
        return true;
    // UploadDownload counts both directions; any other type counts only the direction whose
    // constant it equals.
    return direction == TrafficDirection::Upload ? trafficType == Upload : trafficType == Download;
}

namespace {

// The tags the user dialog sets.
constexpr const char *DialogTags[] = {"MAX_TRAFFIC", "TRAFICTYPE", "PERIOD", "PERIODDAY",
                                      "PERIODSTART"};

void assignFields(ProxyUser &user, const UserFields &fields,
                  const std::vector<UnreadValue> &stillUnread)
{
    // What the dialog sets replaces what was not understood of it, unless
    // the dialog left that as it was.
    std::erase_if(user.Unread, [&](const UnreadValue &value) {
        // An unread value is dropped when its tag is one the dialog sets and stillUnread does not
        // hold it. An unread PERIOD that the dialog passed back stays; one the administrator
        // replaced goes.
        return std::find(std::begin(DialogTags), std::end(DialogTags), value.Tag) !=
                   std::end(DialogTags) &&
               std::find(stillUnread.begin(), stillUnread.end(), value) == stillUnread.end();
    });
    user.Name = fields.Name;
    user.IP = fields.IP;
    user.MaxTraffic = fields.MaxTraffic;
    user.TrafficType = fields.TrafficType;
    user.Enabled = fields.Enabled;
    UserPeriod period = fields.Period;
    // Only a monthly period keeps its month day, clamped by ClampPeriodDay. Every other kind
    // stores 1, so a stale day never makes two equal periods compare unequal.
    period.MonthDay = period.Kind == PeriodKind::Month ? ClampPeriodDay(period.MonthDay) : 1;
    if (!(user.Period == period)) {
        // A new kind of period begins with the period that holds today; the
        // counter goes on until that one ends.
        user.Period = period;
        // With the start invalid, the next RenewLocked sets today's period start without resetting
        // the counter, because ended requires a valid old start.
        user.PeriodStart = QDate();
    }
}

// Counters near the top of the range (only from an edited settings file) stay
// at the top instead of wrapping.
void addSaturating(int64_t &counter, int64_t bytes)
{
    // __builtin_add_overflow reports when the int64_t sum does not fit; the counter is then set to
    // INT64_MAX.
    if (__builtin_add_overflow(counter, bytes, &counter))
        counter = std::numeric_limits<int64_t>::max();
}

// An entry is kept in the spelling requests are matched and shown in.
void spellEntry(PolicyEntry &entry)
{
    entry.URL = PolicyEntryText(entry.URL, entry.HostOnly);
}

template <typename Record>
void eraseRecord(std::vector<std::shared_ptr<Record>> &records, const std::shared_ptr<Record> &r)
{
    // Removes every element equal to r. A pointer that is not in the list leaves the list
    // unchanged.
    std::erase(records, r);
}

} // namespace

bool LimitUnread(const std::vector<UnreadValue> &unread)
{
    return std::any_of(unread.begin(), unread.end(), [](const UnreadValue &value) {
        // True when any value tagged MAX_TRAFFIC, TRAFICTYPE or CURRTRAFF stayed unread; Standing
        // passes this on as LimitUnread.
        return value.Tag == "MAX_TRAFFIC" || value.Tag == "TRAFICTYPE" || value.Tag == "CURRTRAFF";
    });
}

const UnreadValue *FindUnread(const std::vector<UnreadValue> &unread, std::string_view tag)
{
    const auto found = std::find_if(unread.begin(), unread.end(),
                                    [&](const UnreadValue &value) { return value.Tag == tag; });
    // The pointer points into the vector and stays valid only while that vector is not modified.
    return found == unread.end() ? nullptr : &*found;
}

void ProxyLists::PublishAddressesLocked()
{
    // Builds a fresh table each time, so a reader that loaded the previous one keeps it alive
    // through its shared_ptr and never sees a half-built table.
    auto table = std::make_shared<AddressTable>();
    // ListEmpty follows users_, not Ranges: a user whose IP does not parse as a range is left out
    // of Ranges and matches no client, yet still keeps the list non-empty.
    table->ListEmpty = users_.empty();
    for (const UserPtr &user : users_)
        if (const auto range = ParseAddressRange(user->IP).Range)
            table->Ranges.emplace_back(*range, user);
    addresses_.store(std::move(table));
}

void ProxyLists::PublishPolicyLocked()
{
    auto table = std::make_shared<PolicyTable>();
    // Entries are copied by value, so a later write through a PolicyPtr does not change a table
    // that was already published.
    table->Rules = rules_;
    table->Entries.reserve(policy_.size());
    for (const PolicyPtr &entry : policy_)
        table->Entries.push_back(*entry);
    policyTable_.store(std::move(table));
}

std::vector<UserPtr> ProxyLists::Users() const
{
    std::lock_guard lock(mutex_);
    // Returns a copy of the pointer list; the user records themselves are shared with the lists.
    return users_;
}

std::vector<PolicyPtr> ProxyLists::Policy() const
{
    std::lock_guard lock(mutex_);
    return policy_;
}

ListsSnapshot ProxyLists::Snapshot() const
{
    ListsSnapshot snapshot;
    std::vector<UserPtr> users;
    {
        // The accounts as they stand: small, whatever the histories hold.
        std::lock_guard lock(mutex_);
        // users is a private copy, so a user removed after the lock is released stays alive, and
        // index i still lines up with snapshot.Users.
        users = users_;
        snapshot.Users.reserve(users_.size());
        for (const UserPtr &user : users_)
            snapshot.Users.push_back({static_cast<const UserAccount &>(*user), {}, {}});
        snapshot.Policy.reserve(policy_.size());
        for (const PolicyPtr &entry : policy_)
            snapshot.Policy.push_back(*entry);
    }
    // Days and History are copied after mutex_ is released, each under its own lock, so a large
    // history does not hold the list lock.
    for (std::size_t i = 0; i < users.size(); ++i) {
        {
            std::lock_guard lock(users[i]->DaysMutex);
            snapshot.Users[i].Days = users[i]->Days;
        }
        std::lock_guard lock(users[i]->HistoryMutex);
        snapshot.Users[i].History = users[i]->History;
    }
    return snapshot;
}

void ProxyLists::Append(std::vector<UserPtr> users, std::vector<PolicyPtr> policy)
{
    {
        std::lock_guard lock(mutex_);
        AdvanceLocked();
        // Each appended user gets its period start from today before it joins the list, and policy
        // entries are respelled the same way AddPolicy respells them.
        for (const UserPtr &user : users)
            RenewLocked(user);
        users_.insert(users_.end(), users.begin(), users.end());
        for (const PolicyPtr &entry : policy)
            spellEntry(*entry);
        policy_.insert(policy_.end(), policy.begin(), policy.end());
        PublishAddressesLocked();
        PublishPolicyLocked();
        UsageChanged();
    }
    MarkChanged();
}

void ProxyLists::SetCalendar(UsageCalendar calendar)
{
    {
        std::lock_guard lock(mutex_);
        calendar_ = std::move(calendar);
        // Clearing today_ and the day bounds makes AdvanceLocked recompute the day under the new
        // calendar and renew every user against it.
        dayStart_ = nextDayStart_ = 0;
        today_ = QDate();
        AdvanceLocked();
    }
    MarkChanged();
}

UsageCalendar ProxyLists::Calendar() const
{
    std::lock_guard lock(mutex_);
    return calendar_;
}

QDate ProxyLists::Today()
{
    QDate today;
    bool newDay;
    {
        std::lock_guard lock(mutex_);
        newDay = AdvanceLocked();
        today = today_;
    }
    // MarkChanged runs outside mutex_, so the hook never runs under the list lock.
    if (newDay)
        MarkChanged();
    return today;
}

std::vector<UserPtr> ProxyLists::RenewPeriods()
{
    std::vector<UserPtr> renewed;
    bool newDay;
    {
        std::lock_guard lock(mutex_);
        newDay = AdvanceLocked();
        // renewed_ collects the users whose period ended since the last call; std::exchange hands
        // them over and leaves renewed_ empty.
        renewed = std::exchange(renewed_, {});
    }
    if (newDay)
        MarkChanged();
    return renewed;
}

uint64_t ProxyLists::UsageRevision() const
{
    return revision_.load();
}

bool ProxyLists::AdvanceLocked()
{
    const int64_t now = calendar_.Now();
    // While now lies in [dayStart_, nextDayStart_) of a known day, nothing changes. A clock set
    // back before dayStart_ fails this test and recomputes today_.
    if (today_.isValid() && now >= dayStart_ && now < nextDayStart_)
        return false;
    today_ = calendar_.DateAt(now);
    dayStart_ = calendar_.DayStart(today_);
    nextDayStart_ = calendar_.DayStart(today_.addDays(1));
    for (const UserPtr &user : users_)
        RenewLocked(user);
    UsageChanged();
    return true;
}

void ProxyLists::RenewLocked(const UserPtr &user)
{
    if (user->Period.Kind == PeriodKind::None) {
        user->PeriodStart = QDate();
        return;
    }
    // The start of the period that holds today, for the user's period kind and the calendar's
    // first day of the week.
    const QDate start = PeriodStartFor(user->Period, today_, calendar_.FirstDayOfWeek);
    if (user->PeriodStart == start)
        return;
    // The clock was set back (a step across midnight, a correction): the
    // running period goes on and its start stays, so the next midnight does
    // not renew it a second time. Only a clock that went back past the whole
    // period before it (it ran days or months ahead) brings the start back
    // to today's period, still without touching the counter.
    if (user->PeriodStart.isValid() && start < user->PeriodStart &&
        NextPeriodStart(user->Period, start, calendar_.FirstDayOfWeek) >= user->PeriodStart)
        return;
    // Only a period that has ended starts the counter again; a start not
    // known yet (a new period kind) or left behind by such a clock is set
    // without touching it.
    const bool ended = user->PeriodStart.isValid() && user->PeriodStart < start;
    // Example: a monthly user whose PeriodStart is the previous month's start and whose computed
    // start is this month's has ended true, so the counter is reset below. With PeriodStart
    // invalid, only the start is set.
    user->PeriodStart = start;
    if (!ended)
        return;
    // Bytes granted by Reserve and not yet counted stay held: their sessions
    // count them into the new period. Its start is known from now on.
    user->CurrentTraffic = 0;
    std::erase_if(user->Unread,
                  [](const UnreadValue &value) { return value.Tag == "PERIODSTART"; });
    // A user renewed more than once before RenewPeriods is reported only once.
    if (std::find(renewed_.begin(), renewed_.end(), user) == renewed_.end())
        renewed_.push_back(user);
    UsageChanged();
}

void ProxyLists::AddDay(ProxyUser &user, QDate today, TrafficDirection direction, int64_t bytes)
{
    std::lock_guard lock(user.DaysMutex);
    std::vector<DayTraffic> &days = user.Days;
    DayTraffic *day = nullptr;
    // The common case is counting into the latest day; only a new day or a clock set back needs
    // the sorted search below.
    if (!days.empty() && days.back().Date == today) {
        day = &days.back();
    } else {
        // Usually a new last day; a clock set back finds or inserts its day.
        auto at = std::lower_bound(days.begin(), days.end(), today,
                                   [](const DayTraffic &d, QDate date) { return d.Date < date; });
        if (at == days.end() || at->Date != today)
            at = days.insert(at, DayTraffic{today, 0, 0});
        day = &*at;
    }
    // Both directions are recorded per day whatever the user's traffic type; the type only decides
    // what counts toward the limit.
    addSaturating(direction == TrafficDirection::Upload ? day->Upload : day->Download, bytes);
}

UserUsage ProxyLists::UsageLocked(const ProxyUser &user) const
{
    UserUsage usage;
    usage.Name = user.Name;
    usage.IP = user.IP;
    usage.MaxTraffic = user.MaxTraffic;
    usage.TrafficType = user.TrafficType;
    usage.CurrentTraffic = user.CurrentTraffic;
    usage.Period = user.Period;
    usage.PeriodStart = user.PeriodStart;
    // Renews is the start of the next period, or an invalid date while no period start is known.
    usage.Renews = RenewsLocked(user);
    return usage;
}

void ProxyLists::AddDays(UserUsage &usage, const ProxyUser &user)
{
    std::lock_guard lock(user.DaysMutex);
    usage.Days = user.Days;
}

QDate ProxyLists::RenewsLocked(const ProxyUser &user) const
{
    if (!user.PeriodStart.isValid())
        return {};
    return NextPeriodStart(user.Period, user.PeriodStart, calendar_.FirstDayOfWeek);
}

UserUsage ProxyLists::Usage(const UserPtr &user) const
{
    UserUsage usage;
    {
        std::lock_guard lock(mutex_);
        // The account fields are read under mutex_ and the days afterwards under DaysMutex alone,
        // so counting is held up only briefly.
        usage = UsageLocked(*user);
    }
    AddDays(usage, *user);
    return usage;
}

std::vector<UserUsage> ProxyLists::AllUsage() const
{
    std::vector<UserUsage> out;
    std::vector<UserPtr> users;
    {
        std::lock_guard lock(mutex_);
        users = users_;
        out.reserve(users_.size());
        for (const UserPtr &user : users_)
            out.push_back(UsageLocked(*user));
    }
    // Each user's days under that user's lock alone: counting goes on.
    for (std::size_t i = 0; i < users.size(); ++i)
        AddDays(out[i], *users[i]);
    return out;
}

void ProxyLists::DropOldUsage(int keepHistoryDays)
{
    QDate today;
    std::vector<UserPtr> users;
    {
        std::lock_guard lock(mutex_);
        AdvanceLocked();
        today = today_;
        users = users_;
    }
    // Day counts older than KeptTrafficDays back from today are erased: with KeptTrafficDays 3,
    // today and the two days before it stay.
    const QDate oldestDay = today.addDays(1 - KeptTrafficDays);
    std::size_t dropped = 0;
    for (const UserPtr &user : users) {
        {
            std::lock_guard lock(user->DaysMutex);
            dropped +=
                std::erase_if(user->Days, [&](const DayTraffic &d) { return d.Date < oldestDay; });
        }
        // A keepHistoryDays of 0 or less keeps the whole URL history; with 1, every line before
        // today's midnight goes.
        if (keepHistoryDays > 0) {
            std::lock_guard lock(user->HistoryMutex);
            dropped += user->History.DropBefore(
                LocalSecondsAt(today.addDays(1 - keepHistoryDays), QTime(0, 0)));
        }
    }
    // Nothing dropped is no change: a save alone leaves nothing to save.
    if (dropped == 0)
        return;
    UsageChanged();
    MarkChanged();
}

uint64_t ProxyLists::EditRevision() const
{
    return edits_.load();
}

void ProxyLists::AddUser(UserPtr user)
{
    {
        std::lock_guard lock(mutex_);
        AdvanceLocked();
        // A user without a valid start gets today's period start with its counter untouched; a
        // user loaded with a start is renewed like the others.
        RenewLocked(user);
        users_.push_back(std::move(user));
        PublishAddressesLocked();
        UsageChanged();
    }
    MarkChanged();
}

UserPtr ProxyLists::AddUser(const UserFields &fields)
{
    auto user = std::make_shared<ProxyUser>();
    assignFields(*user, fields, {});
    AddUser(user);
    return user;
}

void ProxyLists::RemoveUser(const UserPtr &user)
{
    {
        std::lock_guard lock(mutex_);
        // Only the list forgets the user; sessions that still hold its UserPtr keep the record
        // alive.
        eraseRecord(users_, user);
        PublishAddressesLocked();
        UsageChanged();
    }
    MarkChanged();
}

UserFields ProxyLists::Fields(const UserPtr &user) const
{
    std::lock_guard lock(mutex_);
    // All fields are read under one lock, so they come from a single edit.
    return {user->Name, user->IP, user->MaxTraffic, user->TrafficType, user->Enabled, user->Period};
}

std::vector<UnreadValue> ProxyLists::Unread(const UserPtr &user) const
{
    std::lock_guard lock(mutex_);
    return user->Unread;
}

void ProxyLists::SetFields(const UserPtr &user, const UserFields &fields,
                           const std::vector<UnreadValue> &stillUnread)
{
    {
        std::lock_guard lock(mutex_);
        AdvanceLocked();
        // The order matters: assignFields may clear PeriodStart for a new period kind, and
        // RenewLocked then sets the start of today's period.
        assignFields(*user, fields, stillUnread);
        RenewLocked(user);
        PublishAddressesLocked();
        UsageChanged();
    }
    MarkChanged();
}

bool ProxyLists::ToggleEnabled(const UserPtr &user)
{
    bool enabled;
    {
        std::lock_guard lock(mutex_);
        user->Enabled = !user->Enabled;
        enabled = user->Enabled;
        // Only edits_ moves here; the period and the counter are not touched.
        ++edits_;
    }
    MarkChanged();
    return enabled;
}

void ProxyLists::ResetTraffic(const UserPtr &user)
{
    {
        std::lock_guard lock(mutex_);
        // Bytes already granted by Reserve stay in Reserved; the sessions that hold them return
        // them when they count.
        user->CurrentTraffic = 0;
        // A counter not understood is known again: 0.
        std::erase_if(user->Unread,
                      [](const UnreadValue &value) { return value.Tag == "CURRTRAFF"; });
        UsageChanged();
    }
    MarkChanged();
}

int64_t ProxyLists::Traffic(const UserPtr &user) const
{
    std::lock_guard lock(mutex_);
    return user->CurrentTraffic;
}

UrlHistory ProxyLists::History(const UserPtr &user) const
{
    std::lock_guard lock(user->HistoryMutex);
    return user->History;
}

void ProxyLists::ClearHistory(const UserPtr &user)
{
    {
        // The history has its own lock and is not under mutex_.
        std::lock_guard lock(user->HistoryMutex);
        user->History.clear();
    }
    // edits_ is raised outside mutex_, after the history lock has been released.
    ++edits_;
    MarkChanged();
}

void ProxyLists::AddPolicy(PolicyPtr entry)
{
    {
        std::lock_guard lock(mutex_);
        spellEntry(*entry);
        policy_.push_back(std::move(entry));
        PublishPolicyLocked();
        ++edits_;
    }
    MarkChanged();
}

void ProxyLists::RemovePolicy(const PolicyPtr &entry)
{
    {
        std::lock_guard lock(mutex_);
        eraseRecord(policy_, entry);
        PublishPolicyLocked();
        ++edits_;
    }
    MarkChanged();
}

PolicyEntry ProxyLists::PolicyCopy(const PolicyPtr &entry) const
{
    std::lock_guard lock(mutex_);
    // The copy is taken under mutex_ because SetPolicy writes through the same shared entry under
    // that lock.
    return *entry;
}

void ProxyLists::SetPolicy(const PolicyPtr &entry, const PolicyEntry &value)
{
    {
        // Writes through the shared entry, so each holder of this PolicyPtr sees the new value;
        // the published table gets its own copy just below.
        std::lock_guard lock(mutex_);
        *entry = value;
        spellEntry(*entry);
        PublishPolicyLocked();
        ++edits_;
    }
    MarkChanged();
}

ClientStanding ProxyLists::Standing(std::string_view clientIP)
{
    ClientStanding out;
    // The ranges were parsed when their users changed; no lock to find one.
    const std::shared_ptr<const AddressTable> table = addresses_.load();
    out.ListEmpty = table->ListEmpty;
    if (const std::optional<IpAddress> client = ParseIpAddress(clientIP)) {
        // The most specific range that holds the client; the first of equals.
        int matched = -1;
        for (const auto &[range, user] : table->Ranges) {
            // A longer prefix wins, and the strict comparison keeps the first of equal prefixes.
            // With ranges /16 and /24 both holding the client, the /24 user is chosen. matched
            // starts at -1, so a /0 range can still match.
            if (range.PrefixLength <= matched || !range.Contains(*client))
                continue;
            matched = range.PrefixLength;
            out.User = user;
        }
    }
    bool newDay;
    {
        std::lock_guard lock(mutex_);
        // A user cut off by the limit is admitted again once the period ended.
        newDay = AdvanceLocked();
        // out.User comes from the lock-free lookup, while its current values are read here under
        // mutex_. After AdvanceLocked, a counter reset by a period that ended today reads as 0.
        if (const UserPtr &user = out.User) {
            out.UserName = user->Name;
            out.MaxTraffic = user->MaxTraffic;
            out.CurrentTraffic = user->CurrentTraffic;
            out.Enabled = user->Enabled;
            out.LimitUnread = LimitUnread(user->Unread);
        }
    }
    if (newDay)
        MarkChanged();
    return out;
}

void ProxyLists::SetPolicyRules(PolicyRules rules)
{
    std::lock_guard lock(mutex_);
    rules_ = std::move(rules);
    PublishPolicyLocked();
}

PolicyRules ProxyLists::Rules() const
{
    std::lock_guard lock(mutex_);
    return rules_;
}

PolicyAnswer ProxyLists::MatchPolicy(const PolicySubject &subject) const
{
    PolicyAnswer answer;
    // The policy as it stood when last changed, read without a lock.
    const std::shared_ptr<const PolicyTable> table = policyTable_.load();
    const PolicyRules &rules = table->Rules;
    answer.Mode = rules.Mode;
    if (subject.TunnelPort)
        answer.TunnelAllowed = std::find(rules.TunnelPorts.begin(), rules.TunnelPorts.end(),
                                         *subject.TunnelPort) != rules.TunnelPorts.end();
    // Reading 0 is the URL itself, then the others.
    const std::size_t readings = 1 + std::min<std::size_t>(subject.OtherURLs.size(), 31);
    const uint32_t all = (uint32_t(1) << readings) - 1;
    uint32_t matched = 0;
    for (const PolicyEntry &entry : table->Entries) {
        // Only entries whose action index is DropRequest or Error404 take part; an entry with any
        // other index is skipped.
        if (entry.ActionIndex != DropRequest && entry.ActionIndex != Error404)
            continue;
        for (std::size_t i = 0; i < readings; ++i) {
            const std::string_view url = i == 0 ? subject.URL : subject.OtherURLs[i - 1];
            // A reading that has already matched is not tested again against later entries.
            if ((matched & (uint32_t(1) << i)) == 0 &&
                EntryMatches(entry, url, subject, rules.Mode)) {
                matched |= uint32_t(1) << i;
                // Match takes the action of the first entry in list order that matches any
                // reading.
                if (!answer.Match)
                    answer.Match = PolicyAction(entry.ActionIndex);
            }
        }
        // Once every reading has matched, later entries cannot change the answer, so the scan
        // stops.
        if (matched == all)
            break;
    }
    // True only when each reading matched at least one entry.
    answer.EveryReadingMatches = matched == all;
    return answer;
}

std::vector<UserState> ProxyLists::UserStates() const
{
    std::vector<UserState> out;
    std::lock_guard lock(mutex_);
    out.reserve(users_.size());
    // All values of all users are read under one lock, so each state is consistent with its
    // RenewsLocked date.
    for (const UserPtr &user : users_)
        out.push_back({user,
                       {user->Name, user->IP, user->MaxTraffic, user->TrafficType, user->Enabled,
                        user->Period},
                       user->CurrentTraffic,
                       user->PeriodStart,
                       RenewsLocked(*user),
                       user->Unread});
    return out;
}

std::vector<PolicyState> ProxyLists::PolicyStates() const
{
    std::vector<PolicyState> out;
    std::lock_guard lock(mutex_);
    out.reserve(policy_.size());
    for (const PolicyPtr &entry : policy_)
        out.push_back({entry, *entry});
    return out;
}

void ProxyLists::StartRequest(const RequestPtr &request, std::optional<LocalSeconds> when)
{
    // History is appended only for a request that has a user and a known time.
    if (request->User && when) {
        {
            std::lock_guard lock(request->User->HistoryMutex);
            request->User->History.Append(*when, request->RequestHost, request->RequestURL);
        }
        ++edits_;
    }
    {
        std::lock_guard lock(mutex_);
        // Events queue only while activity is watched, and TakeActivity drains them.
        if (watchingActivity_)
            activity_.push_back({ActivityEvent::Started, request});
    }
    MarkChanged();
}

void ProxyLists::EndRequest(const RequestPtr &request)
{
    {
        std::lock_guard lock(mutex_);
        if (watchingActivity_)
            activity_.push_back({ActivityEvent::Ended, request});
    }
    MarkChanged();
}

Allowance ProxyLists::Reserve(const UserPtr &user, TrafficDirection direction, int64_t wanted)
{
    // Without a user, the whole amount wanted is granted and nothing is held.
    if (!user)
        return {wanted, 0, false};
    Allowance out;
    bool newDay;
    {
        std::lock_guard lock(mutex_);
        // The limit is the one of the period of the moment.
        newDay = AdvanceLocked();
        out = ReserveLocked(*user, direction, wanted);
    }
    if (newDay)
        MarkChanged();
    return out;
}

Allowance ProxyLists::ReserveLocked(ProxyUser &user, TrafficDirection direction, int64_t wanted)
{
    // A user already past the limit is refused outright, before any direction or reservation is
    // looked at.
    if (PastTrafficLimit(user.MaxTraffic, user.CurrentTraffic))
        return {0, 0, true};
    // With no limit (0), or for a direction the traffic type does not count, everything wanted is
    // granted and nothing is reserved.
    if (user.MaxTraffic == 0 || !DirectionCounts(user.TrafficType, direction))
        return {wanted, 0, false};
    // What may still be counted before the counter stands LimitOvershoot past
    // the limit, less what other sessions are taking in right now. Without
    // those, at least LimitOvershoot is left while the counter is not over.
    const __int128 room =
        __int128(user.MaxTraffic) + LimitOvershoot - user.CurrentTraffic - user.Reserved;
    // Example: MaxTraffic 1000, CurrentTraffic 900 and Reserved 50 give a room of LimitOvershoot +
    // 50, so a wanted 10 is granted in full. A negative room grants 0. The grant stays in Reserved
    // until Count hands it back.
    const int64_t grant = room < 0 ? 0 : room > wanted ? wanted : int64_t(room);
    user.Reserved += grant;
    return {grant, grant, false};
}

CountResult ProxyLists::CountTraffic(const UserPtr &user, TrafficDirection direction, int64_t bytes,
                                     int64_t reserved)
{
    CountResult out;
    if (!user)
        return out;
    bool newDay;
    out = Count(*user, direction, bytes, reserved, newDay);
    // A call with no bytes and no new day leaves the changed flag alone, so releasing a
    // reservation does not wake the view.
    if (bytes > 0 || newDay)
        MarkChanged();
    return out;
}

CountResult ProxyLists::CountTraffic(ActiveRequest &request, TrafficDirection direction,
                                     int64_t bytes, int64_t reserved)
{
    if (bytes > 0) {
        std::atomic<int64_t> &relayed =
            direction == TrafficDirection::Upload ? request.Uploaded : request.Downloaded;
        // The per-request relayed totals grow even for a request without a user, and regardless of
        // traffic type.
        relayed.fetch_add(bytes, std::memory_order_relaxed);
    }
    CountResult out;
    bool newDay = false;
    if (request.User)
        out = Count(*request.User, direction, bytes, reserved, newDay);
    if (bytes > 0 || newDay)
        MarkChanged();
    return out;
}

CountResult ProxyLists::Count(ProxyUser &user, TrafficDirection direction, int64_t bytes,
                              int64_t reserved, bool &newDay)
{
    CountResult out;
    QDate today;
    {
        std::lock_guard lock(mutex_);
        // A running session counts into the period of the moment, on the day
        // of the moment: a new day renews every period that ended with it.
        newDay = AdvanceLocked();
        today = today_;
        // Reserved falls by the amount the caller hands back, whether or not any bytes are
        // counted.
        user.Reserved -= reserved;
        if (bytes > 0 && DirectionCounts(user.TrafficType, direction)) {
            addSaturating(user.CurrentTraffic, bytes);
            out.Counted = true;
        }
        // LimitExceeded is computed even when bytes is 0, so a bare release still reports a user
        // past the limit.
        out.LimitExceeded = PastTrafficLimit(user.MaxTraffic, user.CurrentTraffic);
    }
    if (bytes > 0) {
        // The day count is kept under DaysMutex after mutex_ has been released.
        AddDay(user, today, direction, bytes);
        UsageChanged();
    }
    return out;
}

void ProxyLists::AppendHistory(const UserPtr &user, LocalSeconds when, std::string_view host,
                               std::string_view url)
{
    if (!user)
        return;
    {
        std::lock_guard lock(user->HistoryMutex);
        user->History.Append(when, host, url);
    }
    // edits_ is raised for each appended line, so any history change counts as an edit.
    ++edits_;
    MarkChanged();
}

void ProxyLists::WatchActivity(bool on)
{
    std::lock_guard lock(mutex_);
    watchingActivity_ = on;
    // Turning watching off also drops the events that were still queued.
    if (!on)
        activity_.clear();
}

void ProxyLists::MirrorUsers(const std::vector<MirroredUser> &users)
{
    {
        std::lock_guard lock(mutex_);
        std::vector<UserPtr> order;
        order.reserve(users.size());
        for (const MirroredUser &mirrored : users) {
            ProxyUser &user = *mirrored.User;
            // Each account is overwritten in place, so every holder of this UserPtr sees the new
            // values.
            static_cast<UserAccount &>(user) = mirrored.Account;
            if (mirrored.Days) {
                std::lock_guard days(user.DaysMutex);
                if (!mirrored.TailOnly) {
                    user.Days = *mirrored.Days;
                } else {
                    // With TailOnly set, days are merged: a day equal to the current last one
                    // replaces it, a later day is appended, and an earlier day is ignored.
                    for (const DayTraffic &day : *mirrored.Days) {
                        if (!user.Days.empty() && user.Days.back().Date == day.Date)
                            user.Days.back() = day;
                        else if (user.Days.empty() || user.Days.back().Date < day.Date)
                            user.Days.push_back(day);
                    }
                }
            }
            order.push_back(mirrored.User);
        }
        // The list takes the given order, and any user not in `users` drops out of it.
        users_ = std::move(order);
        PublishAddressesLocked();
        UsageChanged();
    }
    MarkChanged();
}

void ProxyLists::MirrorPolicy(const std::vector<MirroredEntry> &entries, PolicyRules rules)
{
    {
        std::lock_guard lock(mutex_);
        std::vector<PolicyPtr> order;
        order.reserve(entries.size());
        for (const MirroredEntry &mirrored : entries) {
            *mirrored.Entry = mirrored.Value;
            order.push_back(mirrored.Entry);
        }
        policy_ = std::move(order);
        rules_ = std::move(rules);
        PublishPolicyLocked();
        ++edits_;
    }
    MarkChanged();
}

std::vector<ActivityEvent> ProxyLists::TakeActivity()
{
    std::vector<ActivityEvent> out;
    std::lock_guard lock(mutex_);
    // The swap hands over the queued events and leaves activity_ empty.
    out.swap(activity_);
    return out;
}

bool ProxyLists::TakeChanged()
{
    // Clears the flag and returns whether it was set; the next MarkChanged then runs the hook
    // again.
    return changed_.exchange(false);
}

void ProxyLists::SetChangeHook(std::function<void()> hook)
{
    std::lock_guard lock(hookMutex_);
    hook_ = std::move(hook);
}

void ProxyLists::MarkChanged()
{
    // Only the first change after a look wakes the view: while a transfer
    // runs, every chunk finds the flag already set.
    if (changed_.load(std::memory_order_relaxed) || changed_.exchange(true))
        return;
    // The hook runs under hookMutex_, so SetChangeHook waits for any call that is in progress.
    std::lock_guard lock(hookMutex_);
    if (hook_)
        hook_();
}

} // namespace zelto::proxy
