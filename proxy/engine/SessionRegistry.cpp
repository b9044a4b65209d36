#include "proxy/engine/SessionRegistry.h"

#include "proxy/engine/Session.h"

namespace zelto::proxy {

void SessionRegistry::Add(Session *session)
{
    std::lock_guard lock(mutex_);
    sessions_.insert(session);
}

void SessionRegistry::Remove(Session *session)
{
    std::lock_guard lock(mutex_);
    sessions_.erase(session);
    if (sessions_.empty())
        none_.notify_all();
}

void SessionRegistry::CutAll()
{
    // Under the lock: a session leaves only through Remove, so none is
    // destroyed while it is cut.
    std::lock_guard lock(mutex_);
    for (Session *session : sessions_)
        session->Cut();
}

bool SessionRegistry::WaitUntilNone(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    return none_.wait_for(lock, limit, [this] { return sessions_.empty(); });
}

std::size_t SessionRegistry::Count() const
{
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

} // namespace zelto::proxy
