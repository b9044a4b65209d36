// The control channel between real processes: a service that crashes and
// comes back, a window that stops reading, and a user outside the group.

#include "tests/common/control/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {

class ControlProcesses : public ::testing::Test
{
protected:
    QString SocketPath() const { return dir_.filePath(QStringLiteral("control")); }

    QTemporaryDir dir_;
};

TEST_F(ControlProcesses, WindowAttachesAgainAfterTheServiceCrashesAndComesBack)
{
    auto service =
        std::make_unique<PeerProcess>(QStringList{"serve", SocketPath(), ControlVersion, "first"});
    ASSERT_TRUE(service->WaitForLine("listening"));
    ProbeWindow window(SocketPath());
    window.Client.Attach();
    ASSERT_TRUE(WaitUntil([&] { return window.Ready(); }));
    EXPECT_EQ(window.Replica->text(), QStringLiteral("first"));

    service->Kill();
    ASSERT_TRUE(WaitUntil([&] { return window.Detaches == 1; }));
    EXPECT_EQ(window.Replica, nullptr);
    EXPECT_TRUE(QFile::exists(SocketPath())) << "a crash leaves its socket file";

    service =
        std::make_unique<PeerProcess>(QStringList{"serve", SocketPath(), ControlVersion, "second"});
    ASSERT_TRUE(service->WaitForLine("listening")) << service->Lines().join('\n').toStdString();
    ASSERT_TRUE(WaitUntil([&] { return window.Ready(); }));
    EXPECT_EQ(window.Replica->text(), QStringLiteral("second"));
    EXPECT_EQ(window.Attaches, 2);
    EXPECT_EQ(window.Client.LastOutcome(), zelto::ControlClient::Outcome::Attached);
}

// A window that stops reading (here: stopped by SIGSTOP) is cut once its
// backlog passes the bound, and attaches again when it runs again.
TEST_F(ControlProcesses, WindowThatStopsReadingIsCutAndAttachesAgain)
{
    constexpr qint64 Limit = 256 * 1024;
    ProbeService service(SocketPath());
    service.Server.SetBacklogLimit(Limit);
    QStringList logged;
    QObject::connect(&service.Server, &zelto::ControlServer::Logged, &service.Server,
                     [&](const QString &line) { logged << line; });
    service.Probe.setText(QStringLiteral("start"));
    ASSERT_EQ(service.Server.Listen(), std::nullopt);

    PeerProcess window({"watch", SocketPath(), ControlVersion});
    ASSERT_TRUE(window.WaitForLine("attached start"));
    ASSERT_TRUE(WaitUntil([&] { return service.Server.AttachedCount() == 1; }));
    window.Signal(SIGSTOP);

    const auto cut = [&] {
        return std::any_of(logged.begin(), logged.end(),
                           [](const QString &line) { return line.contains("stopped reading"); });
    };
    int change = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (!cut())
                service.Probe.setText(QString(64 * 1024, QChar('a' + change++ % 26)));
            return cut();
        },
        30000))
        << change << " changes were sent without a cut";
    EXPECT_EQ(service.Server.AttachedCount(), 0);
    const QString last = service.Probe.text().left(20);

    window.Signal(SIGCONT);
    EXPECT_TRUE(window.WaitForLine("detached"));
    EXPECT_TRUE(window.WaitForLine("attached " + last)) << window.Lines().join('\n').toStdString();
    EXPECT_EQ(service.Server.AttachedCount(), 1);
}

// A real process of user and group nobody, outside the admin group. While
// the socket file keeps its mode the system refuses it the file, and the
// window gives its own sentence; with the file opened to everyone, the
// service's check refuses it with the service's sentence.
TEST_F(ControlProcesses, UserOutsideTheGroupIsRefusedWithTheSentence)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can run a process as nobody";
    ASSERT_EQ(::chmod(dir_.path().toLocal8Bit().constData(), 0711), 0);
    ProbeService service(SocketPath());
    QStringList logged;
    QObject::connect(&service.Server, &zelto::ControlServer::Logged, &service.Server,
                     [&](const QString &line) { logged << line; });
    ASSERT_EQ(service.Server.Listen(), std::nullopt);
    const auto asNobody = [] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(99);
    };
    const QString windowSentence = QStringLiteral("the window's own sentence");

    struct Case
    {
        const char *Name;
        mode_t Mode;
        QString Expected;
    };
    for (const Case &c : {Case{"socket as made", 0660, "Refused: " + windowSentence},
                          Case{"socket open to all", 0666, "Refused: " + RefusalSentence}}) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(::chmod(SocketPath().toLocal8Bit().constData(), c.Mode), 0);
        PeerProcess window({"attach", SocketPath(), ControlVersion, windowSentence}, asNobody);
        EXPECT_TRUE(window.WaitForLine(c.Expected)) << window.Lines().join('\n').toStdString();
    }
    ASSERT_EQ(logged.size(), 1) << logged.join('\n').toStdString();
    EXPECT_TRUE(logged[0].startsWith("control: refused uid 65534 (pid "))
        << logged[0].toStdString();
    EXPECT_TRUE(logged[0].endsWith("): not in the group zelto-admin")) << logged[0].toStdString();
    EXPECT_EQ(service.Server.AttachedCount(), 0);
}

} // namespace
