#include "proxy/views/ChangePacer.h"

namespace zelto::proxy {

ChangePacer::ChangePacer(std::shared_ptr<ProxyLists> lists, std::chrono::milliseconds interval,
                         QObject *parent)
    : QObject(parent), lists_(std::move(lists))
{
    timer_.setInterval(interval);
    connect(&timer_, &QTimer::timeout, this, &ChangePacer::Tick);
    // Called on a session's thread; a queued call never waits for this one.
    lists_->SetChangeHook(
        [this] { QMetaObject::invokeMethod(this, &ChangePacer::Wake, Qt::QueuedConnection); });
    // Whatever is in the lists already.
    QMetaObject::invokeMethod(this, &ChangePacer::Wake, Qt::QueuedConnection);
}

ChangePacer::~ChangePacer()
{
    // Sessions may outlive the views: after this no hook call refers to us.
    lists_->SetChangeHook({});
}

void ChangePacer::Wake()
{
    if (!timer_.isActive())
        Tick();
}

void ChangePacer::Tick()
{
    // The flag is taken before the views read, so a change made while they
    // read is seen at the next tick.
    quietTicks_ = lists_->TakeChanged() ? 0 : quietTicks_ + 1;
    emit Refresh();
    if (quietTicks_ * timer_.interval() >= QuietSpell.count()) {
        timer_.stop();
        quietTicks_ = 0;
    } else if (!timer_.isActive()) {
        timer_.start();
    }
}

} // namespace zelto::proxy
