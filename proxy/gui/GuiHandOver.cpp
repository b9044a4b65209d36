#include "proxy/gui/GuiHandOver.h"

#include <QMetaObject>
#include <QThread>

#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace zelto::proxy {

namespace {

using Clock = std::chrono::steady_clock;

// Tells the core that this is a busy-wait, so the other hardware thread
// and the power budget are not wasted on it.
inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// Calls ready() until it is true or the time is up; true when it became true.
template <typename Ready> bool SpinUntil(Ready ready, Clock::duration limit)
{
    const Clock::time_point end = Clock::now() + limit;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready())
                return true;
            CpuRelax();
        }
        if (Clock::now() >= end)
            return ready();
    }
}

} // namespace

GuiHandOver::GuiHandOver(QObject *guiContext) : guiThread_(guiContext->thread())
{
    queue_->Context = guiContext;
}

GuiHandOver::~GuiHandOver() = default;

bool GuiHandOver::RunStep(StepFunction function, const void *step, bool watch)
{
    if (QThread::currentThread() == guiThread_) {
        if (Closed())
            return false;
        function(step);
        return true;
    }

    // The step refers to the caller's data, so it may run only while the
    // caller waits: a closed queue drops it before the caller is released.
    auto job = std::make_shared<Job>();
    job->Function = function;
    job->Step = step;
    {
        std::lock_guard lock(queue_->Mutex);
        if (queue_->Closed)
            return false;
        queue_->Jobs.push_back(job);
        queue_->Pending.store(queue_->Jobs.size(), std::memory_order_release);
        queue_->Schedule();
    }
    const auto done = [&] { return job->Done.load(std::memory_order_acquire) != 0; };
    // One caller at a time watches; with many waiting, the others would
    // only take the processor from the GUI thread and from each other.
    bool spun = false;
    int idle = 0;
    if (watch && queue_->Spinners.compare_exchange_strong(idle, 1, std::memory_order_acq_rel)) {
        spun = SpinUntil(done, CallerSpin);
        queue_->Spinners.store(0, std::memory_order_release);
    }
    if (!spun) {
        while (!done())
            job->Done.wait(0, std::memory_order_acquire);
    }
    return job->Done.load(std::memory_order_acquire) == 1;
}

void GuiHandOver::Finish(Job &job)
{
    // The caller holds its own reference, and so does the batch, so the job
    // outlives this notification.
    job.Done.store(1, std::memory_order_release);
    job.Done.notify_one();
}

void GuiHandOver::Queue::Schedule()
{
    if (DrainScheduled)
        return;
    DrainScheduled = true;
    QMetaObject::invokeMethod(
        Context, [self = shared_from_this()] { self->Drain(); }, Qt::QueuedConnection);
}

void GuiHandOver::Queue::Drain()
{
    const Clock::time_point sliceEnd = Clock::now() + GuiSlice;
    std::vector<JobPtr> batch;
    for (;;) {
        {
            std::lock_guard lock(Mutex);
            if (Closed) {
                DrainScheduled = false;
                return;
            }
            batch.swap(Jobs);
            Pending.store(0, std::memory_order_release);
        }
        for (const JobPtr &job : batch) {
            job->Function(job->Step);
            Finish(*job);
        }
        batch.clear();

        if (Clock::now() >= sliceEnd) {
            // Still busy: the rest waits for the next turn of the event loop,
            // so input and painting get their share.
            std::lock_guard lock(Mutex);
            DrainScheduled = false;
            if (!Jobs.empty())
                Schedule();
            return;
        }
        if (SpinUntil([this] { return Pending.load(std::memory_order_acquire) != 0; }, GuiSpin))
            continue;
        // A step queued after this check schedules a new drain itself.
        std::lock_guard lock(Mutex);
        if (Jobs.empty()) {
            DrainScheduled = false;
            return;
        }
    }
}

void GuiHandOver::Post(std::function<void()> step)
{
    std::lock_guard lock(queue_->Mutex);
    if (queue_->Closed)
        return;
    QMetaObject::invokeMethod(
        queue_->Context,
        [queue = queue_, step = std::move(step)] {
            {
                std::lock_guard lock(queue->Mutex);
                if (queue->Closed)
                    return;
            }
            step();
        },
        Qt::QueuedConnection);
}

void GuiHandOver::Close()
{
    std::lock_guard lock(queue_->Mutex);
    queue_->Closed = true;
    for (const JobPtr &job : queue_->Jobs) {
        job->Done.store(2, std::memory_order_release);
        job->Done.notify_one();
    }
    queue_->Jobs.clear();
    queue_->Pending.store(0, std::memory_order_release);
}

bool GuiHandOver::Closed() const
{
    std::lock_guard lock(queue_->Mutex);
    return queue_->Closed;
}

} // namespace zelto::proxy
