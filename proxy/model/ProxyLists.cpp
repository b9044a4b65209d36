#include "proxy/model/ProxyLists.h"

#include "common/core/IpAddress.h"
#include "proxy/model/HistoryDates.h"

#include <QLocale>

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
    while (magnitude > 0) {
        digits.insert(digits.begin(), char('0' + magnitude % 10));
        magnitude /= 10;
    }
    static const std::string pattern = "### ### ### ### ###";
    // Fill the fifteen digit places from the right; a place left of the first
    // digit shows nothing, while the group spaces are always kept.
    std::string out;
    std::size_t d = digits.size();
    for (std::size_t i = pattern.size(); i-- > 0;) {
        if (pattern[i] != '#')
            out.insert(out.begin(), pattern[i]);
        else if (d > 0)
            out.insert(out.begin(), digits[--d]);
    }
    // Digits beyond the fifteenth go in front, with no spaces among them.
    std::string result = negative ? "-" : "";
    result += digits.substr(0, d);
    result += out;
    return result;
}

bool DirectionCounts(int32_t trafficType, TrafficDirection direction)
{
    if (trafficType == UploadDownload)
        return true;
    return direction == TrafficDirection::Upload ? trafficType == Upload : trafficType == Download;
}

namespace {

void assignFields(ProxyUser &user, const UserFields &fields)
{
    user.Name = fields.Name;
    user.IP = fields.IP;
    user.MaxTraffic = fields.MaxTraffic;
    user.TrafficType = fields.TrafficType;
    user.Enabled = fields.Enabled;
    UserPeriod period = fields.Period;
    period.MonthDay = period.Kind == PeriodKind::Month ? ClampPeriodDay(period.MonthDay) : 1;
    if (!(user.Period == period)) {
        // A new kind of period begins with the period that holds today; the
        // counter goes on until that one ends.
        user.Period = period;
        user.PeriodStart = QDate();
    }
}

// Counters near the top of the range (only from an edited settings file) stay
// at the top instead of wrapping.
void addSaturating(int64_t &counter, int64_t bytes)
{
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
    std::erase(records, r);
}

} // namespace

std::vector<UserPtr> ProxyLists::Users() const
{
    std::lock_guard lock(mutex_);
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
    std::lock_guard lock(mutex_);
    snapshot.Users.reserve(users_.size());
    for (const UserPtr &user : users_)
        snapshot.Users.push_back(*user);
    snapshot.Policy.reserve(policy_.size());
    for (const PolicyPtr &entry : policy_)
        snapshot.Policy.push_back(*entry);
    return snapshot;
}

void ProxyLists::Append(std::vector<UserPtr> users, std::vector<PolicyPtr> policy)
{
    {
        std::lock_guard lock(mutex_);
        AdvanceLocked();
        for (const UserPtr &user : users)
            RenewLocked(user);
        users_.insert(users_.end(), users.begin(), users.end());
        for (const PolicyPtr &entry : policy)
            spellEntry(*entry);
        policy_.insert(policy_.end(), policy.begin(), policy.end());
        UsageChanged();
    }
    MarkChanged();
}

void ProxyLists::SetCalendar(UsageCalendar calendar)
{
    {
        std::lock_guard lock(mutex_);
        calendar_ = std::move(calendar);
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
        renewed = std::exchange(renewed_, {});
    }
    if (newDay)
        MarkChanged();
    return renewed;
}

uint64_t ProxyLists::UsageRevision() const
{
    std::lock_guard lock(mutex_);
    return revision_;
}

bool ProxyLists::AdvanceLocked()
{
    const int64_t now = calendar_.Now();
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
    user->PeriodStart = start;
    if (!ended)
        return;
    // Bytes granted by Reserve and not yet counted stay held: their sessions
    // count them into the new period.
    user->CurrentTraffic = 0;
    if (std::find(renewed_.begin(), renewed_.end(), user) == renewed_.end())
        renewed_.push_back(user);
    UsageChanged();
}

void ProxyLists::AddDayLocked(ProxyUser &user, TrafficDirection direction, int64_t bytes)
{
    std::vector<DayTraffic> &days = user.Days;
    DayTraffic *day = nullptr;
    if (!days.empty() && days.back().Date == today_) {
        day = &days.back();
    } else {
        // Usually a new last day; a clock set back finds or inserts its day.
        auto at = std::lower_bound(days.begin(), days.end(), today_,
                                   [](const DayTraffic &d, QDate date) { return d.Date < date; });
        if (at == days.end() || at->Date != today_)
            at = days.insert(at, DayTraffic{today_, 0, 0});
        day = &*at;
    }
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
    usage.Renews = RenewsLocked(user);
    usage.Days = user.Days;
    return usage;
}

QDate ProxyLists::RenewsLocked(const ProxyUser &user) const
{
    if (!user.PeriodStart.isValid())
        return {};
    return NextPeriodStart(user.Period, user.PeriodStart, calendar_.FirstDayOfWeek);
}

UserUsage ProxyLists::Usage(const UserPtr &user) const
{
    std::lock_guard lock(mutex_);
    return UsageLocked(*user);
}

std::vector<UserUsage> ProxyLists::AllUsage() const
{
    std::lock_guard lock(mutex_);
    std::vector<UserUsage> out;
    out.reserve(users_.size());
    for (const UserPtr &user : users_)
        out.push_back(UsageLocked(*user));
    return out;
}

void ProxyLists::DropOldUsage(int keepHistoryDays)
{
    // History lines carry their date in the locale's short form.
    const QLocale locale;
    {
        std::lock_guard lock(mutex_);
        AdvanceLocked();
        const QDate oldestDay = today_.addDays(1 - KeptTrafficDays);
        const QDate oldestLine =
            keepHistoryDays > 0 ? today_.addDays(1 - keepHistoryDays) : QDate();
        HistoryDateReader dates(locale, today_);
        std::size_t dropped = 0;
        for (const UserPtr &user : users_) {
            dropped +=
                std::erase_if(user->Days, [&](const DayTraffic &d) { return d.Date < oldestDay; });
            if (oldestLine.isValid())
                dropped += std::erase_if(user->History, [&](const std::string &line) {
                    const QDate date = dates.LineDate(line);
                    return date.isValid() && date < oldestLine;
                });
        }
        // Nothing dropped is no change: a save alone leaves nothing to save.
        if (dropped == 0)
            return;
        UsageChanged();
    }
    MarkChanged();
}

uint64_t ProxyLists::EditRevision() const
{
    std::lock_guard lock(mutex_);
    return edits_;
}

void ProxyLists::AddUser(UserPtr user)
{
    {
        std::lock_guard lock(mutex_);
        AdvanceLocked();
        RenewLocked(user);
        users_.push_back(std::move(user));
        UsageChanged();
    }
    MarkChanged();
}

UserPtr ProxyLists::AddUser(const UserFields &fields)
{
    auto user = std::make_shared<ProxyUser>();
    assignFields(*user, fields);
    AddUser(user);
    return user;
}

void ProxyLists::RemoveUser(const UserPtr &user)
{
    {
        std::lock_guard lock(mutex_);
        eraseRecord(users_, user);
        UsageChanged();
    }
    MarkChanged();
}

UserFields ProxyLists::Fields(const UserPtr &user) const
{
    std::lock_guard lock(mutex_);
    return {user->Name, user->IP, user->MaxTraffic, user->TrafficType, user->Enabled, user->Period};
}

void ProxyLists::SetFields(const UserPtr &user, const UserFields &fields)
{
    {
        std::lock_guard lock(mutex_);
        AdvanceLocked();
        assignFields(*user, fields);
        RenewLocked(user);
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
        ++edits_;
    }
    MarkChanged();
    return enabled;
}

void ProxyLists::ResetTraffic(const UserPtr &user)
{
    {
        std::lock_guard lock(mutex_);
        user->CurrentTraffic = 0;
        UsageChanged();
    }
    MarkChanged();
}

int64_t ProxyLists::Traffic(const UserPtr &user) const
{
    std::lock_guard lock(mutex_);
    return user->CurrentTraffic;
}

std::vector<std::string> ProxyLists::History(const UserPtr &user) const
{
    std::lock_guard lock(mutex_);
    return user->History;
}

HistoryLines ProxyLists::HistoryText(const UserPtr &user) const
{
    HistoryLines lines;
    std::lock_guard lock(mutex_);
    std::size_t bytes = 0;
    for (const std::string &line : user->History)
        bytes += line.size();
    lines.Reserve(user->History.size(), bytes);
    for (const std::string &line : user->History)
        lines.Append(line);
    return lines;
}

void ProxyLists::ClearHistory(const UserPtr &user)
{
    {
        std::lock_guard lock(mutex_);
        user->History.clear();
        ++edits_;
    }
    MarkChanged();
}

void ProxyLists::AddPolicy(PolicyPtr entry)
{
    {
        std::lock_guard lock(mutex_);
        spellEntry(*entry);
        policy_.push_back(std::move(entry));
        ++edits_;
    }
    MarkChanged();
}

void ProxyLists::RemovePolicy(const PolicyPtr &entry)
{
    {
        std::lock_guard lock(mutex_);
        eraseRecord(policy_, entry);
        ++edits_;
    }
    MarkChanged();
}

PolicyEntry ProxyLists::PolicyCopy(const PolicyPtr &entry) const
{
    std::lock_guard lock(mutex_);
    return *entry;
}

void ProxyLists::SetPolicy(const PolicyPtr &entry, const PolicyEntry &value)
{
    {
        std::lock_guard lock(mutex_);
        *entry = value;
        spellEntry(*entry);
        ++edits_;
    }
    MarkChanged();
}

ClientStanding ProxyLists::Standing(std::string_view clientIP)
{
    ClientStanding out;
    bool newDay;
    {
        std::lock_guard lock(mutex_);
        // A user cut off by the limit is admitted again once the period ended.
        newDay = AdvanceLocked();
        out.ListEmpty = users_.empty();
        const std::optional<IpAddress> client = ParseIpAddress(clientIP);
        // The most specific range that holds the client; the first of equals.
        int matched = -1;
        for (const UserPtr &user : users_) {
            if (!user || !client)
                continue;
            const AddressRangeParse range = ParseAddressRange(user->IP);
            if (!range.Range || range.Range->PrefixLength <= matched ||
                !range.Range->Contains(*client))
                continue;
            matched = range.Range->PrefixLength;
            out.User = user;
            out.UserName = user->Name;
            out.MaxTraffic = user->MaxTraffic;
            out.CurrentTraffic = user->CurrentTraffic;
            out.Enabled = user->Enabled;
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
}

PolicyRules ProxyLists::Rules() const
{
    std::lock_guard lock(mutex_);
    return rules_;
}

PolicyAnswer ProxyLists::MatchPolicy(const PolicySubject &subject) const
{
    PolicyAnswer answer;
    std::lock_guard lock(mutex_);
    answer.Mode = rules_.Mode;
    if (subject.TunnelPort)
        answer.TunnelAllowed = std::find(rules_.TunnelPorts.begin(), rules_.TunnelPorts.end(),
                                         *subject.TunnelPort) != rules_.TunnelPorts.end();
    // Reading 0 is the URL itself, then the others.
    const std::size_t readings = 1 + std::min<std::size_t>(subject.OtherURLs.size(), 31);
    const uint32_t all = (uint32_t(1) << readings) - 1;
    uint32_t matched = 0;
    for (const PolicyPtr &entry : policy_) {
        if (!entry || (entry->ActionIndex != DropRequest && entry->ActionIndex != Error404))
            continue;
        for (std::size_t i = 0; i < readings; ++i) {
            const std::string_view url = i == 0 ? subject.URL : subject.OtherURLs[i - 1];
            if ((matched & (uint32_t(1) << i)) == 0 &&
                EntryMatches(*entry, url, subject, rules_.Mode)) {
                matched |= uint32_t(1) << i;
                if (!answer.Match)
                    answer.Match = PolicyAction(entry->ActionIndex);
            }
        }
        if (matched == all)
            break;
    }
    answer.EveryReadingMatches = matched == all;
    return answer;
}

std::vector<UserState> ProxyLists::UserStates() const
{
    std::vector<UserState> out;
    std::lock_guard lock(mutex_);
    out.reserve(users_.size());
    for (const UserPtr &user : users_)
        out.push_back({user,
                       {user->Name, user->IP, user->MaxTraffic, user->TrafficType, user->Enabled,
                        user->Period},
                       user->CurrentTraffic,
                       user->PeriodStart,
                       RenewsLocked(*user)});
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

void ProxyLists::StartRequest(const RequestPtr &request, std::string historyLine)
{
    {
        std::lock_guard lock(mutex_);
        if (request->User && !historyLine.empty()) {
            request->User->History.push_back(std::move(historyLine));
            ++edits_;
        }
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
    if (PastTrafficLimit(user.MaxTraffic, user.CurrentTraffic))
        return {0, 0, true};
    if (user.MaxTraffic == 0 || !DirectionCounts(user.TrafficType, direction))
        return {wanted, 0, false};
    // What may still be counted before the counter stands LimitOvershoot past
    // the limit, less what other sessions are taking in right now. Without
    // those, at least LimitOvershoot is left while the counter is not over.
    const __int128 room =
        __int128(user.MaxTraffic) + LimitOvershoot - user.CurrentTraffic - user.Reserved;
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
    {
        std::lock_guard lock(mutex_);
        out = CountLocked(*user, direction, bytes, reserved, newDay);
    }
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
        relayed.fetch_add(bytes, std::memory_order_relaxed);
    }
    CountResult out;
    bool newDay = false;
    if (request.User) {
        std::lock_guard lock(mutex_);
        out = CountLocked(*request.User, direction, bytes, reserved, newDay);
    }
    if (bytes > 0 || newDay)
        MarkChanged();
    return out;
}

CountResult ProxyLists::CountLocked(ProxyUser &user, TrafficDirection direction, int64_t bytes,
                                    int64_t reserved, bool &newDay)
{
    // A running session counts into the period of the moment, on the day of
    // the moment: a new day renews every period that ended with it.
    newDay = AdvanceLocked();
    CountResult out;
    user.Reserved -= reserved;
    if (bytes > 0) {
        AddDayLocked(user, direction, bytes);
        if (DirectionCounts(user.TrafficType, direction)) {
            addSaturating(user.CurrentTraffic, bytes);
            out.Counted = true;
        }
        UsageChanged();
    }
    out.LimitExceeded = PastTrafficLimit(user.MaxTraffic, user.CurrentTraffic);
    return out;
}

void ProxyLists::AppendHistory(const UserPtr &user, std::string line)
{
    if (!user)
        return;
    {
        std::lock_guard lock(mutex_);
        user->History.push_back(std::move(line));
        ++edits_;
    }
    MarkChanged();
}

void ProxyLists::WatchActivity(bool on)
{
    std::lock_guard lock(mutex_);
    watchingActivity_ = on;
    if (!on)
        activity_.clear();
}

std::vector<ActivityEvent> ProxyLists::TakeActivity()
{
    std::vector<ActivityEvent> out;
    std::lock_guard lock(mutex_);
    out.swap(activity_);
    return out;
}

bool ProxyLists::TakeChanged()
{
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
    std::lock_guard lock(hookMutex_);
    if (hook_)
        hook_();
}

} // namespace zelto::proxy
