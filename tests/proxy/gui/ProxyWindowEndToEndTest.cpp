// The real window with the real engine on 127.0.0.1: the activity tree while a
// request is open, and closing the window while sessions are still running.
#include "tests/proxy/gui/ProxyWindowFixture.h"

#include "proxy/gui/ProxyView.h"
#include "proxy/gui/WindowActivitySink.h"
#include "tests/proxy/engine/LoopbackServer.h"
#include "tests/support/TestSupport.h"

#include <QLineEdit>
#include <QTreeWidget>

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
        Child<OptionsDialog>(*form)->edPort->setText(QString::number(testsupport::FreePort()));
        Action(*form, "acProxyStart")->trigger();
        EXPECT_TRUE(
            WaitUntil([&] { return form->Server() && form->Server()->ListeningPort() != 0; }));
        proxyPort = form->Server() ? form->Server()->ListeningPort() : 0;
        return form;
    }

    static std::string Get(uint16_t origin, const char *path)
    {
        const std::string host = "127.0.0.1:" + std::to_string(origin);
        return "GET http://" + host + path + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n";
    }

    // Text of the only client node's children.
    static QStringList Requests(QTreeWidget *tree)
    {
        QStringList out;
        if (QTreeWidgetItem *client = FindClientNode(tree, "127.0.0.1", false))
            for (int i = 0; i < client->childCount(); ++i)
                out << client->child(i)->text(0);
        return out;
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

    uint16_t proxyPort = 0;
};

TEST_F(ProxyWindowEndToEndTest, RequestNodeShowsWhileOpenAndGoesWhenItEnds)
{
    LoopbackServer echo("", LoopbackServer::Mode::Echo);
    auto form = StartedWindow();
    ASSERT_NE(proxyPort, 0);

    const int client = ConnectLoopback(proxyPort);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(SendText(client, Get(echo.Port(), "/open")));
    ASSERT_TRUE(WaitUntil(
        [&] { return Requests(Child<QTreeWidget>(*form, "twActivityStatus")).size() == 1; }));
    const QString node = Requests(Child<QTreeWidget>(*form, "twActivityStatus")).front();
    EXPECT_EQ(node, "127.0.0.1 (HTTP) - http://127.0.0.1:" + QString::number(echo.Port()) +
                        "/open HTTP/1.0");
    EXPECT_EQ(ReceiveSome(client).substr(0, 4), "GET "); // the relay is running

    ::close(client);
    ASSERT_TRUE(WaitUntil(
        [&] { return Requests(Child<QTreeWidget>(*form, "twActivityStatus")).isEmpty(); }));
    EXPECT_EQ(Child<QTreeWidget>(*form, "twActivityStatus")->topLevelItemCount(),
              1); // the client node stays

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
    EXPECT_TRUE(WaitUntil(
        [&] { return Requests(Child<QTreeWidget>(*form, "twActivityStatus")).isEmpty(); }));
    EXPECT_TRUE(errors.empty());
}

TEST_F(ProxyWindowEndToEndTest, ClosingWithSessionsOpenReturnsAndLeavesThemSafe)
{
    LoopbackServer echo("", LoopbackServer::Mode::Echo);
    auto form = StartedWindow();
    ASSERT_NE(proxyPort, 0);
    auto user = std::make_shared<zelto::proxy::ProxyUser>(
        zelto::proxy::ProxyUser{"ann", "127.0.0.1", 0, UploadDownload, 0, true, {}, {}, {}, {}});
    form->Lists()->AddUser(user);
    AddUserRow(Child<QTreeWidget>(*form, "lwUsers"), user, *form->Lists());

    const int silent = ConnectLoopback(proxyPort); // never sends a byte
    const int transfer = ConnectLoopback(proxyPort);
    ASSERT_GE(silent, 0);
    ASSERT_GE(transfer, 0);
    ASSERT_TRUE(SendText(transfer, Get(echo.Port(), "/long")));
    ASSERT_TRUE(WaitUntil(
        [&] { return Requests(Child<QTreeWidget>(*form, "twActivityStatus")).size() == 1; }));
    ReceiveSome(transfer);
    ASSERT_TRUE(WaitUntil([&] {
        return Child<QTreeWidget>(*form, "lwUsers")
                   ->topLevelItem(0)
                   ->text(CurrentTrafficColumn)
                   .trimmed() != "";
    }));

    std::weak_ptr<WindowActivitySink> sink = form->Sink();
    form->close(); // would hang if a session kept the GUI thread waiting
    EXPECT_TRUE(sink.lock()->Closed());
    form.reset(); // the widgets are gone; the sessions are not

    // The transfer goes on counting into the user it holds, without a window.
    ASSERT_TRUE(SendText(transfer, "more bytes after the window closed"));
    EXPECT_EQ(ReceiveSome(transfer).substr(0, 4), "more");
    ::close(transfer);
    ::close(silent);
    // Every session and the listener let go of the window's sink.
    EXPECT_TRUE(WaitUntil([&] { return sink.expired(); }));
    // No session is left to touch the record now.
    EXPECT_EQ(user->History.size(), 1u);
    EXPECT_GT(user->CurrentTraffic, 0);
}

} // namespace
