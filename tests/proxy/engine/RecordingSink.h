#pragma once
// An activity sink without a window: records every step, and records the
// request in the model with the program's own rule.

#include "proxy/engine/ActivitySink.h"
#include "proxy/engine/ActivityText.h"

#include <QDateTime>

#include <unistd.h>

#include <mutex>
#include <vector>

namespace enginetest {

class RecordingSink : public zelto::proxy::ActivitySink
{
public:
    explicit RecordingSink(std::shared_ptr<zelto::proxy::ProxyLists> lists)
        : lists_(std::move(lists))
    {}

    void AddActivityNode(const zelto::proxy::RequestInfo &request) override
    {
        {
            std::lock_guard lock(mutex_);
            added_.push_back(request);
            addedOn_.push_back(::gettid());
        }
        zelto::proxy::RecordRequest(*lists_, request, QDateTime::currentDateTime());
    }
    void RemoveActivityNode(const zelto::proxy::RequestInfo &request) override
    {
        std::lock_guard lock(mutex_);
        removed_.push_back(request);
    }
    void ShowUserTraffic(const zelto::proxy::RequestInfo &request) override
    {
        std::lock_guard lock(mutex_);
        shown_.push_back(request);
    }

    std::vector<zelto::proxy::RequestInfo> Added() const
    {
        std::lock_guard lock(mutex_);
        return added_;
    }
    // The threads (kernel ids, which are not reused soon) the sessions
    // recorded their requests on.
    std::vector<pid_t> AddedOn() const
    {
        std::lock_guard lock(mutex_);
        return addedOn_;
    }
    std::vector<zelto::proxy::RequestInfo> Removed() const
    {
        std::lock_guard lock(mutex_);
        return removed_;
    }
    std::size_t ShownCount() const
    {
        std::lock_guard lock(mutex_);
        return shown_.size();
    }

private:
    std::shared_ptr<zelto::proxy::ProxyLists> lists_;
    mutable std::mutex mutex_;
    std::vector<zelto::proxy::RequestInfo> added_;
    std::vector<pid_t> addedOn_;
    std::vector<zelto::proxy::RequestInfo> removed_;
    std::vector<zelto::proxy::RequestInfo> shown_;
};

} // namespace enginetest
