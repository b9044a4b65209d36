// The real window with the real engine on 127.0.0.1: the activity tree while a
// request is open, sessions that never wait for the window (a blocked GUI
// thread, a save right after a request, closing with transfers running), and
// an idle proxy that refreshes nothing.
#include "tests/proxy/gui/ProxyWindowFixture.h"

#include "proxy/engine/Session.h"
#include "proxy/views/ActivityModel.h"
#include "proxy/views/ChangePacer.h"
#include "proxy/views/UsersModel.h"
#include "tests/proxy/engine/LoopbackServer.h"
#include "tests/proxy/gui/ListTestSupport.h"
#include "tests/support/PortSupport.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QTreeView>

#include <arpa/inet.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace proxytest;
using enginetest::LoopbackServer;
using testsupport::ConnectLoopback;
using testsupport::SendText;
using testsupport::WaitUntil;

namespace {

class ProxyWindowEndToEndTest : public ProxyWindowTest
{
protected:
    // A window whose proxy listens on a free loopback port.
    std::unique_ptr<ProxyWindow> StartedWindow()
    {
        auto form = std::make_unique<ProxyWindow>();
        form->ShowListenerError = [this](const QString &m) { errors.push_back(m); };
        UseTestFiles(*form);
        // Port 0: the system picks a free port as the listener binds, so a
        // test running beside this one cannot take it first.
        UsePort(*form, "0");
        Action(*form, "acProxyStart")->trigger();
        EXPECT_TRUE(WaitUntil([&] {
            return form->Server() && form->Server()->ListeningPort() != 0;
        })) << (errors.empty() ? QString() : errors.back()).toStdString();
        proxyPort = form->Server() ? form->Server()->ListeningPort() : 0;
        return form;
    }

    // A user for this machine whose traffic counts both ways.
    static UserPtr AddCountedUser(ProxyWindow &form)
    {
        return form.Lists()->AddUser(UserFields{"ann", "127.0.0.1", 0, UploadDownload, true, {}});
    }

    static std::string Get(uint16_t origin, const char *path)
    {
        const std::string host = "127.0.0.1:" + std::to_string(origin);
        return "GET http://" + host + path + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n";
    }

    // Texts of the only client node's children.
    static QStringList Requests(QTreeView *tree, int column = 0)
    {
        QAbstractItemModel *model = tree->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data().toString() == "127.0.0.1")
                return ChildTexts(tree, model->index(row, 0), column);
        return {};
    }

    // Waits for some bytes from fd while the event loop runs.
    static std::string ReceiveSome(int fd)
    {
        std::string got;
        WaitUntil([&] {
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0)
                got.append(buf, size_t(n));
            return !got.empty();
        });
        return got;
    }

    // A tunnel through the proxy to the echo server, established; the echo
    // server's port is listed for tunnels first.
    int OpenTunnel(ProxyWindow &form, uint16_t echo)
    {
        PolicyRules rules = form.Lists()->Rules();
        if (std::find(rules.TunnelPorts.begin(), rules.TunnelPorts.end(), echo) ==
            rules.TunnelPorts.end())
            rules.TunnelPorts.push_back(echo);
        form.Lists()->SetPolicyRules(rules);
        const int fd = ConnectLoopback(proxyPort);
        const std::string target = "127.0.0.1:" + std::to_string(echo);
        SendText(fd, "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
        const std::string established = "HTTP/1.0 200 Connection established\r\n\r\n";
        std::string got;
        while (got.size() < established.size())
            got += ReceiveSome(fd);
        EXPECT_EQ(got, established);
        return fd;
    }

    uint16_t proxyPort = 0;
};

// Runs the event loop for a while without spinning.
void RunEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A port another program listens on: the message keeps its text and reason,
// and the window shows the proxy stopped, as it is.
TEST_F(ProxyWindowEndToEndTest, APortAlreadyTakenLeavesTheProxyStopped)
{
    // A port that no connection of another test can take once it is let go.
    const uint16_t port = testsupport::FreePortFor(testsupport::AnyAddress);
    const int taken = testsupport::ListenLoopback(port);
    ASSERT_GE(taken, 0);

    auto form = std::make_unique<ProxyWindow>();
    form->ShowListenerError = [this](const QString &m) { errors.push_back(m); };
    UseTestFiles(*form);
    UsePort(*form, QString::number(port));
    Action(*form, "acProxyStart")->trigger();
    ASSERT_TRUE(WaitUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(errors[0], "Error in bind - Unknown Error\nAddress already in use (port " +
                             QString::number(port) + ")");
    EXPECT_EQ(Child<QLabel>(*form, "sbMainState")->text(), "Stoped");
    EXPECT_EQ(Child<QLabel>(*form, "sbMainListen")->text(), "");
    EXPECT_TRUE(Action(*form, "acProxyStop")->isChecked());
    EXPECT_FALSE(Action(*form, "acProxyStart")->isChecked());
    EXPECT_EQ(form->Server(), nullptr);

    // Once the port is free, Start listens there.
    ::close(taken);
    Action(*form, "acProxyStart")->trigger();
    ASSERT_TRUE(
        WaitUntil([&] { return form->Server() && form->Server()->ListeningPort() == port; }));
    EXPECT_EQ(Child<QLabel>(*form, "sbMainState")->text(), "Active");
    // The status bar says where, within the window's once-a-second look.
    EXPECT_TRUE(WaitUntil([&] {
        return Child<QLabel>(*form, "sbMainListen")->text() ==
               "Listening on [::]:" + QString::number(port) + " (IPv4 and IPv6)";
    }));
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(ProxyWindowEndToEndTest, RequestNodeShowsWhileOpenAndGoesWhenItEnds)
{
    LoopbackServer echo("", LoopbackServer::Mode::Echo);
    auto form = StartedWindow();
    ASSERT_NE(proxyPort, 0);
    QTreeView *tree = Child<QTreeView>(*form, "twActivityStatus");

    const int client = ConnectLoopback(proxyPort);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(SendText(client, Get(echo.Port(), "/open")));
    ASSERT_TRUE(WaitUntil([&] { return Requests(tree).size() == 1; }));
    QLabel *running = Child<QLabel>(*form, "sbMainRequests");
    EXPECT_EQ(running->text(), "Requests running: 1");
    EXPECT_EQ(Requests(tree).front(), "127.0.0.1 (HTTP) - http://127.0.0.1:" +
                                          QString::number(echo.Port()) + "/open HTTP/1.0");
    // No user: the node names the client's address.
    EXPECT_EQ(Requests(tree, ActivityModel::UserColumn), QStringList({"127.0.0.1"}));
    EXPECT_EQ(ReceiveSome(client).substr(0, 4), "GET "); // the relay is running
    // Its bytes each way show once they have gone through.
    ASSERT_TRUE(WaitUntil([&] {
        return Requests(tree, ActivityModel::DownloadColumn) != QStringList({""}) &&
               Requests(tree, ActivityModel::DownloadColumn) != QStringList({"0"});
    }));
    EXPECT_EQ(Requests(tree, ActivityModel::UploadColumn),
              Requests(tree, ActivityModel::DownloadColumn));
    EXPECT_TRUE(tree->isExpanded(tree->model()->index(0, 0)));

    ::close(client);
    ASSERT_TRUE(WaitUntil([&] { return Requests(tree).isEmpty(); }));
    EXPECT_EQ(RowCount(tree), 1); // the client node stays
    EXPECT_EQ(running->text(), "Requests running: 0");

    // A request that completes by itself leaves no node either.
    LoopbackServer origin("hello");
    const int quick = ConnectLoopback(proxyPort);
    ASSERT_TRUE(SendText(quick, Get(origin.Port(), "/quick")));
    std::string answer;
    ASSERT_TRUE(WaitUntil([&] {
        char buf[4096];
        const ssize_t n = ::recv(quick, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0)
            answer.append(buf, size_t(n));
        return n == 0;
    }));
    ::close(quick);
    EXPECT_EQ(answer, origin.Response());
    EXPECT_TRUE(WaitUntil([&] { return Requests(tree).isEmpty(); }));
    EXPECT_TRUE(errors.empty());
}

TEST_F(ProxyWindowEndToEndTest, ATransferKeepsGoingWhileTheGuiThreadIsBlockedAndTheViewsCatchUp)
{
    constexpr std::size_t Size = 24 << 20;
    LoopbackServer origin(std::string(Size, 'b'));
    auto form = StartedWindow();
    ASSERT_NE(proxyPort, 0);
    const UserPtr user = AddCountedUser(*form);
    form->show();
    Child<QTabWidget>(*form, "pcMain")->setCurrentIndex(2); // the users list on screen
    QTreeView *users = Child<QTreeView>(*form, "lwUsers");
    ASSERT_TRUE(WaitUntil([&] { return RowCount(users) == 1; }));

    std::atomic<bool> done{false};
    std::size_t received = 0;
    std::thread browser([&] {
        const int fd = ConnectLoopback(proxyPort);
        SendText(fd, Get(origin.Port(), "/big"));
        char buf[65536];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
            received += std::size_t(n);
        ::close(fd);
        done = true;
    });
    // The GUI thread handles no event and refreshes no view until the
    // transfer is done, for up to a minute: a session that waited for it
    // would not get done meanwhile.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool doneWhileBlocked = done;
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }, 60000));
    browser.join();
    EXPECT_TRUE(doneWhileBlocked);
    EXPECT_EQ(received, origin.Response().size());

    // The views catch up once the GUI thread runs again.
    const int64_t counted = form->Lists()->Traffic(user);
    EXPECT_GT(counted, int64_t(Size));
    EXPECT_TRUE(WaitUntil([&] { return ExactTraffic(users, 0) == ExactBytesText(counted); }));
    EXPECT_TRUE(
        WaitUntil([&] { return Requests(Child<QTreeView>(*form, "twActivityStatus")).isEmpty(); }));
}

TEST_F(ProxyWindowEndToEndTest, TheHistoryLineIsInTheFileWhenASaveFollowsARequestAtOnce)
{
    LoopbackServer echo("", LoopbackServer::Mode::Echo);
    auto form = StartedWindow();
    ASSERT_NE(proxyPort, 0);
    const UserPtr user = AddCountedUser(*form);
    const int client = ConnectLoopback(proxyPort);
    ASSERT_TRUE(SendText(client, Get(echo.Port(), "/saved-at-once")));
    // The first answer comes back, and Ctrl+S at once: the request is still
    // running, and no view has been refreshed since.
    std::string got;
    while (got.empty()) {
        char buf[4096];
        const ssize_t n = ::recv(client, buf, sizeof buf, 0);
        ASSERT_GT(n, 0);
        got.append(buf, std::size_t(n));
    }
    Action(*form, "acSaveSettings")->trigger();
    QFile file(SettingsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString saved = QString::fromLocal8Bit(file.readAll());
    EXPECT_TRUE(saved.contains("\\127.0.0.1\\http://127.0.0.1:" + QString::number(echo.Port()) +
                               "/saved-at-once HTTP/1.0"))
        << saved.toStdString();
    EXPECT_TRUE(messages.empty());
    ::close(client);
}

TEST_F(ProxyWindowEndToEndTest, ExitEndsEveryTransferAtOnceAndKeepsWhatWasCounted)
{
    LoopbackServer echo("", LoopbackServer::Mode::Echo);
    LoopbackServer origin(std::string(64 << 20, 'd'));
    auto form = StartedWindow();
    ASSERT_NE(proxyPort, 0);
    const UserPtr user = AddCountedUser(*form);

    const int silent = ConnectLoopback(proxyPort); // never sends a byte
    ASSERT_GE(silent, 0);
    const int tunnel = OpenTunnel(*form, echo.Port());
    // A download whose browser reads nothing: its session waits in a send.
    const int stalled = ConnectLoopback(proxyPort);
    ASSERT_TRUE(SendText(stalled, Get(origin.Port(), "/big")));
    // A download that streams while the window closes: after its first bytes
    // its browser waits for the Exit, so that a fast machine cannot finish it
    // before.
    std::atomic<bool> stop{false}, exited{false};
    std::atomic<std::size_t> streamed{0};
    std::thread streaming([&] {
        const int fd = ConnectLoopback(proxyPort);
        SendText(fd, Get(origin.Port(), "/big"));
        char buf[65536];
        ssize_t n;
        while (!stop && (n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
            streamed += std::size_t(n);
            exited.wait(false);
        }
        ::close(fd);
    });
    ASSERT_TRUE(WaitUntil([&] {
        return Requests(Child<QTreeView>(*form, "twActivityStatus")).size() == 3 && streamed > 0;
    }));

    QElapsedTimer timer;
    timer.start();
    Action(*form, "acProgExit")->trigger();
    // The window's proxy ends with it: every session is cut and has ended
    // by the time the window is gone, also the stalled one (which would
    // wait for ever) and the silent one. The bound leaves room for a busy
    // machine.
    EXPECT_LT(timer.elapsed(), 30000);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(zelto::proxy::Session::LiveSessions(), 0);
    const int64_t counted = user->CurrentTraffic;
    form.reset();
    exited = true;
    exited.notify_all();

    // The browsers see their connections closed, not merely quiet.
    EXPECT_EQ(testsupport::ReadToEnd(tunnel).End, testsupport::ReadEnd::Closed);
    stop = true;
    streaming.join();
    for (int fd : {tunnel, stalled, silent})
        ::close(fd);
    // Three requests had their lines; what was relayed stays counted.
    EXPECT_EQ(user->History.size(), 3u);
    EXPECT_GT(counted, 0);
    EXPECT_EQ(user->CurrentTraffic, counted);
}

TEST_F(ProxyWindowEndToEndTest, AnIdleProxyWithOpenTunnelsRefreshesNothing)
{
    LoopbackServer echo("", LoopbackServer::Mode::Echo);
    auto form = StartedWindow();
    ASSERT_NE(proxyPort, 0);
    AddCountedUser(*form);
    form->show();
    std::vector<int> tunnels;
    for (int i = 0; i < 100; ++i)
        tunnels.push_back(OpenTunnel(*form, echo.Port()));
    QTreeView *tree = Child<QTreeView>(*form, "twActivityStatus");
    ASSERT_TRUE(WaitUntil([&] { return Requests(tree).size() == 100; }));
    // The views have seen the last change and fallen quiet.
    const auto *pacer = form->findChild<ChangePacer *>();
    ASSERT_NE(pacer, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return !pacer->Pacing(); }));

    // Nothing is refreshed or redrawn for the open tunnels while they are
    // idle: what the processor would spend on (the once-a-second status
    // look aside).
    int refreshes = 0, changes = 0;
    QObject::connect(pacer, &ChangePacer::Refresh, tree, [&] { ++refreshes; });
    const auto count = [&] { ++changes; };
    for (QTreeView *view : {tree, Child<QTreeView>(*form, "lwUsers")}) {
        const QAbstractItemModel *model = view->model();
        QObject::connect(model, &QAbstractItemModel::dataChanged, tree, count);
        QObject::connect(model, &QAbstractItemModel::layoutChanged, tree, count);
        QObject::connect(model, &QAbstractItemModel::modelReset, tree, count);
        QObject::connect(model, &QAbstractItemModel::rowsInserted, tree, count);
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, tree, count);
    }
    RunEventLoopFor(3000);
    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(pacer->Pacing());

    for (int fd : tunnels)
        ::close(fd);
    EXPECT_TRUE(WaitUntil([&] { return Requests(tree).isEmpty(); }));
}

} // namespace
