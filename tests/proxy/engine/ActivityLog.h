#pragma once
// Takes the lists' started and ended requests as the window's activity view
// does, and keeps them for tests to look at.

#include "proxy/model/ProxyLists.h"

#include <memory>
#include <mutex>
#include <vector>

namespace enginetest {

class ActivityLog
{
public:
    explicit ActivityLog(std::shared_ptr<zelto::proxy::ProxyLists> lists) : lists_(std::move(lists))
    {
        lists_->WatchActivity(true);
    }

    // Every request recorded so far, in order.
    std::vector<zelto::proxy::RequestPtr> Started()
    {
        return Take(zelto::proxy::ActivityEvent::Started);
    }
    // Every request whose session has ended so far, in order.
    std::vector<zelto::proxy::RequestPtr> Ended()
    {
        return Take(zelto::proxy::ActivityEvent::Ended);
    }

private:
    std::vector<zelto::proxy::RequestPtr> Take(zelto::proxy::ActivityEvent::Kind kind)
    {
        std::lock_guard lock(mutex_);
        for (zelto::proxy::ActivityEvent &event : lists_->TakeActivity())
            (event.What == zelto::proxy::ActivityEvent::Started ? started_ : ended_)
                .push_back(std::move(event.Request));
        return kind == zelto::proxy::ActivityEvent::Started ? started_ : ended_;
    }

    std::shared_ptr<zelto::proxy::ProxyLists> lists_;
    std::mutex mutex_;
    std::vector<zelto::proxy::RequestPtr> started_;
    std::vector<zelto::proxy::RequestPtr> ended_;
};

} // namespace enginetest
