#include "proxy/model/ProxyLists.h"

#include <algorithm>
#include <limits>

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
        users_.insert(users_.end(), users.begin(), users.end());
        policy_.insert(policy_.end(), policy.begin(), policy.end());
    }
    MarkChanged();
}

void ProxyLists::AddUser(UserPtr user)
{
    {
        std::lock_guard lock(mutex_);
        users_.push_back(std::move(user));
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
    }
    MarkChanged();
}

UserFields ProxyLists::Fields(const UserPtr &user) const
{
    std::lock_guard lock(mutex_);
    return {user->Name, user->IP, user->MaxTraffic, user->TrafficType, user->Enabled};
}

void ProxyLists::SetFields(const UserPtr &user, const UserFields &fields)
{
    {
        std::lock_guard lock(mutex_);
        assignFields(*user, fields);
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
    }
    MarkChanged();
    return enabled;
}

void ProxyLists::ResetTraffic(const UserPtr &user)
{
    {
        std::lock_guard lock(mutex_);
        user->CurrentTraffic = 0;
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

void ProxyLists::ClearHistory(const UserPtr &user)
{
    {
        std::lock_guard lock(mutex_);
        user->History.clear();
    }
    MarkChanged();
}

void ProxyLists::AddPolicy(PolicyPtr entry)
{
    {
        std::lock_guard lock(mutex_);
        policy_.push_back(std::move(entry));
    }
    MarkChanged();
}

void ProxyLists::RemovePolicy(const PolicyPtr &entry)
{
    {
        std::lock_guard lock(mutex_);
        eraseRecord(policy_, entry);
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
    }
    MarkChanged();
}

ClientStanding ProxyLists::Standing(std::string_view clientIP) const
{
    ClientStanding out;
    std::lock_guard lock(mutex_);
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
            if ((matched & (uint32_t(1) << i)) == 0 && EntryMatches(*entry, url, subject.Host)) {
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
                       {user->Name, user->IP, user->MaxTraffic, user->TrafficType, user->Enabled},
                       user->CurrentTraffic});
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
        if (request->User && !historyLine.empty())
            request->User->History.push_back(std::move(historyLine));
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
    std::lock_guard lock(mutex_);
    if (PastTrafficLimit(user->MaxTraffic, user->CurrentTraffic))
        return {0, 0, true};
    if (user->MaxTraffic == 0 || !DirectionCounts(user->TrafficType, direction))
        return {wanted, 0, false};
    // What may still be counted before the counter stands LimitOvershoot past
    // the limit, less what other sessions are taking in right now. Without
    // those, at least LimitOvershoot is left while the counter is not over.
    const __int128 room =
        __int128(user->MaxTraffic) + LimitOvershoot - user->CurrentTraffic - user->Reserved;
    const int64_t grant = room < 0 ? 0 : room > wanted ? wanted : int64_t(room);
    user->Reserved += grant;
    return {grant, grant, false};
}

CountResult ProxyLists::CountTraffic(const UserPtr &user, TrafficDirection direction, int64_t bytes,
                                     int64_t reserved)
{
    CountResult out;
    if (!user)
        return out;
    {
        std::lock_guard lock(mutex_);
        out = CountLocked(*user, direction, bytes, reserved);
    }
    if (out.Counted)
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
    if (request.User) {
        std::lock_guard lock(mutex_);
        out = CountLocked(*request.User, direction, bytes, reserved);
    }
    if (bytes > 0)
        MarkChanged();
    return out;
}

CountResult ProxyLists::CountLocked(ProxyUser &user, TrafficDirection direction, int64_t bytes,
                                    int64_t reserved)
{
    CountResult out;
    user.Reserved -= reserved;
    if (bytes > 0 && DirectionCounts(user.TrafficType, direction)) {
        // A counter near the top of the range (only from an edited settings
        // file) stays at the top instead of wrapping.
        if (__builtin_add_overflow(user.CurrentTraffic, bytes, &user.CurrentTraffic))
            user.CurrentTraffic = std::numeric_limits<int64_t>::max();
        out.Counted = true;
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
