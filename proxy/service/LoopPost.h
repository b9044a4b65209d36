#pragma once
// Carries calls from any thread to a receiver's event loop without waiting
// for them, such as the listener's set-up errors. Close() on the receiver's
// thread, before the receiver goes, turns later posts into nothing; a post
// already on its way is dropped with the receiver.

#include <QObject>

#include <functional>
#include <mutex>

namespace zelto::proxy {

class LoopPost
{
public:
    explicit LoopPost(QObject *receiver) : receiver_(receiver) {}

    // Any thread; `call` runs on the receiver's thread.
    void Post(std::function<void()> call)
    {
        std::lock_guard lock(mutex_);
        if (receiver_)
            QMetaObject::invokeMethod(receiver_, std::move(call), Qt::QueuedConnection);
    }

    void Close()
    {
        std::lock_guard lock(mutex_);
        receiver_ = nullptr;
    }

private:
    std::mutex mutex_;
    QObject *receiver_;
};

} // namespace zelto::proxy
