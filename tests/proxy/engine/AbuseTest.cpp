// Hostile and careless clients against a running engine on loopback: resets
// in the middle of a transfer, connections that never send, forged settings
// lines, requests that lead back to the proxy, users deleted and settings
// saved while traffic is counted. After each scenario every session has ended
// and no descriptor or thread is left over.

#include "proxy/engine/Request.h"
#include "proxy/model/SettingsFile.h"
#include "tests/proxy/engine/EngineFixture.h"
#include "tests/proxy/engine/LoopbackServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <dirent.h>

#include <thread>

using namespace zelto::proxy;
using namespace enginetest;
using testsupport::ConnectLoopback;
using testsupport::GetRequest;
using testsupport::SendText;
using testsupport::WaitUntil;

namespace {

int CountEntries(const char *folder)
{
    int n = 0;
    if (DIR *dir = ::opendir(folder)) {
        while (const dirent *entry = ::readdir(dir))
            n += entry->d_name[0] != '.';
        ::closedir(dir);
    }
    return n;
}

struct Resources
{
    // Less the folder's own descriptor while it is read.
    int Descriptors = CountEntries("/proc/self/fd") - 1;
    // Less the threads that have finished their session and wait for the
    // next one: they end by themselves when none comes.
    int Threads = CountEntries("/proc/self/task") - Session::WaitingThreads();
    bool operator==(const Resources &) const = default;
};

class Abuse : public EngineFixture
{
protected:
    void SetUp() override { before_ = Resources(); }

    // Stops the listeners and waits until every session, thread and
    // descriptor the scenario made is gone again.
    void ExpectNothingLeft()
    {
        for (const auto &server : servers)
            server->Stop();
        EXPECT_TRUE(WaitUntil([&] {
            for (const auto &server : servers)
                if (server->Running())
                    return false;
            return Session::LiveSessions() == 0;
        })) << Session::LiveSessions()
            << " sessions still running";
        Resources now;
        EXPECT_TRUE(WaitUntil([&] {
            now = Resources();
            return now == before_;
        })) << "descriptors "
            << before_.Descriptors << " -> " << now.Descriptors << ", threads " << before_.Threads
            << " -> " << now.Threads;
        EXPECT_EQ(activity->Started().size(), activity->Ended().size());
    }

    Resources before_;
};

// Closes with a reset instead of an orderly close.
void Reset(int fd)
{
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd);
}

TEST_F(Abuse, ClientsResettingMidTransferEndTheirSessions)
{
    {
        LoopbackServer origin(std::string(4 << 20, 'd'));
        LoopbackServer echo("", LoopbackServer::Mode::Echo);
        AllowTunnelsTo(echo.Port());
        const uint16_t proxy = StartProxy();
        std::vector<int> clients;
        for (int i = 0; i < 6; ++i) {
            const int fd = ConnectLoopback(proxy);
            ASSERT_GE(fd, 0);
            // Half download a large answer, half stream into a tunnel.
            if (i % 2 == 0) {
                SendText(fd, GetRequest(origin.Port(), "/big"));
                EXPECT_EQ(ReadExactly(fd, 64 * 1024).size(), 64u * 1024);
            } else {
                SendText(fd,
                         "CONNECT 127.0.0.1:" + std::to_string(echo.Port()) + " HTTP/1.1\r\n\r\n");
                SendText(fd, std::string(64 * 1024, 'u'));
            }
            clients.push_back(fd);
        }
        ASSERT_TRUE(WaitUntil([&] { return activity->Started().size() == clients.size(); }));
        for (int fd : clients)
            Reset(fd);
        EXPECT_TRUE(WaitRemoved(clients.size()));
        // The engine still serves after the resets.
        EXPECT_EQ(Curl(proxy, Url(origin.Port(), "/again")).size(), std::size_t(4 << 20));
    }
    ExpectNothingLeft();
}

TEST_F(Abuse, TunnelStreamingBothWaysAtFullSpeedStaysIntact)
{
    {
        LoopbackServer echo("", LoopbackServer::Mode::Echo);
        AllowTunnelsTo(echo.Port());
        const uint16_t proxy = StartProxy();
        const int fd = ConnectLoopback(proxy);
        ASSERT_GE(fd, 0);
        SendText(fd, "CONNECT 127.0.0.1:" + std::to_string(echo.Port()) + " HTTP/1.1\r\n\r\n");
        const std::string reply(ConnectEstablishedReply);
        ASSERT_EQ(ReadExactly(fd, reply.size()), reply);
        std::string sent(3 << 20, '\0');
        for (std::size_t i = 0; i < sent.size(); ++i)
            sent[i] = char(i * 7 + i / 1025);
        // The writer never waits for the echo, so both directions are busy at
        // once for the whole transfer.
        std::thread writer([&] { SendText(fd, sent); });
        const std::string echoed = ReadExactly(fd, sent.size());
        writer.join();
        EXPECT_TRUE(echoed == sent) << echoed.size() << " of " << sent.size() << " bytes";
        ::close(fd);
        EXPECT_TRUE(WaitRemoved(1));
    }
    ExpectNothingLeft();
}

TEST_F(Abuse, SilentClientsWaitWithoutBlockingOthersAndLeaveNoTrace)
{
    {
        LoopbackServer origin("served");
        const uint16_t proxy = StartProxy();
        std::vector<int> silent;
        for (int i = 0; i < 40; ++i) {
            const int fd = ConnectLoopback(proxy);
            ASSERT_GE(fd, 0);
            silent.push_back(fd);
        }
        // A first chunk that starts with NUL is no request: closed unanswered.
        const int nul = ConnectLoopback(proxy);
        SendText(nul, std::string("\0GET / HTTP/1.1\r\n\r\n", 19));
        EXPECT_EQ(testsupport::ReadAll(nul), "");
        ::close(nul);
        EXPECT_EQ(Curl(proxy, Url(origin.Port(), "/x")), "served");
        ASSERT_TRUE(WaitUntil([&] { return Session::LiveSessions() == 40; }))
            << Session::LiveSessions();
        for (std::size_t i = 0; i < silent.size(); ++i)
            i % 2 ? Reset(silent[i]) : void(::close(silent[i]));
        EXPECT_TRUE(WaitUntil([] { return Session::LiveSessions() == 0; }));
        // Only the served request was recorded.
        EXPECT_EQ(activity->Started().size(), 1u);
    }
    ExpectNothingLeft();
}

TEST_F(Abuse, SilentClientsAreClosedAfterTheHeadTimeOutWhileASlowDownloadRuns)
{
    headTimeout = std::chrono::seconds(1);
    {
        LoopbackServer slow(std::string(4000, 's'), LoopbackServer::Mode::HttpDrip);
        const uint16_t proxy = StartProxy();
        // The download's answer pauses longer than the head time-out.
        std::string downloaded;
        std::thread download(
            [&] { downloaded = Exchange(proxy, GetRequest(slow.Port(), "/slow")); });
        QElapsedTimer timer;
        timer.start();
        const int silent = ConnectLoopback(proxy);
        const int partial = ConnectLoopback(proxy);
        ASSERT_GE(silent, 0);
        ASSERT_GE(partial, 0);
        // A head that never ends is no better than silence.
        SendText(partial, "GET http://127.0.0.1:" + std::to_string(slow.Port()) +
                              "/ HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        // Closed without a reply, and not before the time-out.
        EXPECT_EQ(testsupport::ReadAll(silent, 20000), "");
        EXPECT_EQ(testsupport::ReadAll(partial, 20000), "");
        EXPECT_GE(timer.elapsed(), 900);
        ::close(silent);
        ::close(partial);
        download.join();
        EXPECT_EQ(downloaded, slow.Response());
        ASSERT_TRUE(WaitRemoved(1));
        EXPECT_EQ(activity->Started().size(), 1u);
    }
    ExpectNothingLeft();
}

TEST_F(Abuse, RequestsLeadingBackToTheProxyEndAtOnceWithTheLoopRefusal)
{
    const std::string loop = ProxyReply(LoopDetectedStatus, {std::string(LoopDetectedLine)});
    {
        const uint16_t proxy = StartProxy();
        const std::string self = "127.0.0.1:" + std::to_string(proxy);
        // The proxy's own port as the target: the second pass refuses, and
        // the first hands that refusal to the client.
        EXPECT_EQ(
            Exchange(proxy, "GET http://" + self + "/ HTTP/1.1\r\nHost: " + self + "\r\n\r\n"),
            loop);
        EXPECT_EQ(Exchange(proxy, "GET / HTTP/1.1\r\nHost: " + self + "\r\n\r\n"), loop);
        EXPECT_EQ(Curl(proxy, "-w '|%{http_code}' http://" + self + "/"), "Loop detected\r\n|508");

        // An outer proxy that is this proxy itself, for requests and tunnels.
        const std::vector<uint16_t> started = testsupport::StartOnFreshPorts(
            {std::string(testsupport::AnyAddress)}, [&](const std::vector<uint16_t> &fresh) {
                return TryStartProxy(fresh[0], "127.0.0.1", fresh[0]) == fresh[0]
                           ? testsupport::PortStart::Started
                           : testsupport::PortStart::Taken;
            });
        ASSERT_EQ(started.size(), 1u);
        const uint16_t port = started[0];
        EXPECT_EQ(Exchange(port, "GET http://h.invalid/ HTTP/1.1\r\n\r\n"), loop);
        EXPECT_EQ(Exchange(port, "CONNECT h.invalid:443 HTTP/1.1\r\n\r\n"), loop);
        // Only the first pass of each is recorded; the second ends unrecorded.
        EXPECT_TRUE(WaitRemoved(5));
        EXPECT_EQ(activity->Started().size(), 5u);
    }
    ExpectNothingLeft();
}

TEST_F(Abuse, BareLineFeedsCannotForgeSettingsLines)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("settings.xml").toStdString();
    const UserPtr user = AddUser(0, 0, true, UploadDownload);
    const std::string forged = "\n</HISTORY>\n</USER>\n<USER>\n<NAME>evil</NAME>\n<IP>10.0.0.9"
                               "</IP>\n<ENABLED>-1</ENABLED>\n<HISTORY>\n";
    {
        LoopbackServer origin("ok");
        // Through an outer proxy on loopback, so the forged host text is never
        // looked up by name.
        const uint16_t proxy = StartProxy(origin.Port(), "127.0.0.1");
        const std::string host = "127.0.0.1:" + std::to_string(origin.Port());
        // In the request line (the URL text) and in the Host line: a bare line
        // feed ends a line, and what follows is no header line.
        const std::string refused = ProxyReply(BadRequestStatus, {std::string(InvalidHeaderLine)});
        EXPECT_EQ(Exchange(proxy, "GET http://" + host + "/a" + forged +
                                      " HTTP/1.1\r\nHost: " + host + "\r\n\r\n"),
                  refused);
        EXPECT_EQ(Exchange(proxy, "GET /b HTTP/1.1\r\nHost: 127.0.0.1" + forged + "\r\n\r\n"),
                  refused);
        // One that passes, so that the file has a history to check.
        EXPECT_EQ(Exchange(proxy, "GET http://" + host + "/c HTTP/1.1\r\n\r\n"), origin.Response());
        ASSERT_TRUE(WaitRemoved(1));
    }
    ASSERT_EQ(History(user).size(), 1u);
    ASSERT_TRUE(SaveSettings(*lists, path).Ok);

    QList<QByteArray> lines;
    {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        lines = file.readAll().split('\n');
    }
    // Each history entry is one line between the block's two tags.
    const qsizetype open = lines.indexOf("<HISTORY>\r");
    const qsizetype close = lines.indexOf("</HISTORY>\r");
    ASSERT_GE(open, 0);
    EXPECT_EQ(close - open - 1, 1);
    EXPECT_EQ(lines.count("<USER>\r"), 1);

    ProxyLists loaded;
    ASSERT_TRUE(LoadSettings(loaded, path).Ok);
    ASSERT_EQ(loaded.Users().size(), 1u);
    EXPECT_EQ(loaded.Users()[0]->IP, "127.0.0.1");
    EXPECT_EQ(loaded.Users()[0]->History, History(user));
    ExpectNothingLeft();
}

TEST_F(Abuse, UserDeletedWhileItsTransfersRun)
{
    const std::size_t bodySize = 2 << 20;
    const UserPtr user = AddUser(0, 0, true, Download);
    {
        LoopbackServer origin(std::string(bodySize, 'b'));
        const uint16_t proxy = StartProxy();
        std::vector<int> clients;
        for (int i = 0; i < 4; ++i) {
            clients.push_back(ConnectLoopback(proxy));
            SendText(clients.back(), GetRequest(origin.Port(), "/d"));
            ReadExactly(clients.back(), 4096);
        }
        RemoveAllUsers();
        // Every transfer still arrives whole, and the sessions count into the
        // record they hold, which the list no longer has.
        const std::size_t answer = origin.Response().size();
        for (int fd : clients) {
            EXPECT_EQ(4096 + testsupport::ReadAll(fd).size(), answer);
            ::close(fd);
        }
        ASSERT_TRUE(WaitRemoved(clients.size()));
        EXPECT_EQ(Traffic(user), int64_t(answer * clients.size()));
        EXPECT_TRUE(lists->Users().empty());
    }
    ExpectNothingLeft();
}

TEST_F(Abuse, SavesWhileSessionsCountLoseNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("settings.xml").toStdString();
    const UserPtr user = AddUser(0, 0, true, Download);
    std::size_t answer = 0;
    {
        LoopbackServer origin(std::string(2 << 20, 's'));
        answer = origin.Response().size();
        const uint16_t proxy = StartProxy();
        std::vector<std::thread> downloads;
        for (int i = 0; i < 4; ++i)
            downloads.emplace_back([&] {
                EXPECT_EQ(Exchange(proxy, GetRequest(origin.Port(), "/s")).size(), answer);
            });
        // Each save in between gives a complete file whose counter is one the
        // user really had: never behind an earlier save, never past the end.
        int64_t previous = 0;
        int saves = 0;
        while (Session::LiveSessions() > 0 || saves < 3) {
            ASSERT_TRUE(SaveSettings(*lists, path).Ok);
            ProxyLists loaded;
            ASSERT_TRUE(LoadSettings(loaded, path).Ok);
            ASSERT_EQ(loaded.Users().size(), 1u);
            const int64_t saved = loaded.Users()[0]->CurrentTraffic;
            EXPECT_GE(saved, previous);
            EXPECT_LE(saved, int64_t(answer * 4));
            previous = saved;
            ++saves;
        }
        for (std::thread &t : downloads)
            t.join();
        ASSERT_TRUE(WaitRemoved(4));
    }
    ASSERT_TRUE(SaveSettings(*lists, path).Ok);
    ProxyLists loaded;
    ASSERT_TRUE(LoadSettings(loaded, path).Ok);
    ASSERT_EQ(loaded.Users().size(), 1u);
    EXPECT_EQ(loaded.Users()[0]->CurrentTraffic, int64_t(answer * 4));
    EXPECT_EQ(loaded.Users()[0]->History.size(), 4u);
    ExpectNothingLeft();
}

} // namespace
