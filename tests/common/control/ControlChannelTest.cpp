// A service and a window on a real control socket in one process: objects
// across the channel, the socket file's place, mode and group, and peers that
// are no window of ours.

#include "common/control/ControlHandshake.h"
#include "tests/common/control/ControlTestSupport.h"
#include "tests/support/FileTestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>

using namespace testsupport;
using zelto::ControlClient;

namespace {

class ControlChannel : public ::testing::Test
{
protected:
    QString SocketPath() const { return dir_.filePath(QStringLiteral("control")); }

    // A raw connection to the socket, or -1.
    int ConnectRaw() const
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray path = SocketPath().toLocal8Bit();
        std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // One line from the peer, its line feed included; what came when the
    // connection ended or went quiet for 10 s otherwise.
    static std::string ReadLine(int fd)
    {
        timeval tv{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string line;
        char c = 0;
        while (line.size() < 4096 && ::recv(fd, &c, 1, 0) == 1) {
            line += c;
            if (c == '\n')
                break;
        }
        return line;
    }

    QTemporaryDir dir_;
};

TEST_F(ControlChannel, ReplicaFollowsPropertiesAndCallsSlots)
{
    ProbeService service(SocketPath());
    ASSERT_EQ(service.Server.Listen(), std::nullopt);
    service.Probe.setText(QStringLiteral("before"));
    ProbeWindow window(SocketPath());
    window.Client.Attach();
    ASSERT_TRUE(WaitUntil([&] { return window.Ready(); }));
    EXPECT_EQ(window.Client.LastOutcome(), ControlClient::Outcome::Attached);
    EXPECT_EQ(window.Replica->text(), QStringLiteral("before"));
    EXPECT_EQ(service.Server.AttachedCount(), 1);

    service.Probe.setText(QStringLiteral("after"));
    EXPECT_TRUE(WaitUntil([&] { return window.Replica->text() == QStringLiteral("after"); }));
    window.Replica->Add(5);
    window.Replica->Add(2);
    EXPECT_TRUE(WaitUntil([&] { return service.Probe.count() == 7; }));
    EXPECT_TRUE(WaitUntil([&] { return window.Replica->count() == 7; }));

    // A window that leaves is forgotten by the service: later changes reach
    // the windows that stay, and nothing writes to the one that left.
    {
        ProbeWindow leaving(SocketPath());
        leaving.Client.Attach();
        ASSERT_TRUE(WaitUntil([&] { return leaving.Ready(); }));
        EXPECT_EQ(service.Server.AttachedCount(), 2);
        leaving.Client.Detach();
        EXPECT_EQ(leaving.Detaches, 1);
    }
    ASSERT_TRUE(WaitUntil([&] { return service.Server.AttachedCount() == 1; }));
    service.Probe.setText(QStringLiteral("later"));
    EXPECT_TRUE(WaitUntil([&] { return window.Replica->text() == QStringLiteral("later"); }));
}

// The file appears 0660 and, where the group exists and the process may hand
// it over, in the admin group; otherwise in the service's own group.
TEST_F(ControlChannel, SocketFileModeAndGroup)
{
    struct Case
    {
        QString Group;
        gid_t Expected;
    };
    std::vector<Case> cases{{QStringLiteral("zelto-no-such-group"), ::getegid()}};
    if (::geteuid() == 0)
        cases.push_back({QStringLiteral("nogroup"), 65534});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Group.toStdString());
        ProbeService service(SocketPath(), ControlVersion, c.Group);
        ASSERT_EQ(service.Server.Listen(), std::nullopt);
        struct stat st
        {
        };
        ASSERT_EQ(::lstat(SocketPath().toLocal8Bit().constData(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0660u);
        EXPECT_EQ(st.st_gid, c.Expected);
    }
    // Each server removed its file when it ended.
    EXPECT_FALSE(QFile::exists(SocketPath()));
}

TEST_F(ControlChannel, SecondServerOnThePathRefusesAndLeavesTheFirstAlone)
{
    ProbeService first(SocketPath());
    ASSERT_EQ(first.Server.Listen(), std::nullopt);
    {
        ProbeService second(SocketPath());
        EXPECT_EQ(second.Server.Listen(),
                  QStringLiteral("Another service already answers on %1").arg(SocketPath()));
    }
    ProbeWindow window(SocketPath());
    window.Client.Attach();
    EXPECT_TRUE(WaitUntil([&] { return window.Ready(); }));
    EXPECT_EQ(first.Server.AttachedCount(), 1);
}

// A server that ends removes its socket file only while it is its own: one
// that another server has put in place since stays.
TEST_F(ControlChannel, EndingServerLeavesAnotherServersSocketFile)
{
    auto first = std::make_unique<ProbeService>(SocketPath());
    ASSERT_EQ(first->Server.Listen(), std::nullopt);
    ASSERT_TRUE(QFile::remove(SocketPath()));
    ProbeService second(SocketPath());
    ASSERT_EQ(second.Server.Listen(), std::nullopt);
    first.reset();
    ProbeWindow window(SocketPath());
    window.Client.Attach();
    EXPECT_TRUE(WaitUntil([&] { return window.Ready(); }));
    EXPECT_EQ(second.Server.AttachedCount(), 1);
}

// A file nobody answers on (a service that crashed) is replaced; a file that
// is no socket is nobody's to remove.
TEST_F(ControlChannel, StaleSocketIsReplacedOtherFilesAreNot)
{
    {
        const int stale = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray path = SocketPath().toLocal8Bit();
        std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        ::close(stale);
        ASSERT_TRUE(QFile::exists(SocketPath()));
        ProbeService service(SocketPath());
        ASSERT_EQ(service.Server.Listen(), std::nullopt);
        ProbeWindow window(SocketPath());
        window.Client.Attach();
        EXPECT_TRUE(WaitUntil([&] { return window.Ready(); }));
    }
    ASSERT_TRUE(WriteFileBytes(SocketPath(), "settings"));
    ProbeService service(SocketPath());
    EXPECT_EQ(
        service.Server.Listen(),
        QStringLiteral("%1 is there and is not a socket: it is left alone").arg(SocketPath()));
    QFile file(SocketPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("settings"));
}

TEST_F(ControlChannel, VersionsThatDifferAreNamedBoth)
{
    ProbeService service(SocketPath(), QStringLiteral("7"));
    ASSERT_EQ(service.Server.Listen(), std::nullopt);
    ControlClient client(SocketPath(), QStringLiteral("6"), QStringLiteral("refused"));
    client.SetRetryInterval(std::chrono::milliseconds(20));
    int attempts = 0;
    QObject::connect(&client, &ControlClient::AttemptEnded, &client, [&] { ++attempts; });
    client.Attach();
    ASSERT_TRUE(WaitUntil([&] { return attempts > 0; }));
    EXPECT_EQ(client.LastOutcome(), ControlClient::Outcome::WrongVersion);
    EXPECT_EQ(client.LastText(), QStringLiteral("The service speaks control version 7 and this "
                                                "program version 6: install the same release "
                                                "of both"));
    // Waiting does not change a version: no attempts follow.
    EXPECT_FALSE(WaitUntil([&] { return attempts > 1; }, 300));
    EXPECT_EQ(service.Server.AttachedCount(), 0);
}

TEST_F(ControlChannel, NoServiceUntilOneListensThenAttachesByItself)
{
    ProbeWindow window(SocketPath());
    window.Client.Attach();
    ASSERT_TRUE(WaitUntil([&] { return window.Attempts > 0; }));
    EXPECT_EQ(window.Client.LastOutcome(), ControlClient::Outcome::NoService);
    EXPECT_TRUE(window.Client.LastText().startsWith(
        QStringLiteral("No service answers at %1").arg(SocketPath())))
        << window.Client.LastText().toStdString();
    ProbeService service(SocketPath());
    ASSERT_EQ(service.Server.Listen(), std::nullopt);
    EXPECT_TRUE(WaitUntil([&] { return window.Ready(); }));
}

// Peers that are no window of ours: each is greeted, then closed by the
// server, while a real window attaches and works meanwhile.
TEST_F(ControlChannel, BadPeersAreClosedWithoutHoldingUpOthers)
{
    ProbeService service(SocketPath());
    service.Server.SetGreetingDeadline(std::chrono::milliseconds(300));
    QStringList logged;
    QObject::connect(&service.Server, &zelto::ControlServer::Logged, &service.Server,
                     [&](const QString &line) { logged << line; });
    ASSERT_EQ(service.Server.Listen(), std::nullopt);

    struct Peer
    {
        const char *Name;
        std::string Sends;
        const char *Logged;
    };
    const std::vector<Peer> peers{
        {"oversized", std::string(8 * 1024 * 1024, 'x'), "bytes that are no greeting"},
        {"garbage line", "GET / HTTP/1.1\r\n\r\n", "sent something that is no greeting"},
        {"silent", "", "no greeting in time"},
        {"other version", "ZELTO-CONTROL 0\n", "speaks version 0, not 1"},
        {"early talker", "ZELTO-CONTROL 1\nmore", "sent more than its greeting"},
    };
    struct End
    {
        std::string Greeting;
        ReadResult Rest;
    };
    std::vector<std::future<End>> ends;
    for (const Peer &peer : peers) {
        const int fd = ConnectRaw();
        ASSERT_GE(fd, 0);
        // Each peer on a thread of its own: a blocked send must not block the
        // server, which runs on this one. The service speaks first; the peer
        // answers after its line, as a window does.
        ends.push_back(std::async(std::launch::async, [fd, sends = peer.Sends] {
            End end;
            end.Greeting = ReadLine(fd);
            if (!sends.empty())
                SendText(fd, sends);
            end.Rest = ReadToEnd(fd, 20000);
            ::close(fd);
            return end;
        }));
    }
    ProbeWindow window(SocketPath());
    window.Client.Attach();
    ASSERT_TRUE(WaitUntil([&] { return window.Ready(); }));
    window.Replica->Add(1);
    EXPECT_TRUE(WaitUntil([&] { return service.Probe.count() == 1; }));

    ASSERT_TRUE(WaitUntil(
        [&] {
            return std::all_of(ends.begin(), ends.end(), [](auto &end) {
                return end.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            });
        },
        30000));
    for (size_t i = 0; i < peers.size(); ++i) {
        SCOPED_TRACE(peers[i].Name);
        const End end = ends[i].get();
        EXPECT_EQ(end.Greeting, "ZELTO-CONTROL 1 OK\n");
        EXPECT_EQ(end.Rest.Bytes, "");
        // Reset when the server closed with the peer's bytes unread.
        EXPECT_TRUE(end.Rest.End == ReadEnd::Closed || end.Rest.End == ReadEnd::Reset)
            << "the server left it open";
        EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const QString &line) {
            return line.contains(QString::fromLatin1(peers[i].Logged));
        })) << logged.join('\n').toStdString();
    }
    EXPECT_EQ(service.Server.AttachedCount(), 1);
}

} // namespace
