#include "proxy/model/ProxyLists.h"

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

template <typename Record>
std::shared_ptr<Record> findRecord(const std::vector<std::shared_ptr<Record>> &records,
                                   const void *key)
{
    for (const auto &record : records)
        if (record.get() == key)
            return record;
    return nullptr;
}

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
    std::lock_guard lock(mutex_);
    advanceLocked();
    for (const UserPtr &user : users)
        renewLocked(user);
    users_.insert(users_.end(), users.begin(), users.end());
    policy_.insert(policy_.end(), policy.begin(), policy.end());
    changed();
}

void ProxyLists::SetCalendar(UsageCalendar calendar)
{
    std::lock_guard lock(mutex_);
    calendar_ = std::move(calendar);
    dayStart_ = nextDayStart_ = 0;
    today_ = QDate();
    advanceLocked();
}

UsageCalendar ProxyLists::Calendar() const
{
    std::lock_guard lock(mutex_);
    return calendar_;
}

QDate ProxyLists::Today()
{
    std::lock_guard lock(mutex_);
    advanceLocked();
    return today_;
}

std::vector<UserPtr> ProxyLists::RenewPeriods()
{
    std::lock_guard lock(mutex_);
    advanceLocked();
    return std::exchange(renewed_, {});
}

void ProxyLists::advanceLocked()
{
    const int64_t now = calendar_.Now();
    if (today_.isValid() && now >= dayStart_ && now < nextDayStart_)
        return;
    today_ = calendar_.DateAt(now);
    dayStart_ = calendar_.DayStart(today_);
    nextDayStart_ = calendar_.DayStart(today_.addDays(1));
    for (const UserPtr &user : users_)
        renewLocked(user);
    changed();
}

void ProxyLists::renewLocked(const UserPtr &user)
{
    if (user->Period.Kind == PeriodKind::None) {
        user->PeriodStart = QDate();
        return;
    }
    const QDate start = PeriodStartFor(user->Period, today_, calendar_.FirstDayOfWeek);
    if (user->PeriodStart == start)
        return;
    // Only a period that has ended starts the counter again; a start not
    // known yet (a new period kind) or still to come (the clock was set back)
    // is set without touching it.
    const bool ended = user->PeriodStart.isValid() && user->PeriodStart < start;
    user->PeriodStart = start;
    if (!ended)
        return;
    user->CurrentTraffic = 0;
    if (std::find(renewed_.begin(), renewed_.end(), user) == renewed_.end())
        renewed_.push_back(user);
    changed();
}

void ProxyLists::addDayLocked(ProxyUser &user, TrafficDirection direction, int64_t bytes)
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

UserUsage ProxyLists::usageLocked(const ProxyUser &user) const
{
    UserUsage usage;
    usage.Name = user.Name;
    usage.IP = user.IP;
    usage.MaxTraffic = user.MaxTraffic;
    usage.TrafficType = user.TrafficType;
    usage.CurrentTraffic = user.CurrentTraffic;
    usage.Period = user.Period;
    usage.PeriodStart = user.PeriodStart;
    if (user.PeriodStart.isValid())
        usage.Renews = NextPeriodStart(user.Period, user.PeriodStart, calendar_.FirstDayOfWeek);
    usage.Days = user.Days;
    return usage;
}

UserUsage ProxyLists::Usage(const UserPtr &user) const
{
    std::lock_guard lock(mutex_);
    return usageLocked(*user);
}

std::vector<UserUsage> ProxyLists::AllUsage() const
{
    std::lock_guard lock(mutex_);
    std::vector<UserUsage> out;
    out.reserve(users_.size());
    for (const UserPtr &user : users_)
        out.push_back(usageLocked(*user));
    return out;
}

void ProxyLists::DropOldUsage(int keepHistoryDays)
{
    // History lines carry their date in the locale's short form.
    const QLocale locale;
    std::lock_guard lock(mutex_);
    advanceLocked();
    const QDate oldestDay = today_.addDays(1 - KeptTrafficDays);
    const QDate oldestLine = keepHistoryDays > 0 ? today_.addDays(1 - keepHistoryDays) : QDate();
    HistoryDateReader dates(locale, today_);
    for (const UserPtr &user : users_) {
        std::erase_if(user->Days, [&](const DayTraffic &d) { return d.Date < oldestDay; });
        if (oldestLine.isValid())
            std::erase_if(user->History, [&](const std::string &line) {
                const QDate date = dates.LineDate(line);
                return date.isValid() && date < oldestLine;
            });
    }
    changed();
}

UserPtr ProxyLists::FindUser(const void *record) const
{
    std::lock_guard lock(mutex_);
    return findRecord(users_, record);
}

PolicyPtr ProxyLists::FindPolicy(const void *record) const
{
    std::lock_guard lock(mutex_);
    return findRecord(policy_, record);
}

void ProxyLists::AddUser(UserPtr user)
{
    std::lock_guard lock(mutex_);
    advanceLocked();
    renewLocked(user);
    users_.push_back(std::move(user));
    changed();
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
    std::lock_guard lock(mutex_);
    eraseRecord(users_, user);
    changed();
}

UserFields ProxyLists::Fields(const UserPtr &user) const
{
    std::lock_guard lock(mutex_);
    return {user->Name, user->IP, user->MaxTraffic, user->TrafficType, user->Enabled, user->Period};
}

void ProxyLists::SetFields(const UserPtr &user, const UserFields &fields)
{
    std::lock_guard lock(mutex_);
    advanceLocked();
    assignFields(*user, fields);
    renewLocked(user);
    changed();
}

bool ProxyLists::ToggleEnabled(const UserPtr &user)
{
    std::lock_guard lock(mutex_);
    user->Enabled = !user->Enabled;
    return user->Enabled;
}

void ProxyLists::ResetTraffic(const UserPtr &user)
{
    std::lock_guard lock(mutex_);
    user->CurrentTraffic = 0;
    changed();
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
    std::lock_guard lock(mutex_);
    user->History.clear();
}

void ProxyLists::AddPolicy(PolicyPtr entry)
{
    std::lock_guard lock(mutex_);
    policy_.push_back(std::move(entry));
}

void ProxyLists::RemovePolicy(const PolicyPtr &entry)
{
    std::lock_guard lock(mutex_);
    eraseRecord(policy_, entry);
}

PolicyEntry ProxyLists::PolicyCopy(const PolicyPtr &entry) const
{
    std::lock_guard lock(mutex_);
    return *entry;
}

void ProxyLists::SetPolicy(const PolicyPtr &entry, const PolicyEntry &value)
{
    std::lock_guard lock(mutex_);
    *entry = value;
}

ClientStanding ProxyLists::Standing(std::string_view clientIP)
{
    ClientStanding out;
    std::lock_guard lock(mutex_);
    // A user cut off by the limit is admitted again once the period ended.
    advanceLocked();
    out.ListEmpty = users_.empty();
    for (const UserPtr &user : users_) {
        if (!user || user->IP != clientIP)
            continue;
        out.User = user;
        out.MaxTraffic = user->MaxTraffic;
        out.CurrentTraffic = user->CurrentTraffic;
        out.Enabled = user->Enabled;
        break;
    }
    return out;
}

std::optional<PolicyAction> ProxyLists::MatchPolicy(std::string_view url) const
{
    std::lock_guard lock(mutex_);
    for (const PolicyPtr &entry : policy_) {
        if (!entry || entry->URL.empty() || url.find(entry->URL) == std::string_view::npos)
            continue;
        if (entry->ActionIndex == DropRequest || entry->ActionIndex == Error404)
            return PolicyAction(entry->ActionIndex);
    }
    return std::nullopt;
}

CountResult ProxyLists::CountTraffic(const UserPtr &user, TrafficDirection direction, int64_t bytes)
{
    CountResult out;
    if (!user)
        return out;
    std::lock_guard lock(mutex_);
    // A running session counts into the period of the moment, on the day of
    // the moment: a new day renews every period that ended with it.
    advanceLocked();
    addDayLocked(*user, direction, bytes);
    if (DirectionCounts(user->TrafficType, direction)) {
        addSaturating(user->CurrentTraffic, bytes);
        out.Counted = true;
    }
    changed();
    out.LimitExceeded = user->MaxTraffic != 0 && user->CurrentTraffic > user->MaxTraffic;
    return out;
}

void ProxyLists::AppendHistory(const UserPtr &user, std::string line)
{
    if (!user)
        return;
    std::lock_guard lock(mutex_);
    user->History.push_back(std::move(line));
}

} // namespace zelto::proxy
