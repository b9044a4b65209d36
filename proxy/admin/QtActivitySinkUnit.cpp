/*
 * Carries a session thread's display steps over to the GUI thread of guiContext and blocks the
 * caller until the step has run there or the sink was shut down. A shared state holds the mutex,
 * the closed flag and the condition variable; Shutdown sets the flag so waiting sessions return
 * and queued steps skip themselves. Errors are posted without waiting.
 */
#include "QtActivitySinkUnit.h"

#include "ProxyViewUnit.h"
#include "TextUnit.h"

#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace zelto::proxy {

TQtActivitySink::TQtActivitySink(QObject *guiContext, QTreeWidget *twActivityStatus,
                                 QTreeWidget *lwUsers, std::shared_ptr<ProxyLists> lists,
                                 std::function<void(const QString &)> showError)
    : guiContext_(guiContext), guiThread_(guiContext->thread()), tree_(twActivityStatus),
      users_(lwUsers), lists_(std::move(lists)), showError_(std::move(showError))
{}

void TQtActivitySink::AddActivityNode(const RequestInfo &request)
{
    // Capturing the request by reference works because RunOnGui does not return before the step
    // has run or been skipped.
    RunOnGui(
        [&] { proxy::AddActivityNode(tree_, *lists_, request, QDateTime::currentDateTime()); });
}

void TQtActivitySink::RemoveActivityNode(const RequestInfo &request)
{
    RunOnGui([&] { proxy::RemoveActivityNode(tree_, request); });
}

void TQtActivitySink::ShowUserTraffic(const RequestInfo &request)
{
    RunOnGui([&] { proxy::ShowUserTraffic(users_, *lists_, request); });
}

void TQtActivitySink::RunOnGui(const std::function<void()> &step)
{
    if (QThread::currentThread() == guiThread_) {
        if (!Closed())
            step();
        return;
    }

    // The step refers to the caller's request, so it may run only while the
    // caller still waits: the closed flag, read under the lock on the GUI
    // thread, tells, since only the GUI thread sets it.
    struct Job
    {
        bool Done = false;
    };
    auto job = std::make_shared<Job>();
    // The lock is taken before posting and released only inside the wait, so the GUI step cannot
    // set Done and notify before this thread waits.
    std::unique_lock lock(state_->Mutex);
    if (state_->Closed)
        return;
    QMetaObject::invokeMethod(
        guiContext_,
        [state = state_, job, &step] {
            {
                std::lock_guard guard(state->Mutex);
                if (state->Closed)
                    return;
            }
            step();
            std::lock_guard guard(state->Mutex);
            job->Done = true;
            state->Done.notify_all();
        },
        Qt::QueuedConnection);
    // Returns once the step finished or Shutdown set the flag; in the second case the queued step
    // later finds the flag and skips itself.
    state_->Done.wait(lock, [&] { return job->Done || state_->Closed; });
}

void TQtActivitySink::PostError(const std::string &message)
{
    std::lock_guard lock(state_->Mutex);
    if (state_->Closed)
        return;
    // Nothing waits here: the message is copied into the lambda as a QString, so it outlives the
    // caller.
    QMetaObject::invokeMethod(
        guiContext_,
        [state = state_, show = showError_, text = ToQString(message)] {
            {
                std::lock_guard guard(state->Mutex);
                if (state->Closed)
                    return;
            }
            show(text);
        },
        Qt::QueuedConnection);
}

void TQtActivitySink::Shutdown()
{
    std::lock_guard lock(state_->Mutex);
    state_->Closed = true;
    state_->Done.notify_all();
}

bool TQtActivitySink::Closed() const
{
    std::lock_guard lock(state_->Mutex);
    return state_->Closed;
}

} // namespace zelto::proxy
