// A window attached to zelto-proxyd, which runs as a process of its own in a
// temporary state folder: the window shows what only the service's file
// holds, its commands are carried out by the service, it follows the
// service's counters, says so when the service goes, and attaches again when
// it is back.
#include "proxy/service/ProxyMirror.h"
#include "tests/proxy/engine/LoopbackServer.h"
#include "tests/proxy/gui/ListTestSupport.h"
#include "tests/proxy/gui/ProxyWindowFixture.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/ModalTestSupport.h"
#include "tests/support/PortSupport.h"
#include "tests/support/ProgramTestSupport.h"
#include "tests/support/ServiceTestSupport.h"
#include "tests/support/TestSupport.h"

#include "proxy/gui/UserDialog.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <grp.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace proxytest;
using enginetest::LoopbackServer;
using testsupport::WaitUntil;

// "ann" for 127.0.0.1, counted both ways: a user that only the service's
// file holds.
const char *const ServiceSettings =
    "<USERS>\r\n<USER>\r\n<NAME>ann</NAME>\r\n<IP>127.0.0.1</IP>\r\n"
    "<MAX_TRAFFIC>0</MAX_TRAFFIC>\r\n<TRAFICTYPE>3</TRAFICTYPE>\r\n"
    "<CURRTRAFF>0</CURRTRAFF>\r\n<ENABLED>-1</ENABLED>\r\n</USER>\r\n</USERS>\r\n";

// The service as a process, on a port the system picks, its control socket
// in its state folder.
class ServiceProcess : public testsupport::ServiceProgram
{
public:
    explicit ServiceProcess(const QTemporaryDir &state)
        : ServiceProgram("zelto-proxyd",
                         {"--state-dir", state.path(), "--control", state.filePath("control")},
                         testsupport::ServiceEnvironment(state)),
          control_(state.filePath("control"))
    {}

    // Started (again) and listening; its port.
    bool Listening()
    {
        const QRegularExpressionMatch at =
            QRegularExpression(R"(^Listening on \S*:(\d+))").match(WaitForLine("Listening on "));
        port_ = at.hasMatch() ? uint16_t(at.captured(1).toUInt()) : 0;
        return port_ != 0;
    }
    const QString &ControlPath() const { return control_; }
    uint16_t Port() const { return port_; }

private:
    QString control_;
    uint16_t port_ = 0;
};

class ProxyAttachTest : public ProxyWindowTest
{
protected:
    void SetUp() override
    {
        ProxyWindowTest::SetUp();
        ASSERT_TRUE(state.isValid());
        ASSERT_TRUE(testsupport::WriteFileBytes(state.filePath("options.ini"),
                                                "[Option]\nLocalPort=0\nAutoSaveMinutes=0\n"));
        ASSERT_TRUE(testsupport::WriteFileBytes(state.filePath("settings.xml"), ServiceSettings));
        service = std::make_unique<ServiceProcess>(state);
        ASSERT_TRUE(service->Listening()) << service->Errors();
    }

    // A window attached to the service, shown, its messages recorded.
    std::unique_ptr<ProxyWindow> AttachedWindow()
    {
        auto mirror = std::make_unique<ProxyMirror>(service->ControlPath());
        mirror->Attach();
        EXPECT_TRUE(WaitUntil([&] { return mirror->State() == ProxyMirror::Link::Attached; }))
            << mirror->LinkText().toStdString();
        auto form = std::make_unique<ProxyWindow>(std::move(mirror));
        form->ShowMessage = [this](const QString &text, const QString &caption, bool) {
            messages.push_back(caption + ": " + text);
        };
        form->ShowListenerError = [this](const QString &m) { errors.push_back(m); };
        form->show();
        return form;
    }

    // One request through the service from `source`; its status line, or
    // how the connection ended.
    std::string Fetch(const char *source, const char *path)
    {
        const int fd = testsupport::ConnectLoopback(service->Port(), source);
        if (fd < 0)
            return "<no connection>";
        testsupport::SendText(fd, testsupport::GetRequest(origin.Port(), path));
        const testsupport::ReadResult got = testsupport::ReadToEnd(fd, 10000);
        ::close(fd);
        if (got.End != testsupport::ReadEnd::Closed)
            return "<not closed>";
        return got.Bytes.substr(0, got.Bytes.find("\r\n"));
    }

    QTemporaryDir state;
    std::unique_ptr<ServiceProcess> service;
    LoopbackServer origin{std::string(100000, 'o')};
};

TEST_F(ProxyAttachTest, ShowsTheServicesUsersAddsOneTheServiceAdmitsAndFollowsItsCounters)
{
    auto form = AttachedWindow();
    auto *users = Child<QTreeView>(*form, "lwUsers");
    EXPECT_EQ(form->windowTitle(), "Zelto Proxy Server - Proxy service on this machine");
    EXPECT_EQ(Child<QLabel>(*form, "sbMainService")->text(), "Service");
    EXPECT_EQ(Child<QLabel>(*form, "sbMainService")->toolTip(), "Proxy service on this machine");
    ASSERT_TRUE(WaitUntil([&] { return RowCount(users) == 1; }));
    EXPECT_EQ(RowTexts(users, 0).value(0), "ann");
    EXPECT_TRUE(WaitUntil(
        [&] { return Child<QLabel>(*form, "sbMainListen")->text().startsWith("Listening on"); }));

    // 127.0.0.2 is no user of the service yet: refused.
    EXPECT_EQ(Fetch("127.0.0.2", "/before"), "HTTP/1.0 403 Forbidden");
    ASSERT_TRUE(testsupport::WhileModal<UserDialog>([&] { Action(*form, "acUserAdd")->trigger(); },
                                                    [](UserDialog &dialog) {
                                                        dialog.edUserName->setText("bob");
                                                        dialog.edIP->setText("127.0.0.2");
                                                        dialog.accept();
                                                    }));
    // The window's list shows it once the service has it.
    ASSERT_TRUE(WaitUntil([&] { return RowCount(users) == 2; }));
    EXPECT_EQ(RowTexts(users, 1).value(0), "bob");
    EXPECT_EQ(Fetch("127.0.0.2", "/after"), "HTTP/1.1 200 OK");

    // ann's counter moves in the service, and the window follows.
    EXPECT_EQ(Fetch("127.0.0.1", "/counted"), "HTTP/1.1 200 OK");
    EXPECT_TRUE(
        WaitUntil([&] { return form->Lists()->Traffic(form->Lists()->Users()[0]) > 100000; }));
    EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
}

TEST_F(ProxyAttachTest, TheServiceGoneIsSaidAndCommandsWaitUntilItIsBack)
{
    auto form = AttachedWindow();
    auto *state = Child<QLabel>(*form, "sbMainService");
    ASSERT_TRUE(Action(*form, "acUserAdd")->isEnabled());

    service->Kill();
    ASSERT_TRUE(WaitUntil([&] { return state->text() == "Service not reachable"; }));
    EXPECT_FALSE(Action(*form, "acUserAdd")->isEnabled());
    EXPECT_FALSE(Action(*form, "acProxyStart")->isEnabled());
    EXPECT_EQ(state->toolTip(), "The proxy service stopped; attaching again when it is back.");
    // What it showed stays.
    EXPECT_EQ(RowCount(Child<QTreeView>(*form, "lwUsers")), 1);
    // A change that cannot reach the service is not dropped without a word.
    form->Mirror()->AddUser(UserFields{"lost", "127.0.0.9", 0, 1, true, {}});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains("did not carry out the change")) << messages[0].toStdString();

    // The service starts again over its stale socket; the window comes back
    // by itself.
    ASSERT_TRUE(service->Start() && service->Listening()) << service->Errors();
    ASSERT_TRUE(WaitUntil([&] { return state->text() == "Service"; }, 20000));
    EXPECT_TRUE(Action(*form, "acUserAdd")->isEnabled());
    EXPECT_EQ(RowTexts(Child<QTreeView>(*form, "lwUsers"), 0).value(0), "ann");
}

TEST_F(ProxyAttachTest, ASecondWindowSeesTheFirstOnesEditsAndSaveIsTheServices)
{
    auto first = AttachedWindow();
    auto second = AttachedWindow();
    auto *users = Child<QTreeView>(*first, "lwUsers");
    ASSERT_TRUE(WaitUntil([&] { return RowCount(users) == 1; }));
    SelectRow(users, 0);
    Action(*first, "acEnableUser")->trigger();
    EXPECT_TRUE(WaitUntil([&] {
        const auto listed = second->Lists()->Users();
        return listed.size() == 1 && !second->Lists()->Fields(listed[0]).Enabled;
    }));

    Action(*second, "acSaveSettings")->trigger();
    EXPECT_TRUE(WaitUntil([&] {
        return testsupport::ReadFileBytes(state.filePath("settings.xml")).find("<ENABLED>0") !=
               std::string::npos;
    }));

    // Stop and Start are the service's: it stops listening, and listens again.
    Action(*first, "acProxyStop")->trigger();
    EXPECT_TRUE(WaitUntil([&] {
        if (Child<QLabel>(*second, "sbMainState")->text() != "Stoped")
            return false;
        const int fd = testsupport::ConnectLoopback(service->Port());
        if (fd >= 0)
            ::close(fd);
        return fd < 0;
    }));
    Action(*second, "acProxyStart")->trigger();
    EXPECT_TRUE(
        WaitUntil([&] { return Child<QLabel>(*first, "sbMainState")->text() == "Active"; }));
    EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
}

// The program started by a person outside the service's group: one clear
// sentence, and no proxy of its own beside the service->
TEST_F(ProxyAttachTest, AWindowOutsideTheGroupIsToldWhyAndRunsNoProxy)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the window as another user";
    // The socket's folder may be passed through: the socket itself (0660,
    // the service's group) is what keeps the window out.
    ASSERT_EQ(::chmod(QFile::encodeName(state.path()).constData(), 0711), 0);
    QTemporaryDir home;
    ASSERT_EQ(::chown(QFile::encodeName(home.path()).constData(), 65534, 65534), 0);
    QProcess window;
    QProcessEnvironment environment = testsupport::ProgramEnvironment(home);
    environment.insert("ZELTO_PROXY_CONTROL", service->ControlPath());
    window.setProcessEnvironment(environment);
    window.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(99);
    });
    window.start(QCoreApplication::applicationDirPath() + "/ZeltoHTTPProxy", {});
    QString told;
    EXPECT_TRUE(WaitUntil(
        [&] {
            told += QString::fromLocal8Bit(window.readAllStandardError());
            return told.contains("You are not allowed to manage the proxy service on this machine: "
                                 "ask to be added to the group zelto-admin") ||
                   window.state() == QProcess::NotRunning;
        },
        20000))
        << told.toStdString();
    EXPECT_TRUE(told.contains("You are not allowed to manage the proxy service on this machine: "
                              "ask to be added to the group zelto-admin"))
        << told.toStdString();
    // Its box waits for a person; it listens nowhere meanwhile.
    EXPECT_FALSE(testsupport::ProcessListensOn(pid_t(window.processId()), DefaultLocalPort));
    window.kill();
    window.waitForFinished(10000);
}

} // namespace
