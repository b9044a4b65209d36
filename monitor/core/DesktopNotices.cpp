/*
 * Passes each attempt to NoticeThrottle and sends at once whatever it lets through. One
 * single-shot timer stays armed for the summary of what it held back. SendSummary re-arms after
 * each summary, so held attempts are told in turns until the throttle has no due time. Send opens
 * the session bus at the first notice unless UseBus gave one.
 */
#include "monitor/core/DesktopNotices.h"

#include "common/core/MakerInfo.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>

namespace zelto::monitor {

DesktopNotices::DesktopNotices(NoticeThrottle throttle, QObject *parent)
    : QObject(parent), throttle_(std::move(throttle))
{
    summaryTimer_.setSingleShot(true);
    connect(&summaryTimer_, &QTimer::timeout, this, &DesktopNotices::SendSummary);
}

void DesktopNotices::SetEnabled(bool enabled)
{
    enabled_ = enabled;
    if (!enabled) {
        // What waited for a summary is not told later.
        summaryTimer_.stop();
        throttle_.DropWaiting();
    }
}

void DesktopNotices::Announce(const Attempt &attempt)
{
    if (!enabled_)
        return;
    // No notice now means the attempt was held for a summary.
    if (const std::optional<Notice> notice = throttle_.Take(attempt, Clock::now()))
        Send(*notice);
    else
        ArmSummary();
}

void DesktopNotices::ArmSummary()
{
    // A running timer is not restarted, which would move its due time later.
    if (summaryTimer_.isActive())
        return;
    const std::optional<Clock::time_point> due = throttle_.SummaryDue();
    if (!due)
        return;
    // ceil, so the timer never fires before the due time: 2.3 ms waits 3 ms, and a due time
    // already past waits 0.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
    summaryTimer_.start(int(std::max<int64_t>(0, wait.count())));
}

void DesktopNotices::SendSummary()
{
    if (const std::optional<Notice> summary = throttle_.TakeSummary(Clock::now()))
        Send(*summary);
    ArmSummary();
}

void DesktopNotices::Send(const Notice &notice)
{
    if (!bus_)
        bus_ = QDBusConnection::sessionBus();
    if (!bus_->isConnected())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(Service), QLatin1String(Path),
                                       QLatin1String(Service), QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
    const QString desktopId = QLatin1String(MonitorDesktopId);
    // replaces_id 0 asks for a new notice, and expire_timeout -1 leaves the duration to the
    // server.
    call << QStringLiteral("ZeltoIDS") << uint(0) << desktopId
         << QString::fromStdString(notice.Summary) << QString::fromStdString(notice.Body)
         << QStringList() << QVariantMap{{QStringLiteral("desktop-entry"), desktopId}} << int(-1);
    // No reply is awaited: a missing service costs nothing here.
    bus_->send(call);
}

} // namespace zelto::monitor
