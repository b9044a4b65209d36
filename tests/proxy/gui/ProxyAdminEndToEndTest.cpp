// The administrator's path through the real window and engine on 127.0.0.1:
// users and policy set through the commands, requests admitted, refused,
// counted and recorded, and everything read back by the next start.
#include "tests/proxy/gui/ProxyWindowFixture.h"

#include "proxy/engine/Request.h"
#include "proxy/engine/Session.h"
#include "proxy/gui/HistoryDialog.h"
#include "proxy/gui/PolicyDialog.h"
#include "proxy/gui/UserDialog.h"
#include "proxy/model/AdminText.h"
#include "proxy/views/UsersModel.h"
#include "tests/proxy/engine/LoopbackServer.h"
#include "tests/proxy/gui/ListTestSupport.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/ModalTestSupport.h"
#include "tests/support/PortSupport.h"
#include "tests/support/ProcessTestSupport.h"
#include "tests/support/SettingsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

using namespace proxytest;
using enginetest::LoopbackServer;
using testsupport::ConnectLoopback;
using testsupport::ReadAll;
using testsupport::SendText;
using testsupport::WaitUntil;
using testsupport::WhileModal;

namespace {

// Adds a real shown window whose listener errors go to the fixture's errors list. It also adds
// helpers that start the proxy on a free port and send one request through it.
class ProxyAdminTest : public ProxyWindowTest
{
protected:
    // A shown window whose proxy runs for real on a free port.
    std::unique_ptr<ProxyWindow> ShownWindow()
    {
        // Listener errors are caught here instead of being shown. UseTestFiles runs before show,
        // because the window reads its options as it first shows.
        auto form = std::make_unique<ProxyWindow>();
        form->ShowListenerError = [this](const QString &m) { errors.push_back(m); };
        UseTestFiles(*form);
        form->show();
        return form;
    }

    uint16_t Start(ProxyWindow &form)
    {
        // A port the Options dialog accepts when a test presses OK in it
        // later, which nothing but this proxy listens on.
        UsePort(form, QString::number(testsupport::FreePortFor(testsupport::AnyAddress)));
        // The proxy counts as started once the server reports a non-zero listening port. On
        // timeout this returns 0, which the callers' ASSERT_NE(proxy, 0) turns into a stop.
        Action(form, "acProxyStart")->trigger();
        EXPECT_TRUE(WaitUntil([&] { return form.Server() && form.Server()->ListeningPort(); }));
        return form.Server() ? form.Server()->ListeningPort() : 0;
    }

    // One request through the proxy; the whole answer, read while the event
    // loop runs, up to the proxy's close.
    static std::string Fetch(uint16_t proxy, uint16_t origin, const std::string &path)
    {
        // The request is an absolute-form HTTP/1.0 GET with a matching Host header. With HTTP/1.0
        // the proxy closes the connection after one answer, and that close marks the end.
        const int fd = ConnectLoopback(proxy);
        EXPECT_GE(fd, 0);
        const std::string host = "127.0.0.1:" + std::to_string(origin);
        SendText(fd, "GET http://" + host + path + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n");
        std::string answer;
        // A non-blocking recv is polled inside WaitUntil. Zero means the peer closed; a negative
        // result other than EAGAIN is an error, and both end the wait. EAGAIN only means no data
        // yet.
        const bool closed = WaitUntil([&] {
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0)
                answer.append(buf, size_t(n));
            return n == 0 || (n < 0 && errno != EAGAIN);
        });
        ::close(fd);
        // If the wait runs out, the marker is added so the comparison fails and shows that the
        // connection never closed.
        return closed ? answer : answer + "<still open>";
    }

    // Selects exactly one row of a tree view, as a click would, which is what enables the
    // selection-bound commands.
    static void Select(QTreeView *list, int row) { SelectRow(list, row); }
};

TEST_F(ProxyAdminTest, UsersAndPolicyThroughTheCommandsSurviveARestart)
{
    // Every request passed through to the origin must come back as exactly origin.Response().
    LoopbackServer origin("hello from origin");
    uint16_t proxy = 0;
    {
        auto form = ShownWindow();
        // The first start has no settings file yet, and says nothing of it.
        ASSERT_TRUE(messages.empty());

        // A limit typed as "1" reads back as BytesPerMegabyte, so the field is in megabytes.
        ASSERT_TRUE(WhileModal<UserDialog>([&] { Action(*form, "acUserAdd")->trigger(); },
                                           [](UserDialog &f) {
                                               f.edUserName->setText("ann");
                                               f.edIP->setText("127.0.0.1");
                                               f.edMaxTraffic->setText("1");
                                               f.rbUploadDownload->setChecked(true);
                                               f.accept();
                                           }));
        // Action index 1 is stored as Error404 and answered with the 404 reply. Index 0, added
        // next, shows as "Drop request" and answers nothing at all.
        ASSERT_TRUE(WhileModal<PolicyDialog>([&] { Action(*form, "acAddWebPolicy")->trigger(); },
                                             [](PolicyDialog &f) {
                                                 f.edURL->setText("/blocked");
                                                 f.cbAction->setCurrentIndex(1);
                                                 f.accept();
                                             }));
        ASSERT_TRUE(WhileModal<PolicyDialog>([&] { Action(*form, "acAddWebPolicy")->trigger(); },
                                             [](PolicyDialog &f) {
                                                 f.edURL->setText("/dropped");
                                                 f.cbAction->setCurrentIndex(0);
                                                 f.accept();
                                             }));
        ASSERT_EQ(RowCount(Child<QTreeView>(*form, "lwUsers")), 1);
        ASSERT_EQ(RowCount(Child<QTreeView>(*form, "lwPolicy")), 2);

        proxy = Start(*form);
        ASSERT_NE(proxy, 0);
        EXPECT_EQ(Fetch(proxy, origin.Port(), "/ok"), origin.Response());
        // A longer path under "/blocked" still matches that policy.
        EXPECT_EQ(Fetch(proxy, origin.Port(), "/blocked/page"),
                  ProxyReply(NotFoundStatus, {"404 Host Not Found"}));
        EXPECT_EQ(Fetch(proxy, origin.Port(), "/dropped"), "");

        // Counted for ann, both directions, and shown in her row.
        int64_t counted = 0;
        // The count must pass the answer's size alone; with UploadDownload the request's bytes add
        // to it.
        ASSERT_TRUE(WaitUntil([&] {
            counted = form->Lists()->Traffic(form->Lists()->Users()[0]);
            return counted > int64_t(origin.Response().size());
        }));
        // The row's tooltip is polled, because it must come to show exactly the counted bytes.
        EXPECT_TRUE(WaitUntil([&] {
            return ExactTraffic(Child<QTreeView>(*form, "lwUsers"), 0) == ExactBytesText(counted);
        }));

        // Disabled: refused with both lines, and nothing more is recorded.
        Select(Child<QTreeView>(*form, "lwUsers"), 0);
        EXPECT_TRUE(Action(*form, "acEnableUser")->isEnabled());
        Action(*form, "acEnableUser")->trigger();
        EXPECT_EQ(Fetch(proxy, origin.Port(), "/later"),
                  ProxyReply(ForbiddenStatus, {"Account disabled. ", "Access deny"}));
        // The second trigger enables ann again, which is why she reads back as enabled after the
        // restart.
        Action(*form, "acEnableUser")->trigger();

        // The history dialog shows the one admitted request.
        ASSERT_TRUE(WhileModal<HistoryDialog>(
            [&] { Action(*form, "acUserHistory")->trigger(); },
            [&](HistoryDialog &f) {
                // Only "/ok" made a history row; the 404, dropped and refused requests added none.
                // Column 2 holds the client address and column 3 the request line.
                const QAbstractItemModel *model = f.lwHistory->model();
                ASSERT_EQ(model->rowCount(), 1);
                EXPECT_EQ(model->index(0, 2).data().toString(), "127.0.0.1");
                EXPECT_EQ(model->index(0, 3).data().toString(),
                          "http://127.0.0.1:" + QString::number(origin.Port()) + "/ok HTTP/1.0");
                f.reject();
            }));
        // Closing saves the settings file, which must exist below, and no message means the save
        // went through.
        form->close();
        EXPECT_TRUE(messages.empty());
    }
    ASSERT_TRUE(QFile::exists(SettingsFile()));

    // The next start reads the same users, counters, histories and policy.
    auto again = ShownWindow();
    EXPECT_TRUE(messages.empty());
    // A new window reads the file at show, so everything below comes from disk and not from the
    // first window.
    const auto &lists = *again->Lists();
    ASSERT_EQ(lists.Users().size(), 1u);
    const ProxyUser &ann = *lists.Users()[0];
    EXPECT_EQ(ann.Name, "ann");
    EXPECT_EQ(ann.MaxTraffic, BytesPerMegabyte);
    EXPECT_EQ(ann.TrafficType, UploadDownload);
    EXPECT_TRUE(ann.Enabled);
    EXPECT_GT(ann.CurrentTraffic, 0);
    ASSERT_EQ(ann.History.size(), 1u);
    EXPECT_TRUE(ann.History[0].When.has_value());
    EXPECT_NE(ann.History[0].URL.find("/ok HTTP/1.0"), std::string::npos);
    ASSERT_EQ(lists.Policy().size(), 2u);
    EXPECT_EQ(lists.Policy()[0]->URL, "/blocked");
    EXPECT_EQ(lists.Policy()[0]->ActionIndex, Error404);
    EXPECT_EQ(ExactTraffic(Child<QTreeView>(*again, "lwUsers"), 0),
              ExactBytesText(ann.CurrentTraffic));
    // Row 1 is the second policy, and column 1 shows its action as text.
    EXPECT_EQ(Cell(Child<QTreeView>(*again, "lwPolicy"), 1, 1), "Drop request");
}

// With nothing selected, each user command is disabled both as an action and as its toolbar
// button. Adding works without a selection.
TEST_F(ProxyAdminTest, SelectionBoundCommandsFollowTheSelectionOnMenuAndToolbar)
{
    auto form = ShownWindow();
    const auto userCommands = {Action(*form, "acUserEdit"), Action(*form, "acUserDel"),
                               Action(*form, "acEnableUser"), Action(*form, "acResetTraffic"),
                               Action(*form, "acUserHistory")};
    // The toolbar button is found through widgetForAction, so its state is checked apart from the
    // action's.
    const auto button = [&](QAction *a) {
        return qobject_cast<QToolButton *>(
            Child<QToolBar>(*form, "ActionToolBar1")->widgetForAction(a));
    };
    for (QAction *a : userCommands) {
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
        EXPECT_FALSE(button(a)->isEnabled());
    }
    EXPECT_TRUE(Action(*form, "acUserAdd")->isEnabled());
    EXPECT_TRUE(Action(*form, "acAddWebPolicy")->isEnabled());

    ASSERT_TRUE(WhileModal<UserDialog>([&] { Action(*form, "acUserAdd")->trigger(); },
                                       [](UserDialog &f) {
                                           f.edUserName->setText("bob");
                                           f.edIP->setText("10.0.0.52");
                                           f.accept();
                                       }));
    ASSERT_TRUE(WhileModal<PolicyDialog>([&] { Action(*form, "acAddWebPolicy")->trigger(); },
                                         [](PolicyDialog &f) {
                                             f.edURL->setText("x");
                                             f.accept();
                                         }));
    // Another tab is showing: the states still follow the lists.
    Child<QTabWidget>(*form, "pcMain")->setCurrentIndex(0);
    // The commands follow the list selection even while another tab shows.
    Select(Child<QTreeView>(*form, "lwUsers"), 0);
    for (QAction *a : userCommands) {
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
        EXPECT_TRUE(button(a)->isEnabled());
    }
    EXPECT_FALSE(Action(*form, "acEditWebPolicy")->isEnabled());
    Select(Child<QTreeView>(*form, "lwPolicy"), 0);
    EXPECT_TRUE(Action(*form, "acEditWebPolicy")->isEnabled());
    EXPECT_TRUE(Action(*form, "acDeleteWebPolicy")->isEnabled());

    // With the fixture's answer set to yes, the delete goes ahead and the confirmation names the
    // user. Once the row is gone, the commands disable again.
    answer = true;
    Action(*form, "acUserDel")->trigger();
    EXPECT_EQ(messages.back(), "Attention: Delete user - bob");
    EXPECT_EQ(RowCount(Child<QTreeView>(*form, "lwUsers")), 0);
    for (QAction *a : userCommands)
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
}

TEST_F(ProxyAdminTest, SaveSettingsReportsFailuresAndAWriteFaultKeepsTheWindowOpen)
{
    auto form = ShownWindow();
    messages.clear();
    ASSERT_TRUE(WhileModal<UserDialog>([&] { Action(*form, "acUserAdd")->trigger(); },
                                       [](UserDialog &f) {
                                           f.edUserName->setText("kept");
                                           f.edIP->setText("10.0.0.51");
                                           f.accept();
                                       }));
    // The saved file must hold the added user's name tag, and these bytes serve as the reference
    // below.
    Action(*form, "acSaveSettings")->trigger(); // Ctrl+S
    const std::string saved = testsupport::ReadFileBytes(SettingsFile());
    ASSERT_NE(saved.find("<NAME>kept</NAME>"), std::string::npos);

    {
        // A write that fails part-way: reported, the old file intact, and the
        // close abandoned.
        testsupport::WriteFaultGuard fault(1, "No space left on device");
        ASSERT_TRUE(WhileModal<UserDialog>([&] { Action(*form, "acUserAdd")->trigger(); },
                                           [](UserDialog &f) {
                                               f.edUserName->setText("new");
                                               f.edIP->setText("10.0.0.50");
                                               f.accept();
                                           }));
        // The save at close fails partway, so close() returns false and the window stays shown.
        // The settings file still holds the bytes saved before.
        EXPECT_FALSE(form->close());
        EXPECT_TRUE(form->isVisible());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], "Zelto Proxy Server: No space left on device.");
        EXPECT_EQ(testsupport::ReadFileBytes(SettingsFile()), saved);
    }

    // A read-only file is only reported: the close goes on.
    messages.clear();
    // Making the file owner-read-only only brings a message: unlike the write fault, close()
    // returns true and the file keeps its bytes.
    QFile::setPermissions(SettingsFile(), QFileDevice::ReadOwner);
    EXPECT_TRUE(form->close());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].startsWith("Error: Can't save read-only file "));
    EXPECT_EQ(testsupport::ReadFileBytes(SettingsFile()), saved);
}

TEST_F(ProxyAdminTest, AnUnwritablePlacementKeepsTheWindowOpen)
{
    auto form = ShownWindow();
    messages.clear();
    {
        // While the window's placement cannot be stored, close() is refused and the message names
        // the key that failed. Once the scope ends, closing works.
        testsupport::UnwritableSettingsScope unwritable;
        EXPECT_FALSE(form->close());
        EXPECT_TRUE(form->isVisible());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], "Zelto Proxy Server: Failed to set data for 'Width'.");
    }
    // The settings file was saved before; closing again succeeds.
    EXPECT_TRUE(QFile::exists(SettingsFile()));
    EXPECT_TRUE(form->close());
}

TEST_F(ProxyAdminTest, AnUnreadableFlagKeepsTheWholeFileAside)
{
    const std::string file = "<USER>\r\n<NAME>a</NAME>\r\n<ENABLED>maybe</ENABLED>\r\n</USER>\r\n"
                             "<USER>\r\n<NAME>b</NAME>\r\n</USER>\r\n";
    ASSERT_TRUE(testsupport::WriteFileBytes(SettingsFile(), file));
    auto form = ShownWindow();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Zelto Proxy Server: 'maybe' is not a valid boolean value.\nReading "
                           "stopped at line 3 of " +
                               QFileInfo(SettingsFile()).absoluteFilePath() + ".");
    ASSERT_EQ(RowCount(Child<QTreeView>(*form, "lwUsers")), 1);
    EXPECT_FALSE(form->Lists()->Users()[0]->Enabled);
    // The save at close writes what was read; the user after it stays in the
    // copy kept aside.
    form->close();
    // The close saves only what was read, and the file as it was before is kept as ".bak", with
    // user "b" still in it.
    EXPECT_EQ(testsupport::ReadFileBytes(SettingsFile() + ".bak"), file);
}

TEST_F(ProxyAdminTest, WithDescriptorsRunningOutTheWindowKeepsItsReserveAndServesAgainAfter)
{
    LoopbackServer origin("served");
    auto form = ShownWindow();
    const uint16_t proxy = Start(*form);
    ASSERT_NE(proxy, 0);
    // One request, one dialog and one save first: what is set up at first use
    // is done before anything is counted.
    ASSERT_EQ(Fetch(proxy, origin.Port(), "/first"), origin.Response());
    // The first request, dialog and save are done before the flood. Whatever they set up on first
    // use then takes no descriptor during the counted part.
    ASSERT_TRUE(WhileModal<OptionsDialog>([&] { Action(*form, "acOptions")->trigger(); },
                                          [](OptionsDialog &f) { f.accept(); }));
    Action(*form, "acSaveSettings")->trigger();
    messages.clear();
    // Every session from the first request must be gone before the flood begins.
    ASSERT_TRUE(WaitUntil([] { return Session::LiveSessions() == 0; }));

    // Browsers that connect and say nothing, more than the lowered limit
    // lets the proxy hold.
    constexpr int Peers = 600;
    testsupport::DescriptorFlood flood(proxy, Peers, 300);
    ASSERT_TRUE(flood.LimitLowered());
    ASSERT_TRUE(WaitUntil([&] { return flood.AllConnected(); }, 60000));
    // The sessions take every descriptor below the reserve; the listener then
    // waits with the one connection it accepted into the reserve.
    const int reserveStart = zelto::DescriptorReserveStart();
    // Sessions fill every descriptor below the reserve start, and exactly one socket sits at or
    // above it: the connection the listener accepted there.
    ASSERT_TRUE(
        WaitUntil([&] { return testsupport::LowestFreeDescriptor() > reserveStart; }, 60000));
    ASSERT_TRUE(WaitUntil([&] { return testsupport::CountOpenSockets(reserveStart) == 1; }));
    // Not every peer got a session, because the lowered limit ran out first.
    EXPECT_LT(Session::LiveSessions(), Peers);

    // The window's dialogs, the options store and the settings file work.
    ASSERT_TRUE(WhileModal<OptionsDialog>([&] { Action(*form, "acOptions")->trigger(); },
                                          [](OptionsDialog &f) {
                                              // With descriptors exhausted, the dialog, the option
                                              // store and the file save still work, and no message
                                              // appears.
                                              f.edExtProxyAddr->setText("kept.example");
                                              f.accept();
                                          }));
    EXPECT_EQ(StoredOption("OuterAddr"), QVariant(QString("kept.example")));
    Action(*form, "acSaveSettings")->trigger();
    EXPECT_TRUE(messages.empty());
    EXPECT_NE(testsupport::ReadFileBytes(SettingsFile()).find("<ZELTOPROXY>"), std::string::npos);
    // Meanwhile the listener took nothing more into the reserve.
    EXPECT_EQ(testsupport::CountOpenSockets(reserveStart), 1);

    // Once the peers leave, every waiting connection is taken and ends, and
    // the proxy serves again.
    flood.Leave();
    // Once the peers leave, the waiting connections are taken and end; afterwards a normal request
    // passes again.
    EXPECT_TRUE(WaitUntil([] { return Session::LiveSessions() == 0; }, 60000));
    EXPECT_EQ(Fetch(proxy, origin.Port(), "/again"), origin.Response());
    EXPECT_TRUE(WaitUntil([] { return Session::LiveSessions() == 0; }));
    // The open socket count must come back to what it was before the flood, so every session and
    // reserve socket was closed.
    EXPECT_TRUE(WaitUntil([&] { return testsupport::CountOpenSockets() == flood.SocketsBefore(); }))
        << testsupport::CountOpenSockets() << " sockets open, " << flood.SocketsBefore()
        << " before";
}

TEST_F(ProxyAdminTest, AboutBoxAndHomePage)
{
    auto form = ShownWindow();
    bool shown = false;
    // The timer fires once the about box's own modal loop runs. It records whether the title
    // matches and accepts the box so that trigger() returns; if no modal box is up, shown stays
    // false.
    QTimer::singleShot(0, qApp, [&] {
        QWidget *box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        shown = box->windowTitle() == "About Zelto Proxy Server";
        static_cast<QDialog *>(box)->accept();
    });
    Action(*form, "acAbout")->trigger();
    EXPECT_TRUE(shown);
}

} // namespace
