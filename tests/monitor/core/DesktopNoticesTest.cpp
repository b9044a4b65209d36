// Desktop notices of recorded attempts: which attempts raise one, and what
// reaches a notification service on a session bus of the test's own.
#include "monitor/core/DesktopNotices.h"

#include "tests/monitor/core/MonitorTestSupport.h"

#include <QDBusConnection>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace zelto::monitor;
using namespace std::chrono_literals;
using testsupport::ConnectLoopback;
using testsupport::WaitUntil;

namespace {

Attempt From(const char *address, uint16_t localPort = 23, const char *local = "Any address")
{
    return Attempt{WallClockNow(), address, 40000, local, localPort};
}

// A session bus of the test's own (dbus-daemon with a minimal configuration:
// no service is started on demand, so no real notification server runs).
class PrivateBus
{
public:
    PrivateBus()
    {
        const QString config = dir_.filePath("bus.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QStringLiteral("<busconfig><type>session</type>"
                                  "<listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                                  "<policy context=\"default\"><allow send_destination=\"*\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                                  "</policy></busconfig>")
                       .arg(dir_.path())
                       .toUtf8());
        file.close();
        daemon_.start("dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address=1"});
        if (daemon_.waitForStarted() && WaitUntil([&] { return daemon_.canReadLine(); }))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        for (const QString &name : names_)
            QDBusConnection::disconnectFromBus(name);
        daemon_.kill();
        daemon_.waitForFinished();
    }
    QString Address() const { return address_; }
    // A connection of its own, by name, closed with the bus.
    QDBusConnection Connect(const QString &name)
    {
        names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

// Stands in for the desktop's notification server.
class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Received
    {
        QString App, Icon, Summary, Body;
        QVariantMap Hints;
        int Timeout;
    };
    std::vector<Received> received;

    bool Serve(QDBusConnection bus)
    {
        return bus.registerObject(DesktopNotices::Path, this,
                                  QDBusConnection::ExportScriptableSlots) &&
               bus.registerService(DesktopNotices::Service);
    }

public slots:
    Q_SCRIPTABLE uint Notify(const QString &app, uint, const QString &icon, const QString &summary,
                             const QString &body, const QStringList &, const QVariantMap &hints,
                             int timeout)
    {
        received.push_back({app, icon, summary, body, hints, timeout});
        return uint(received.size());
    }
};

std::vector<std::string> Texts(const std::vector<std::optional<Notice>> &notices)
{
    std::vector<std::string> texts;
    for (const auto &n : notices)
        texts.push_back(n ? n->Summary + ": " + n->Body : "-");
    return texts;
}

} // namespace

TEST(NoticeThrottle, NewSourcesAreToldAtOnceAndTheRestOncePerMinute)
{
    NoticeThrottle throttle;
    const NoticeThrottle::Clock::time_point t0{1h};
    std::vector<std::optional<Notice>> seen;
    const auto take = [&](const char *address, auto after) {
        seen.push_back(throttle.Take(From(address), t0 + after));
    };
    take("10.0.0.7", 0s);  // new: told
    take("10.0.0.7", 1s);  // waits
    take("10.0.0.8", 2s);  // new: told
    take("10.0.0.8", 3s);  // waits
    take("10.0.0.7", 30s); // waits
    EXPECT_EQ(Texts(seen),
              (std::vector<std::string>{"Connection attempt: From 10.0.0.7 to port 23", "-",
                                        "Connection attempt: From 10.0.0.8 to port 23", "-", "-"}));
    // One summary, a minute after the first attempt that waited.
    ASSERT_TRUE(throttle.SummaryDue());
    EXPECT_EQ(*throttle.SummaryDue(), t0 + 61s);
    EXPECT_FALSE(throttle.TakeSummary(t0 + 60s));
    const std::optional<Notice> summary = throttle.TakeSummary(t0 + 61s);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->Summary, "Connection attempts");
    EXPECT_EQ(summary->Body, "3 more attempts from 2 addresses");
    EXPECT_FALSE(throttle.SummaryDue());

    // A source that keeps knocking is not told again while it never rests
    // for 10 minutes; the next summary keeps a minute from the last one.
    for (auto at = 2min; at <= 20min; at += 5min)
        EXPECT_FALSE(throttle.Take(From("10.0.0.7"), t0 + at)) << at.count();
    EXPECT_EQ(*throttle.SummaryDue(), t0 + 3min);
    // After 10 quiet minutes a source is new again.
    EXPECT_TRUE(throttle.Take(From("10.0.0.8"), t0 + 21min));
    EXPECT_EQ(throttle.TakeSummary(t0 + 25min)->Body, "4 more attempts from 1 address");
    EXPECT_FALSE(throttle.Take(From("10.0.0.8"), t0 + 30min));     // seen 9 minutes ago
    EXPECT_TRUE(throttle.Take(From("10.0.0.7"), t0 + 30min + 1s)); // 13 quiet minutes
}

// A flood from a fresh address each time, as an IPv6 attacker can make it:
// the first few are told, every other comes in the summary, a minute at a
// time; once a minute has passed, a few may be told again.
TEST(NoticeThrottle, ThousandsOfFreshSourcesGiveAFewNoticesAndASummaryAMinute)
{
    NoticeThrottle throttle;
    const NoticeThrottle::Clock::time_point t0{1h};
    const auto flood = [&](int first, int count, NoticeThrottle::Duration spread) {
        std::vector<std::string> told;
        for (int i = 0; i < count; ++i) {
            const std::string address = "2001:db8::" + std::to_string(first + i);
            const auto at = t0 + spread * i / count + std::chrono::minutes(first / 10000);
            if (const auto notice = throttle.Take(From(address.c_str()), at))
                told.push_back(notice->Body);
        }
        return told;
    };
    // 5,000 attempts within a second.
    EXPECT_EQ(flood(0, 5000, 1s), (std::vector<std::string>{
                                      "From 2001:db8::0 to port 23", "From 2001:db8::1 to port 23",
                                      "From 2001:db8::2 to port 23", "From 2001:db8::3 to port 23",
                                      "From 2001:db8::4 to port 23"}));
    ASSERT_TRUE(throttle.SummaryDue());
    EXPECT_EQ(throttle.TakeSummary(*throttle.SummaryDue())->Body,
              "4995 more attempts from 4995 addresses");
    // A minute on, the flood goes on over the whole next minute: again a few
    // at once, the rest in the next summary.
    EXPECT_EQ(flood(10000, 5000, 59s).size(), NoticeThrottle::DefaultNoticesPerSummary);
    EXPECT_EQ(throttle.TakeSummary(t0 + 2min + 1s)->Body, "4995 more attempts from 4995 addresses");
}

TEST(NoticeThrottle, NoticeTexts)
{
    EXPECT_EQ(AttemptNotice(From("203.0.113.7", 8080, "192.168.1.5")).Body,
              "From 203.0.113.7 to 192.168.1.5 port 8080");
    EXPECT_EQ(SummaryNotice(1, 1).Body, "1 more attempt from 1 address");
    EXPECT_EQ(SummaryNotice(2, 1).Body, "2 more attempts from 1 address");
}

// The real port monitor on loopback, with a notification server on a
// private bus: a new source is told with the port; a burst from it comes as
// one summary; with no service, or notices off, attempts are still recorded.
TEST(DesktopNotices, AttemptsReachTheNotificationServiceAndABurstComesAsOneSummary)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon did not start";
    monitortest::Harness h;
    h.monitor.Alerts().Notices().UseBus(bus.Connect("notices"));
    const uint16_t port = h.WatchOne("127.0.0.1");
    ASSERT_NE(port, 0);

    // No notification service yet: the attempt is recorded all the same.
    int client = ConnectLoopback(port, "127.0.0.5");
    ASSERT_TRUE(h.WaitRecorded(1));
    ::close(client);

    NotificationServer server;
    ASSERT_TRUE(server.Serve(bus.Connect("server")));
    client = ConnectLoopback(port, "127.0.0.2");
    ASSERT_TRUE(h.WaitRecorded(2));
    ::close(client);
    ASSERT_TRUE(WaitUntil([&] { return !server.received.empty(); }));
    const NotificationServer::Received &first = server.received.front();
    EXPECT_EQ(first.App, "ZeltoIDS");
    EXPECT_EQ(first.Summary, "Connection attempt");
    EXPECT_EQ(first.Body, "From 127.0.0.2 to 127.0.0.1 port " + QString::number(port));
    EXPECT_EQ(first.Hints.value("desktop-entry").toString(), first.Icon);
    EXPECT_EQ(first.Timeout, -1);

    // Turned off: recorded, not told.
    h.monitor.Alerts().Notices().SetEnabled(false);
    client = ConnectLoopback(port, "127.0.0.3");
    ASSERT_TRUE(h.WaitRecorded(3));
    ::close(client);
    h.monitor.Alerts().Notices().SetEnabled(true);
    EXPECT_EQ(h.ports[0].Log.size(), 3u);

    // A burst from a source seen a moment ago waits for the summary.
    for (int i = 0; i < 5; ++i) {
        client = ConnectLoopback(port, "127.0.0.2");
        ASSERT_TRUE(h.WaitRecorded(4 + i));
        ::close(client);
    }
    // A new source after that is told at once (127.0.0.3 was never told).
    client = ConnectLoopback(port, "127.0.0.3");
    ASSERT_TRUE(h.WaitRecorded(9));
    ::close(client);
    ASSERT_TRUE(WaitUntil([&] { return server.received.size() >= 2; }));
    EXPECT_EQ(server.received[1].Body, "From 127.0.0.3 to 127.0.0.1 port " + QString::number(port));
    // Nothing more within the minute.
    QThread::msleep(200);
    QCoreApplication::processEvents();
    EXPECT_EQ(server.received.size(), 2u);
}

// The same through the notification service: 5,000 attempts from as many
// addresses reach it as a few notices and one summary.
TEST(DesktopNotices, AFloodFromThousandsOfAddressesReachesTheDesktopAsAFewNotices)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon did not start";
    NotificationServer server;
    ASSERT_TRUE(server.Serve(bus.Connect("server")));
    // Long enough that the whole flood falls within one interval on a busy
    // machine; the summary then follows on its own.
    DesktopNotices notices(NoticeThrottle(NoticeThrottle::DefaultQuietTime, 3s));
    notices.UseBus(bus.Connect("notices"));
    const int attempts = 5000;
    for (int i = 0; i < attempts; ++i)
        notices.Announce(From(("2001:db8::" + std::to_string(i)).c_str()));
    // The summary is sent after the notices, on the same connection: once
    // it is in, so is everything sent before it.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return !server.received.empty() &&
                   server.received.back().Summary == "Connection attempts";
        },
        20000));
    const std::size_t told = NoticeThrottle::DefaultNoticesPerSummary;
    ASSERT_EQ(server.received.size(), told + 1);
    for (std::size_t i = 0; i < told; ++i)
        EXPECT_EQ(server.received[i].Body, "From 2001:db8::" + QString::number(i) + " to port 23");
    EXPECT_EQ(server.received.back().Body,
              QString("%1 more attempts from %1 addresses").arg(attempts - int(told)));
}

TEST(DesktopNotices, TheSummaryFollowsOnItsOwnAfterTheInterval)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon did not start";
    NotificationServer server;
    ASSERT_TRUE(server.Serve(bus.Connect("server")));
    DesktopNotices notices(NoticeThrottle(NoticeThrottle::DefaultQuietTime, 100ms));
    notices.UseBus(bus.Connect("notices"));
    for (int i = 0; i < 4; ++i)
        notices.Announce(From(i == 3 ? "10.0.0.9" : "10.0.0.8"));
    notices.Announce(From("10.0.0.9"));
    ASSERT_TRUE(WaitUntil([&] { return server.received.size() >= 3; }));
    EXPECT_EQ(server.received[0].Body, "From 10.0.0.8 to port 23");
    EXPECT_EQ(server.received[1].Body, "From 10.0.0.9 to port 23");
    EXPECT_EQ(server.received[2].Summary, "Connection attempts");
    EXPECT_EQ(server.received[2].Body, "3 more attempts from 2 addresses");

    // No bus at all: nothing is sent and nothing breaks.
    DesktopNotices nowhere;
    nowhere.UseBus(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                 QStringLiteral("nowhere")));
    nowhere.Announce(From("10.0.0.8"));
    nowhere.Announce(From("10.0.0.8"));
}

#include "DesktopNoticesTest.moc"
