#pragma once
// The sessions one proxy runs, so that its stop can cut them and wait until
// every one has ended: the program then ends with nothing running under it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <unordered_set>

namespace zelto::proxy {

class Session;

class SessionRegistry
{
public:
    SessionRegistry() = default;
    SessionRegistry(const SessionRegistry &) = delete;
    SessionRegistry &operator=(const SessionRegistry &) = delete;

    // Called by a session as it is made and as it is destroyed.
    void Add(Session *session);
    void Remove(Session *session);
    // Ends every running session's browser connection: a session blocked in
    // a wait wakes, sees the close and ends as it does when a browser leaves.
    void CutAll();
    // True once no session runs, false when `limit` passed first.
    bool WaitUntilNone(std::chrono::milliseconds limit);
    std::size_t Count() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable none_;
    std::unordered_set<Session *> sessions_;
};

} // namespace zelto::proxy
