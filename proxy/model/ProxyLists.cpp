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
    users_.insert(users_.end(), users.begin(), users.end());
    policy_.insert(policy_.end(), policy.begin(), policy.end());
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
    users_.push_back(std::move(user));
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
}

UserFields ProxyLists::Fields(const UserPtr &user) const
{
    std::lock_guard lock(mutex_);
    return {user->Name, user->IP, user->MaxTraffic, user->TrafficType, user->Enabled};
}

void ProxyLists::SetFields(const UserPtr &user, const UserFields &fields)
{
    std::lock_guard lock(mutex_);
    assignFields(*user, fields);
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
    if (DirectionCounts(user->TrafficType, direction)) {
        // A counter near the top of the range (only from an edited settings
        // file) stays at the top instead of wrapping.
        if (__builtin_add_overflow(user->CurrentTraffic, bytes, &user->CurrentTraffic))
            user->CurrentTraffic = std::numeric_limits<int64_t>::max();
        out.Counted = true;
    }
    out.LimitExceeded = PastTrafficLimit(user->MaxTraffic, user->CurrentTraffic);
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
