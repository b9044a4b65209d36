#pragma once
// Desktop notices of recorded attempts through the freedesktop notification
// service on the session bus, as few as NoticeThrottle lets through. Sending
// never waits for an answer: with no session bus or no notification service
// the notices are dropped and nothing else changes.

#include "monitor/core/NoticeThrottle.h"

#include <QDBusConnection>
#include <QObject>
#include <QTimer>

#include <optional>

namespace zelto::monitor {

class DesktopNotices : public QObject
{
    Q_OBJECT
public:
    using Clock = NoticeThrottle::Clock;

    // On the session bus, reached at the first notice (tests give their own
    // throttle times).
    explicit DesktopNotices(NoticeThrottle throttle = NoticeThrottle(), QObject *parent = nullptr);
    // Sends on this bus from now on (tests: a private one).
    void UseBus(QDBusConnection bus) { bus_ = std::move(bus); }

    // On unless the user turned them off.
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    void Announce(const Attempt &attempt);

    // The service and object every desktop's notification server answers on.
    static constexpr const char *Service = "org.freedesktop.Notifications";
    static constexpr const char *Path = "/org/freedesktop/Notifications";

private:
    void Send(const Notice &notice);
    void SendSummary();
    void ArmSummary();

    std::optional<QDBusConnection> bus_;
    NoticeThrottle throttle_;
    QTimer summaryTimer_;
    bool enabled_ = true;
};

} // namespace zelto::monitor
