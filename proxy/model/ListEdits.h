#pragma once
// The administrator's changes to the users and the web policy, made where the
// lists live: on the lists themselves for a proxy in this process
// (LocalListEdits), or sent to the service a window is attached to, whose
// lists the window's copy then follows.

#include "proxy/model/ProxyLists.h"

#include <functional>
#include <memory>

namespace zelto::proxy {

class ListEdits
{
public:
    virtual ~ListEdits() = default;

    virtual void AddUser(const UserFields &fields) = 0;
    virtual void SetFields(const UserPtr &user, const UserFields &fields,
                           const std::vector<UnreadValue> &stillUnread) = 0;
    virtual void RemoveUser(const UserPtr &user) = 0;
    virtual void ToggleEnabled(const UserPtr &user) = 0;
    virtual void ResetTraffic(const UserPtr &user) = 0;
    virtual void ClearHistory(const UserPtr &user) = 0;
    virtual void AddPolicy(const PolicyEntry &entry) = 0;
    virtual void SetPolicy(const PolicyPtr &entry, const PolicyEntry &value) = 0;
    virtual void RemovePolicy(const PolicyPtr &entry) = 0;
    // The user's URL history, handed to `done` on the caller's thread: at
    // once here, or when it has come from the service.
    virtual void FetchHistory(const UserPtr &user, std::function<void(UrlHistory)> done) = 0;
};

class LocalListEdits : public ListEdits
{
public:
    explicit LocalListEdits(std::shared_ptr<ProxyLists> lists) : lists_(std::move(lists)) {}

    void AddUser(const UserFields &fields) override { lists_->AddUser(fields); }
    void SetFields(const UserPtr &user, const UserFields &fields,
                   const std::vector<UnreadValue> &stillUnread) override
    {
        lists_->SetFields(user, fields, stillUnread);
    }
    void RemoveUser(const UserPtr &user) override { lists_->RemoveUser(user); }
    void ToggleEnabled(const UserPtr &user) override { lists_->ToggleEnabled(user); }
    void ResetTraffic(const UserPtr &user) override { lists_->ResetTraffic(user); }
    void ClearHistory(const UserPtr &user) override { lists_->ClearHistory(user); }
    void AddPolicy(const PolicyEntry &entry) override
    {
        lists_->AddPolicy(std::make_shared<PolicyEntry>(entry));
    }
    void SetPolicy(const PolicyPtr &entry, const PolicyEntry &value) override
    {
        lists_->SetPolicy(entry, value);
    }
    void RemovePolicy(const PolicyPtr &entry) override { lists_->RemovePolicy(entry); }
    void FetchHistory(const UserPtr &user, std::function<void(UrlHistory)> done) override
    {
        done(lists_->History(user));
    }

private:
    std::shared_ptr<ProxyLists> lists_;
};

} // namespace zelto::proxy
