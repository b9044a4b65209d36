#pragma once
// Runs steps from any thread on the GUI thread while the caller waits.
//
// A counted download hands one step per kilobyte to the GUI thread and waits
// for each, so the cost of a hand-over decides its speed. Putting a thread to
// sleep and waking it again is what costs (tens of microseconds on a virtual
// machine), so the two sides stay awake for a short while before they sleep:
// - the GUI thread, after running a batch, watches the queue for up to
//   GuiSpin before it goes back to its event loop, since a session's next
//   step usually follows within microseconds. It never stays longer than
//   GuiSlice at a time, so input and painting are not held up;
// - a caller of RunWatching (one at a time) watches for the end of its step
//   for up to CallerSpin before it sleeps, since a step takes microseconds.
// An idle program never spins: nothing is queued, nobody watches.

#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

class QThread;

namespace zelto::proxy {

class GuiHandOver
{
public:
    static constexpr std::chrono::microseconds CallerSpin{50};
    static constexpr std::chrono::microseconds GuiSpin{100};
    static constexpr std::chrono::milliseconds GuiSlice{5};

    // guiContext lives on the GUI thread; steps run in its thread.
    explicit GuiHandOver(QObject *guiContext);
    ~GuiHandOver();
    GuiHandOver(const GuiHandOver &) = delete;
    GuiHandOver &operator=(const GuiHandOver &) = delete;

    // Runs step on the GUI thread and returns when it has run: true, or
    // false when the hand-over is closed (the step is then dropped, also while
    // queued). On the GUI thread itself the step runs directly.
    template <typename Step> bool Run(Step &&step)
    {
        return RunStep(&Invoke<std::remove_cvref_t<Step>>, &step, false);
    }
    // The same for a caller that hands steps over in quick succession (one
    // per relayed kilobyte): it watches for the end of its step instead of
    // going to sleep at once.
    template <typename Step> bool RunWatching(Step &&step)
    {
        return RunStep(&Invoke<std::remove_cvref_t<Step>>, &step, true);
    }

    // Queues step for the GUI thread without waiting; it is dropped when the
    // hand-over is closed before it runs.
    void Post(std::function<void()> step);

    // GUI thread. Drops queued steps and wakes their callers; later calls
    // return false at once. Idempotent.
    void Close();
    bool Closed() const;

private:
    using StepFunction = void (*)(const void *);
    template <typename Step> static void Invoke(const void *step)
    {
        (*static_cast<const Step *>(step))();
    }

    struct Job
    {
        StepFunction Function;
        const void *Step;
        std::atomic<int> Done{0};
    };
    using JobPtr = std::shared_ptr<Job>;

    // Shared with posted drain calls, which may run after the owner is gone.
    struct Queue : std::enable_shared_from_this<Queue>
    {
        mutable std::mutex Mutex;
        std::vector<JobPtr> Jobs;
        std::atomic<std::size_t> Pending{0}; // Jobs.size(), read without the lock
        std::atomic<int> Spinners{0};        // callers watching their job
        bool DrainScheduled = false;
        bool Closed = false;
        QObject *Context = nullptr; // outlives every call made before Close()

        void Schedule(); // with Mutex held
        void Drain();
    };

    bool RunStep(StepFunction function, const void *step, bool watch);
    static void Finish(Job &job);

    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
    QThread *guiThread_;
};

} // namespace zelto::proxy
