/*
 * Tests the main window end to end through its actions, using the shared fixture's injected
 * dialogs, fixed adapters and recorded message boxes. Many tests start real monitoring on loopback
 * ports, connect to them, and wait with WaitUntil for the window to show each attempt. They
 * therefore depend on free ports and on the machine's socket calls, and some on its capabilities
 * and descriptor limits. Other tests check what the window keeps in the user's settings, its
 * placement and its alert choices, and some of them clear those settings first. The last test
 * stops the window as the system would and checks how long the stop waits for system log lines
 * still pending.
 */
#include "common/gui/ReportDelegate.h"
#include "monitor/gui/LogViewer.h"
#include "tests/monitor/core/MonitorTestSupport.h"
#include "tests/monitor/gui/GuiTestSupport.h"
#include "tests/support/CaptionTestSupport.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/HelpTestSupport.h"
#include "tests/support/ModalTestSupport.h"
#include "tests/support/ProcessTestSupport.h"
#include "tests/support/SettingsTestSupport.h"

#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolBar>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

using namespace zelto::monitor;
using namespace monitortest;
using testsupport::ConnectLoopback;
using testsupport::FreePortFor;
using testsupport::LocalPort;
using testsupport::WaitUntil;

namespace {

// Turns menu and toolbar entries into texts, with "-" for each separator, so a whole layout
// compares as one list.
QStringList ActionTexts(const QList<QAction *> &actions)
{
    QStringList texts;
    for (QAction *action : actions)
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

} // namespace

TEST_F(MainFormTest, StartsWithStopCheckedAndSelectionCommandsDisabled)
{
    EXPECT_EQ(form->windowTitle(), "Zelto Intrusion Detection System");
    const MonitorActions a = Actions();
    EXPECT_TRUE(a.acStopMonitor->isChecked());
    EXPECT_FALSE(a.acStartMonitoring->isChecked());
    EXPECT_TRUE(a.acAddPort->isEnabled());
    EXPECT_FALSE(a.acEditPort->isEnabled());
    EXPECT_FALSE(a.acDelPort->isEnabled());
    // A new window has nothing to save.
    EXPECT_FALSE(form->IsModified());
    // Save waits for a change; Port Log for a selected row.
    for (QAction *action : {a.acSaveProject, a.acViewPortLog})
        EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
    for (QAction *action : {a.acNewProject, a.acOpenProject, a.acSaveProjectAs, a.acViewFullLog,
                            a.acExit, a.acHowToUse, a.acHomePage, a.acMailToUs, a.acAbout})
        EXPECT_TRUE(action->isEnabled()) << action->objectName().toStdString();
    QStringList headers;
    for (int i = 0; i < PortsListView()->columnCount(); ++i)
        headers << PortsListView()->headerItem()->text(i);
    EXPECT_EQ(headers,
              (QStringList{"IP", "Port", "Last connect", "From (IP)", "From port", "State"}));
    // The port list does not sort on heading clicks.
    EXPECT_FALSE(PortsListView()->header()->sectionsClickable());
}

TEST_F(MainFormTest, ActionTable)
{
    // For each action: its expected caption, the hint used as both tooltip and status tip, and its
    // shortcut, where an empty sequence means none.
    struct Row
    {
        QAction *action;
        const char *caption;
        const char *hint;
        QKeySequence shortcut;
    };
    const MonitorActions a = Actions();
    const Row rows[] = {
        {a.acNewProject, "&New", "Create new project file", QKeySequence("Ctrl+N")},
        {a.acOpenProject, "&Open", "Open an existing project file", QKeySequence("Ctrl+O")},
        {a.acSaveProject, "&Save", "Save current project", QKeySequence("Ctrl+S")},
        {a.acSaveProjectAs, "S&ave as ...", "Save current project with new file name", {}},
        {a.acExit, "&Exit", "Exit from Zelto IDS", QKeySequence("Alt+F4")},
        {a.acStartMonitoring, "&Start monitoring",
         "Start monitoring: listen on every port in the list", QKeySequence("Ctrl+R")},
        {a.acStopMonitor, "S&top monitoring", "Stop monitoring: close every listening port",
         QKeySequence("Ctrl+A")},
        {a.acAddPort, "&Add port", "Add port to listen list", QKeySequence("Ins")},
        {a.acEditPort, "&Edit port", "Change the selected port's address and port number",
         QKeySequence("Ctrl+E")},
        {a.acDelPort, "&Delete port", "Remove selected port from listen list", QKeySequence("Del")},
        {a.acViewPortLog, "&Port Log", "Show the selected port's connection attempts",
         QKeySequence("Ctrl+L")},
        {a.acViewFullLog, "View full log", "Show every port's connection attempts in one log",
         QKeySequence("Ctrl+F")},
        {a.acViewSources, "So&urces ...", "Show connection attempts grouped by remote address",
         QKeySequence("Ctrl+U")},
        {a.acViewChart, "Attempts &chart ...",
         "Show connection attempts per hour or per day as a chart", QKeySequence("Ctrl+T")},
        {a.acHowToUse, "H&ow to use", "Open the help page in your browser", QKeySequence("F1")},
        {a.acHomePage, "&Home page", "Open the Zelto Software Labs home page in your browser", {}},
        {a.acMailToUs, "&Mail to us", "Write an e-mail to Zelto Software Labs", {}},
        {a.acAbout, "&About", "Show the version of Zelto IDS", QKeySequence("Ctrl+F1")},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(row.action->text(), row.caption);
        EXPECT_EQ(row.action->toolTip(), row.hint);
        EXPECT_EQ(row.action->statusTip(), row.hint);
        // The caption is streamed so that a failing shortcut names its action.
        EXPECT_EQ(row.action->shortcut(), row.shortcut) << row.caption;
    }
    // Save as has no icon, unlike Add port.
    EXPECT_TRUE(a.acSaveProjectAs->icon().isNull());
    EXPECT_FALSE(a.acAddPort->icon().isNull());

    const QList<QAction *> menus = form->menuBar()->actions();
    // There are three top-level menus; the second is the port menu checked next.
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(ActionTexts(menus[1]->menu()->actions()),
              (QStringList{"&Start monitoring", "S&top monitoring", "-", "&Add port", "&Edit port",
                           "&Delete port", "-", "&Port Log", "View full log", "So&urces ...",
                           "Attempts &chart ...", "-", "&Ignore list ...", "Log &retention ...",
                           "Write to system &log", "Desktop &notices"}));
    // pabListenList is the list's popup menu and holds only the port commands.
    EXPECT_EQ(
        ActionTexts(testsupport::Child<QMenu>(*form, QStringLiteral("pabListenList"))->actions()),
        (QStringList{"&Add port", "&Edit port", "&Delete port", "-", "&Port Log"}));
    // Joined with commas, so a mismatch shows the whole toolbar at once.
    EXPECT_EQ(
        ActionTexts(testsupport::Child<QToolBar>(*form, QStringLiteral("MainToolbar"))->actions())
            .join(','),
        "&New,&Open,&Save,-,&Start monitoring,S&top monitoring,-,&Add port,&Edit port,"
        "&Delete port,-,&Port Log,View full log,-,&Home page,H&ow to use,&About");
}

// Port > Write to system log and Port > Desktop notices: each turns its
// alert off and on for this run and the next, and leaves the other alone.
TEST_F(MainFormTest, AlertCommandsTurnTheirAlertOffAndTheChoiceIsKept)
{
    using Enabled = bool (*)(MonitorWindow &);
    // Enabled reads one alert's state from a window. The lambdas capture nothing, so they convert
    // to that function pointer.
    struct Case
    {
        const char *name;
        const char *other;
        Enabled enabled;
    } cases[] = {
        {"acSystemLog", "acDesktopNotices",
         [](MonitorWindow &w) { return w.Monitor().Alerts().SystemLogEnabled(); }},
        {"acDesktopNotices", "acSystemLog",
         [](MonitorWindow &w) { return w.Monitor().Alerts().Notices().Enabled(); }},
    };
    // Each case turns its alert off and then on again, so the next case and the next test start
    // with both alerts on.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QAction *command = form->findChild<QAction *>(QLatin1String(c.name));
        ASSERT_TRUE(command->isCheckable());
        EXPECT_TRUE(command->isChecked());
        EXPECT_TRUE(c.enabled(*form));

        // Triggering unchecks the action and turns the alert off at once in this window.
        command->trigger();
        EXPECT_FALSE(command->isChecked());
        EXPECT_FALSE(c.enabled(*form));
        {
            // The next run starts with it off, and the other one on.
            MonitorWindow next;
            // A new window reads the saved choice: this alert starts off, while the other keeps
            // its own setting.
            EXPECT_FALSE(next.findChild<QAction *>(QLatin1String(c.name))->isChecked());
            EXPECT_FALSE(c.enabled(next));
            EXPECT_TRUE(next.findChild<QAction *>(QLatin1String(c.other))->isChecked());
        }

        command->trigger();
        EXPECT_TRUE(c.enabled(*form));
        // Turned back on, the choice is saved as well, as a fresh window shows.
        MonitorWindow after;
        EXPECT_TRUE(c.enabled(after));
    }
    // Toggling the alerts raises no box.
    EXPECT_TRUE(messages.empty());
}

// A hint takes the whole status bar while it is shown, so the longest one
// fits the default window even while monitoring; the figures come back
// after it.
TEST_F(MainFormTest, HintOfACommandShowsInTheStatusBar)
{
    // Shown in normal state at the default placement size, which is the size the hint has to fit.
    form->show();
    form->setWindowState(Qt::WindowNoState);
    form->resize(MonitorPlacementDefaults.Width, MonitorPlacementDefaults.Heigth);
    AddPort(QString::number(FreePortFor("127.0.0.1")), "127.0.0.1");
    // An ignore list entry makes the ignored figure show while monitoring, so all three figures
    // are present.
    form->Monitor().Ignored().Add(*ParseIgnoreEntry("192.0.2.0/24").Range);
    Actions().acStartMonitoring->trigger();
    const auto *hint = testsupport::Child<QLabel>(*form, QStringLiteral("StatusPanel1"));
    std::vector<const QLabel *> figures;
    for (const char *name : {"StatusPorts", "StatusAttempts", "StatusIgnored"})
        figures.push_back(testsupport::Child<QLabel>(*form, QLatin1String(name)));
    // Lets the status bar lay out before the figures' visibility is read.
    QCoreApplication::processEvents();
    for (const QLabel *figure : figures)
        EXPECT_TRUE(figure->isVisible()) << figure->objectName().toStdString();

    // showStatusText sends the action's status tip to the window, as hovering over the entry does.
    Actions().acAddPort->showStatusText(form.get());
    EXPECT_EQ(hint->text(), "Add port to listen list");
    EXPECT_EQ(testsupport::Child<QLabel>(*form, QStringLiteral("StatusPanel0"))->text(), "");
    // Longest by character count, among all the window's actions.
    QAction *longest = nullptr;
    for (QAction *action : form->findChildren<QAction *>())
        if (!longest || action->statusTip().size() > longest->statusTip().size())
            longest = action;
    longest->showStatusText(form.get());
    QCoreApplication::processEvents();
    EXPECT_EQ(hint->text(), longest->statusTip());
    // The hint label is at least as wide as its text needs, so even the longest hint is not cut.
    EXPECT_GE(hint->width(), hint->sizeHint().width()) << hint->text().toStdString();
    // While a hint shows, the figures are hidden to give it the bar.
    for (const QLabel *figure : figures)
        EXPECT_FALSE(figure->isVisible()) << figure->objectName().toStdString();

    // An empty status tip ends the hint, as leaving the entry does, and the figures come back.
    QStatusTipEvent leave{QString()};
    QApplication::sendEvent(form.get(), &leave);
    EXPECT_EQ(hint->text(), "");
    for (const QLabel *figure : figures)
        EXPECT_TRUE(figure->isVisible()) << figure->objectName().toStdString();
}

TEST_F(MainFormTest, AddPortAcceptAndCancel)
{
    AddPort("8080", "Any address");
    ASSERT_EQ(PortsListView()->topLevelItemCount(), 1);
    // A new row shows its address and port; the attempt columns stay empty until a connection is
    // seen.
    EXPECT_EQ(Cell(0, 0), "Any address");
    EXPECT_EQ(Cell(0, 1), "8080");
    EXPECT_EQ(Cell(0, 2), "");
    EXPECT_EQ(Cell(0, 3), "");
    EXPECT_EQ(Cell(0, 4), "");
    EXPECT_TRUE(form->IsModified());

    AddPort("21", "10.0.0.5");
    EXPECT_EQ(Cell(1, 0), "10.0.0.5");
    EXPECT_EQ(Cell(1, 1), "21");
    // The port is also stored as a number in the watch list.
    EXPECT_EQ(Ports()[1].LocalPort, 21);

    // Opening Add again does not reset the port field, but the address is back on "Any address".
    RunDialog(
        Actions().acAddPort,
        [](PortDialog &dialog) {
            // Add presets nothing: the last port text is still there.
            EXPECT_EQ(dialog.edPort->text(), "21");
            EXPECT_EQ(dialog.cbAddress->currentText(), "Any address");
            dialog.edPort->setText("99");
        },
        false);
    // Cancelled, the typed 99 adds a row neither to the list nor to the watch list.
    EXPECT_EQ(PortsListView()->topLevelItemCount(), 2);
    EXPECT_EQ(Ports().size(), 2u);
}

TEST_F(MainFormTest, CancelledCommandsLeaveTheModifiedStateAlone)
{
    // A null callback is allowed; RunDialog skips it and just cancels.
    RunDialog(Actions().acAddPort, nullptr, false);
    EXPECT_FALSE(form->IsModified());
    EXPECT_EQ(PortsListView()->topLevelItemCount(), 0);
}

TEST_F(MainFormTest, SelectionEnablesEditAndDelete)
{
    AddPort("21", "127.0.0.1");
    // With no selection, the commands that act on a row are off, and they follow the selection as
    // it changes.
    PortsListView()->clearSelection();
    EXPECT_FALSE(Actions().acEditPort->isEnabled());
    EXPECT_FALSE(Actions().acDelPort->isEnabled());
    SelectRow(0);
    EXPECT_TRUE(Actions().acEditPort->isEnabled());
    EXPECT_TRUE(Actions().acDelPort->isEnabled());
    EXPECT_TRUE(Actions().acAddPort->isEnabled());
    EXPECT_TRUE(Actions().acViewPortLog->isEnabled());
    PortsListView()->clearSelection();
    EXPECT_FALSE(Actions().acEditPort->isEnabled());
    EXPECT_FALSE(Actions().acViewPortLog->isEnabled());
}

TEST_F(MainFormTest, EditOpensWithTheRowsOwnAdapterAndAddress)
{
    AddPort("80", "10.0.0.5");
    // An attempt is recorded on the row before editing, to show that editing keeps it.
    RecordAttempt(Ports()[0], WallClockNow(), monitortest::Ip("127.0.0.1"), 4242);
    SelectRow(0);
    RunDialog(
        Actions().acEditPort,
        [](PortDialog &dialog) {
            EXPECT_EQ(dialog.edPort->text(), "80");
            // This dialog's adapter entry names the interface and lists its addresses; the row's
            // address selects the adapter that carries it.
            EXPECT_EQ(dialog.cbAdapter->currentText(), "eth0 — 192.168.1.10, 10.0.0.5");
            EXPECT_EQ(dialog.cbAddress->currentText(), "10.0.0.5");
            dialog.edPort->setText("8081");
        },
        true);
    // Editing changes the port in place, on the same watch.
    const PortWatch &watch = Ports()[0];
    EXPECT_EQ(watch.LocalAddress, "10.0.0.5");
    EXPECT_EQ(watch.LocalPort, 8081);
    EXPECT_EQ(Cell(0, 1), "8081");
    // The last attempt and the log stay.
    EXPECT_EQ(Cell(0, 3), "127.0.0.1");
    EXPECT_EQ(Cell(0, 4), "4242");
    EXPECT_EQ(watch.Log.size(), 1u);

    // Cancelled, neither the typed port nor the chosen address changes the row.
    RunDialog(
        Actions().acEditPort,
        [](PortDialog &dialog) {
            dialog.edPort->setText("7");
            SelectAddress(dialog, "Any address");
        },
        false);
    EXPECT_EQ(Ports()[0].LocalPort, 8081);
    EXPECT_EQ(Ports()[0].LocalAddress, "10.0.0.5");
}

// A port text that is not a whole number from 1 to 65535 is refused: a
// message names it, the dialog stays open with the text selected, and
// nothing changes until a port that reads is given or the dialog is
// cancelled.
TEST_F(MainFormTest, PortTextThatIsNotAPortKeepsTheDialogOpen)
{
    // A local list that hides the fixture's `boxes`. It holds the boxes WhileBoxes sees while OK
    // is clicked, and the checks below show that the refusal is owned by the port dialog.
    std::vector<testsupport::SeenBox> boxes;
    bool stayedOpen = false;
    RunDialog(
        Actions().acAddPort,
        [&](PortDialog &dialog) {
            // The letter o in place of a zero means the text is no number.
            dialog.edPort->setText("8o80");
            boxes = testsupport::WhileBoxes([&] { dialog.OKButton->click(); });
            stayedOpen = dialog.isVisible();
            // The field gets focus back with its whole text selected, ready to be typed over.
            EXPECT_EQ(dialog.focusWidget(), dialog.edPort);
            EXPECT_EQ(dialog.edPort->selectedText(), "8o80");
            // A valid port lets the accept that RunDialog presses go through.
            dialog.edPort->setText("8080");
        },
        true);
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text,
              "'8o80' is not a valid port number. Enter a whole number from 1 to 65535.");
    EXPECT_EQ(boxes[0].Title, "Zelto IDS");
    EXPECT_EQ(boxes[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(boxes[0].Owner, edit);
    ASSERT_EQ(Ports().size(), 1u);
    EXPECT_EQ(Ports()[0].LocalPort, 8080);
    EXPECT_EQ(Cell(0, 1), "8080");

    SelectRow(0);
    RunDialog(
        Actions().acEditPort,
        [&](PortDialog &dialog) {
            // 65616 is above 65535, the largest port number, so it is refused too.
            dialog.edPort->setText("65616");
            boxes = testsupport::WhileBoxes([&] { dialog.OKButton->click(); });
            stayedOpen = dialog.isVisible();
        },
        false);
    // Cancelled after the refusal, the row keeps 8080.
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text,
              "'65616' is not a valid port number. Enter a whole number from 1 to 65535.");
    EXPECT_EQ(Ports()[0].LocalPort, 8080);
    EXPECT_EQ(Cell(0, 1), "8080");
}

TEST_F(MainFormTest, EditKeepsAnAddressNoAdapterCarries)
{
    AddPort("25", "127.0.0.1");
    // The adapter went away since the row was made.
    adapters = std::vector<AdapterInfo>{{QNetworkInterface::Ethernet, "eth0", {"192.168.1.10"}}};
    SelectRow(0);
    RunDialog(
        Actions().acEditPort,
        [](PortDialog &dialog) {
            // No adapter carries the address, so "Any adapter" is chosen and the address box keeps
            // the row's address.
            EXPECT_EQ(dialog.cbAdapter->currentText(), "Any adapter");
            EXPECT_EQ(dialog.cbAddress->currentText(), "127.0.0.1");
        },
        true);
    // Accepted unchanged, the row keeps the address that no adapter offers.
    EXPECT_EQ(Ports()[0].LocalAddress, "127.0.0.1");
}

TEST_F(MainFormTest, DeleteAsksFirst)
{
    AddPort("80", "Any address");
    AddPort("81", "127.0.0.1");
    SelectRow(0);
    // The recorder answers the question with Cancel, which keeps both rows.
    answers = {QMessageBox::Cancel};
    Actions().acDelPort->trigger();
    ASSERT_EQ(messages.size(), 1u);
    // The question names the selected row's address.
    EXPECT_EQ(messages[0].Text, "Do you really want to delete the selected port Any address?");
    EXPECT_EQ(messages[0].Title, "Attention!!!");
    EXPECT_EQ(messages[0].Icon, QMessageBox::Question);
    EXPECT_EQ(messages[0].Buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(PortsListView()->topLevelItemCount(), 2);

    // Ok deletes row 0, and the port 81 row moves up.
    answers = {QMessageBox::Ok};
    Actions().acDelPort->trigger();
    ASSERT_EQ(PortsListView()->topLevelItemCount(), 1);
    EXPECT_EQ(Ports().size(), 1u);
    EXPECT_EQ(Cell(0, 1), "81");
    EXPECT_TRUE(form->IsModified());
}

TEST_F(MainFormTest, AttemptsShowInTheirRowsAndStopRefuses)
{
    struct Case
    {
        const char *Locale;
        // Pattern is the QDateTime format that ShowsTimeBetween reads the cell with.
        const char *Pattern; // "Last connect" as the locale writes it
    };
    const Case cases[] = {
        {"de_DE", "dd.MM.yy HH:mm:ss"},
        {"en_US", "M/d/yy h:mm:ss AP"},
    };
    // A row that sees no attempt shows none.
    const uint16_t quiet = FreePortFor("127.0.0.1");
    // Row 0 listens on a port that nothing connects to, so its attempt columns stay empty
    // throughout.
    AddPort(QString::number(quiet), "127.0.0.1");
    std::vector<uint16_t> ports = {quiet};
    std::vector<int> clients;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Locale);
        LocaleScope locale(c.Locale);
        // The row the next AddPort creates: 1 in the first case, 2 in the second.
        const int row = int(ports.size());
        // Free for "Any address", which the new row listens on.
        ports.push_back(FreePortFor("Any address"));
        AddPort(QString::number(ports.back()), "Any address");
        // Triggered in each case, so monitoring starts again with the new row included; no box
        // means every row listened.
        Actions().acStartMonitoring->trigger();
        EXPECT_TRUE(Actions().acStartMonitoring->isChecked());
        EXPECT_FALSE(Actions().acStopMonitor->isChecked());
        EXPECT_TRUE(messages.empty());

        // The shown time must fall between these two readings, written in the current locale's
        // pattern.
        const QDateTime before = QDateTime::currentDateTime();
        clients.push_back(ConnectLoopback(ports.back()));
        ASSERT_GE(clients.back(), 0);
        // Column 4, the source port, fills once the window has the attempt; the wait polls until
        // then.
        ASSERT_TRUE(WaitUntil([&] { return !Cell(row, 4).isEmpty(); }));
        const QDateTime after = QDateTime::currentDateTime();
        EXPECT_TRUE(testsupport::ShowsTimeBetween(Cell(row, 2), before, after, c.Pattern))
            << Cell(row, 2).toStdString();
        // Connections come from loopback.
        EXPECT_EQ(Cell(row, 3), "127.0.0.1");
        // The source port is the client socket's own local port.
        EXPECT_EQ(Cell(row, 4), QString::number(LocalPort(clients.back())));
    }
    EXPECT_EQ(Cell(0, 2), "");
    EXPECT_EQ(Cell(0, 4), "");

    // After the stop, no row's port takes connections, so ConnectLoopback returns -1 for each.
    Actions().acStopMonitor->trigger();
    EXPECT_TRUE(Actions().acStopMonitor->isChecked());
    for (uint16_t port : ports)
        EXPECT_EQ(ConnectLoopback(port), -1) << port;
    for (int client : clients)
        ::close(client);
}

TEST_F(MainFormTest, ATakenPortInTheMiddleIsMarkedAndEveryOtherRowListens)
{
    // The ports figure and the attempts figure from the status bar.
    const QLabel *ports = testsupport::Child<QLabel>(*form, QStringLiteral("StatusPorts"));
    const QLabel *attempts = testsupport::Child<QLabel>(*form, QStringLiteral("StatusAttempts"));
    EXPECT_EQ(ports->text(), "Not monitoring");
    // Another listener on loopback holds this port, so the row that uses it cannot bind.
    const int other = testsupport::ListenLoopback(); // another program has this port
    const uint16_t taken = LocalPort(other);
    // A port kept closed for the last row; Port() gives its number.
    const testsupport::ClosedPort laterPort;
    const uint16_t first = FreePortFor("127.0.0.1"), later = laterPort.Port();
    AddPort(QString::number(first), "127.0.0.1");
    AddPort(QString::number(taken), "127.0.0.1");
    // The same port as the first row, so it fails with the row above already bound to it.
    AddPort(QString::number(first), "127.0.0.1"); // and this one the row above
    AddPort(QString::number(later), "127.0.0.1");
    Actions().acStartMonitoring->trigger();
    // "Address already in use", in the language of the system's messages.
    const QString inUse = QString::fromLocal8Bit(std::strerror(EADDRINUSE));
    // Each reason is the system's text for the error followed by the port, as in "Address already
    // in use (port 8080)" in an English locale.
    const QString takenReason = QString("%1 (port %2)").arg(inUse).arg(taken);
    const QString firstReason = QString("%1 (port %2)").arg(inUse).arg(first);
    ASSERT_EQ(messages.size(), 1u);
    // One box lists each failed row, numbered from 1, with its address and reason, one per line
    // after the heading.
    EXPECT_EQ(messages[0].Text, "Can't create server\nRow 2, 127.0.0.1: " + takenReason +
                                    "\nRow 3, 127.0.0.1: " + firstReason);
    EXPECT_EQ(messages[0].Title, "Error");
    // The box has no owner window and no icon.
    EXPECT_EQ(messages[0].Owner, nullptr);
    EXPECT_EQ(messages[0].Icon, QMessageBox::NoIcon);
    // Two rows listen, so monitoring stays on.
    EXPECT_TRUE(Actions().acStartMonitoring->isChecked());

    EXPECT_EQ(PortsListView()->headerItem()->text(ColumnState), "State");
    // Every row shows its state with an icon: "Listening", or its reason.
    const QString states[] = {"Listening", takenReason, firstReason, "Listening"};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(Cell(row, ColumnState), states[row]) << row;
        EXPECT_FALSE(PortsListView()->topLevelItem(row)->icon(ColumnState).isNull()) << row;
    }
    EXPECT_EQ(PortsListView()->topLevelItem(1)->toolTip(ColumnState), takenReason);
    // The figure counts the rows listening out of all rows.
    EXPECT_EQ(ports->text(), "Monitoring 2 of 4 ports");
    EXPECT_EQ(attempts->text(), "0 attempts since start");

    // The row after the failed ones listens and records.
    const int client = ConnectLoopback(later);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(WaitUntil([&] { return Ports()[3].Log.size() == 1; }));
    // With one attempt, the figure uses the singular.
    EXPECT_EQ(attempts->text(), "1 attempt since start");
    ::close(client);

    Actions().acStopMonitor->trigger();
    EXPECT_EQ(ports->text(), "Not monitoring");
    // Stopping clears every state text and icon.
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(Cell(row, ColumnState), "") << row;
        EXPECT_TRUE(PortsListView()->topLevelItem(row)->icon(ColumnState).isNull()) << row;
    }
    ::close(other);
}

TEST_F(MainFormTest, RowsThatAllFailLeaveMonitoringStoppedWithTheirReasons)
{
    const int other = testsupport::ListenLoopback();
    const uint16_t taken = LocalPort(other);
    AddPort(QString::number(taken), "127.0.0.1");
    Actions().acStartMonitoring->trigger();
    ASSERT_EQ(messages.size(), 1u);
    // When no row listens, monitoring is left stopped after the box.
    EXPECT_TRUE(Actions().acStopMonitor->isChecked());
    EXPECT_EQ(testsupport::Child<QLabel>(*form, QStringLiteral("StatusPorts"))->text(),
              "Not monitoring");
    EXPECT_EQ(
        Cell(0, ColumnState),
        QString("%1 (port %2)").arg(QString::fromLocal8Bit(std::strerror(EADDRINUSE))).arg(taken));
    ::close(other);
}

TEST_F(MainFormTest, PortBelow1024WithoutThePrivilegeNamesTheReason)
{
    // The honeypot ports users want; an ordinary user may not listen there.
    if (testsupport::FirstUnprivilegedPort() <= 21)
        GTEST_SKIP() << "every user may listen on port 21 here";
    // A port kept closed for the row after port 21.
    const testsupport::ClosedPort laterPort;
    const uint16_t later = laterPort.Port();
    AddPort("21", "127.0.0.1");
    AddPort(QString::number(later), "127.0.0.1");
    {
        // The capability is dropped only while Start runs and comes back when the scope ends.
        const testsupport::DropCapabilities unprivileged({CAP_NET_BIND_SERVICE});
        Actions().acStartMonitoring->trigger();
    }
    ASSERT_EQ(messages.size(), 1u);
    // "Permission denied"
    EXPECT_EQ(messages[0].Text, QString("Can't create server\nRow 1, 127.0.0.1: %1 (port 21)")
                                    .arg(QString::fromLocal8Bit(std::strerror(EACCES))));
    // The refused row has no socket.
    EXPECT_FALSE(Ports()[0].Socket.valid());
    // The row after it listens all the same.
    const int client = ConnectLoopback(later);
    EXPECT_GE(client, 0);
    if (client >= 0)
        ::close(client);
}

TEST_F(MainFormTest, WithDescriptorsRunningOutEveryAttemptIsRecordedAndDialogsStillWork)
{
    // The file saved during the flood goes to a temporary folder, which is removed when the test
    // ends.
    QTemporaryDir folder;
    const QString saved = folder.filePath("flood.zids");
    const uint16_t port = FreePortFor("127.0.0.1");
    AddPort(QString::number(port), "127.0.0.1");
    Actions().acStartMonitoring->trigger();
    // One ordinary attempt and the dialogs first: what is set up at first use
    // is done before anything is counted.
    const int warmUp = ConnectLoopback(port);
    // Waits for the warm-up line before going on.
    ASSERT_TRUE(WaitUntil([&] { return Ports()[0].Log.size() == 1; }));
    ::close(warmUp);
    // The active widget counts as the awaited modal dialog when it is a QFileDialog.
    const auto isFileDialog = [](QWidget *active) { return qobject_cast<QFileDialog *>(active); };
    // Opened once with nothing done in it, like the About box next.
    ASSERT_TRUE(testsupport::WhileModal(
        isFileDialog, [&] { Actions().acSaveProjectAs->trigger(); }, [](QDialog &) {}));
    ASSERT_TRUE(testsupport::WhileModal(
        *about, [&] { Actions().acAbout->trigger(); }, [] {}));
    // Waits until no accepted connection is held, so the count read later comes from the flood
    // alone.
    ASSERT_TRUE(WaitUntil([&] { return form->Monitor().Engine().AcceptedCount() == 0; }));
    // More peers than the lowered limit lets the monitor hold.
    constexpr int Peers = 600;
    testsupport::DescriptorFlood flood(port, Peers, 300);
    // The flood must have lowered the descriptor limit, or the monitor would not run out of
    // descriptors.
    ASSERT_TRUE(flood.LimitLowered());
    // Every peer plus the warm-up must be logged within 60000 ms, although the monitor cannot hold
    // them all open at once.
    ASSERT_TRUE(WaitUntil(
        [&] { return flood.AllConnected() && Ports()[0].Log.size() == Peers + 1u; }, 60000))
        << Ports()[0].Log.size() << " recorded";
    const std::size_t held = form->Monitor().Engine().AcceptedCount();
    // Some connections are held at once, but fewer than there are peers.
    EXPECT_GT(held, 100u);
    EXPECT_LT(held, std::size_t(Peers));
    // Everything below the reserve is taken, and nothing in it is held.
    const int reserveStart = zelto::DescriptorReserveStart();
    // Every descriptor below the reserve start is in use, and none from it on is an open socket.
    EXPECT_GE(testsupport::LowestFreeDescriptor(), reserveStart);
    EXPECT_EQ(testsupport::CountOpenSockets(reserveStart), 0);

    // The standard file dialog, and the file saved through it.
    const bool shown = testsupport::WhileModal(
        isFileDialog, [&] { Actions().acSaveProjectAs->trigger(); },
        [&](QDialog &dialog) {
            // TypeFileName enters the path in the dialog, which is then accepted to save.
            EXPECT_TRUE(testsupport::TypeFileName(static_cast<QFileDialog &>(dialog), saved));
            dialog.accept();
        });
    EXPECT_TRUE(shown);
    EXPECT_TRUE(messages.empty());
    // The saved project names the monitored port in a LocalPort element.
    EXPECT_NE(testsupport::ReadFileBytes(saved).find("<LocalPort>" + std::to_string(port)),
              std::string::npos);
    EXPECT_TRUE(testsupport::WhileModal(
        *about, [&] { Actions().acAbout->trigger(); }, [] {}));

    // Every peer disconnects; the monitor must drop each held connection, and the process must
    // return to its socket count from before the flood.
    flood.Leave();
    EXPECT_TRUE(WaitUntil([&] { return form->Monitor().Engine().AcceptedCount() == 0; }));
    EXPECT_TRUE(WaitUntil([&] { return testsupport::CountOpenSockets() == flood.SocketsBefore(); }))
        << testsupport::CountOpenSockets() << " sockets open, " << flood.SocketsBefore()
        << " before";
    // Leaving records nothing more.
    EXPECT_EQ(Ports()[0].Log.size(), Peers + 1u);
}

TEST_F(MainFormTest, AttemptIsRecordedWhileTheDialogIsOpen)
{
    const uint16_t port = FreePortFor("127.0.0.1");
    AddPort(QString::number(port), "127.0.0.1");
    Actions().acStartMonitoring->trigger();
    int client = -1;
    // While the port dialog's modal loop runs, the monitor still records the connection and
    // updates the row.
    RunDialog(
        Actions().acAddPort,
        [&](PortDialog &) {
            client = ConnectLoopback(port);
            EXPECT_TRUE(WaitUntil([&] { return !Cell(0, 4).isEmpty(); }));
        },
        false);
    ASSERT_GE(client, 0);
    EXPECT_EQ(Cell(0, 4), QString::number(LocalPort(client)));
    EXPECT_EQ(Ports()[0].Log.size(), 1u);
    ::close(client);
}

TEST_F(MainFormTest, DeletingAMonitoredRowClosesItsSocket)
{
    const uint16_t port = FreePortFor("127.0.0.1");
    AddPort(QString::number(port), "127.0.0.1");
    Actions().acStartMonitoring->trigger();
    SelectRow(0);
    answers = {QMessageBox::Ok};
    Actions().acDelPort->trigger();
    // Deleting the row while monitoring closes its listener, and the port then refuses
    // connections.
    EXPECT_EQ(form->Monitor().Engine().ListenerCount(), 0u);
    EXPECT_EQ(ConnectLoopback(port), -1);
}

TEST_F(MainFormTest, EveryDialogFieldSaysWhatItDoes)
{
    // Each named dialog is a child of the window, found by object name.
    for (const char *dialog : {"EditPortForm", "IgnoreListForm", "RetentionForm", "ChartForm"})
        testsupport::ExpectEveryFieldHasAOneLineTip(
            *testsupport::Child<QWidget>(*form, QLatin1String(dialog)));
}

TEST_F(MainFormTest, HelpHomePageAndMail)
{
    // F1 gives the first URL; How to use opens the same help page, then come the home page and the
    // mail link.
    testsupport::PressF1(*form);
    ASSERT_EQ(urls.size(), 1u) << "F1 opened nothing";
    Actions().acHowToUse->trigger();
    Actions().acHomePage->trigger();
    Actions().acMailToUs->trigger();
    ASSERT_EQ(urls.size(), 4u);
    testsupport::ExpectHelpPage(urls[0], "Help/wmc.htm", "Zelto IDS");
    testsupport::ExpectHelpPage(urls[1], "Help/wmc.htm", "Zelto IDS");
    // The home page opens over https, and mail opens through a mailto URL.
    EXPECT_EQ(urls[2].scheme(), "https");
    EXPECT_EQ(urls[3].scheme(), "mailto");
}

TEST_F(MainFormTest, PlacementStartsMaximizedAndIsSavedOnClose)
{
    // Cleared so that the window starts with no saved placement.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Zelto", "Zelto IDS").clear();
    form->show();
    // With no saved placement, the window starts maximized.
    EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
    Actions().acExit->trigger();
    EXPECT_FALSE(form->isVisible());
    {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Zelto", "Zelto IDS");
        // Only the state is written; Width is absent because no normal geometry was ever set.
        EXPECT_EQ(settings.value("Option/WinState").toString(), "2");
        EXPECT_FALSE(settings.contains("Option/Width"));
    }

    // No geometry was ever written: the defaults stay the normal placement.
    QWidget window;
    // Loading with the defaults after that gives maximized again, and the normal placement falls
    // back to 600 by 400 at 10, 10.
    zelto::LoadWindowPlacement(&window, "Zelto IDS", MonitorPlacementDefaults);
    EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
    window.setWindowState(Qt::WindowNoState);
    EXPECT_EQ(window.size(), QSize(600, 400));
    EXPECT_EQ(window.pos(), QPoint(10, 10));
}

TEST_F(MainFormTest, PlacementThatCannotBeSavedKeepsTheWindowOpen)
{
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Zelto", "Zelto IDS").clear();
    form->show();
    ASSERT_TRUE(form->windowState() & Qt::WindowMaximized);
    {
        // Within this scope the settings cannot be written, so Exit fails with one critical box
        // naming the key and leaves the window open.
        testsupport::UnwritableSettingsScope unwritable;
        Actions().acExit->trigger();
        EXPECT_TRUE(form->isVisible());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].Owner, form.get());
        EXPECT_EQ(messages[0].Icon, QMessageBox::Critical);
        EXPECT_EQ(messages[0].Title, "Zelto IDS");
        EXPECT_EQ(messages[0].Text, "Failed to set data for 'WinState'.");
        EXPECT_EQ(messages[0].Buttons, QMessageBox::Ok);
    }
    // Closing again tries again.
    form->close();
    // Once the scope has ended, closing writes the placement and raises no further box.
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(messages.size(), 1u);
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Zelto", "Zelto IDS");
    EXPECT_EQ(settings.value("Option/WinState").toString(), "2");
}

// The port list shows every text whole, also the last attempt in a narrow
// window; rows are hot-tracked and the list has grid lines. At the default
// size every column is in the window, "State" too: it takes what the others
// leave, "Listening" whole, a longer reason whole in its tooltip.
TEST_F(MainFormTest, PortListColumnsShowTheirWholeTexts)
{
    LocaleScope locale("de_DE");
    form->show();
    form->setWindowState(Qt::WindowNoState);
    // A narrow window, so the columns need more width than it has.
    form->resize(499, 261);
    const uint16_t port = FreePortFor("127.0.0.1");
    AddPort(QString::number(port), "127.0.0.1");
    // Only the texts of this row matter (it may not be listened on).
    AddPort("65535", "192.168.1.10");
    Actions().acStartMonitoring->trigger();
    messages.clear();
    const int client = ConnectLoopback(port);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(WaitUntil([&] { return !Cell(0, 4).isEmpty(); }));
    QCoreApplication::processEvents();
    testsupport::ExpectColumnsFit(*PortsListView(), {0, 0, 0, 0, 0, 100}, ColumnState);
    // At the default size, State must be wide enough for "Listening" and must end inside the
    // viewport.
    form->resize(MonitorPlacementDefaults.Width, MonitorPlacementDefaults.Heigth);
    QCoreApplication::processEvents();
    QTreeWidgetItem *listening = PortsListView()->topLevelItem(0);
    ASSERT_EQ(listening->text(ColumnState), "Listening");
    const QHeaderView *header = PortsListView()->header();
    EXPECT_GE(
        header->sectionSize(ColumnState),
        PortsListView()->sizeHintForIndex(PortsListView()->model()->index(0, ColumnState)).width());
    EXPECT_LE(header->sectionViewportPosition(ColumnState) + header->sectionSize(ColumnState),
              PortsListView()->viewport()->width());
    auto *look = dynamic_cast<zelto::ReportDelegate *>(PortsListView()->itemDelegate());
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(look->Look(), unsigned(zelto::ReportHotTrack | zelto::ReportGridLines));
    ::close(client);
}

TEST_F(MainFormTest, WindowHasTheProgramsIcon)
{
    const QIcon icon = form->windowIcon();
    ASSERT_FALSE(icon.isNull());
    // The icon gives a full 32 by 32 picture.
    EXPECT_EQ(icon.pixmap(32, 32).size(), QSize(32, 32));
    // The small picture is in colour.
    EXPECT_FALSE(icon.pixmap(16, 16).toImage().allGray());
    // The picture of its menu entry.
    EXPECT_EQ(icon.pixmap(48, 48).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
              QImage(":/icons/org.example.zelto.ZeltoIDS-48.png")
                  .convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// The captions the window system shows are the windows' own.
TEST_F(MainFormTest, CaptionsOnThePlatformWindowsAreExactlyTheirOwn)
{
    // Within this scope the program title is set and no display name is, and ShownCaption reads
    // the caption the window system shows.
    const testsupport::ProgramTitleScope program(QStringLiteral("Zelto IDS"));
    EXPECT_FALSE(testsupport::DisplayNameSet());
    // A real viewer is given to the window, so View full log shows it modally.
    LogViewer viewer(form.get());
    form->SetViewLogForm(&viewer);
    // The real box function, so the delete question appears as a box that WhileBoxes can see.
    form->SetMessageBox(ShowMessageBox);
    form->show();
    EXPECT_EQ(testsupport::ShownCaption(*form), "Zelto Intrusion Detection System");

    QString caption;
    RunDialog(
        Actions().acAddPort,
        [&](PortDialog &dialog) {
            caption = testsupport::ShownCaption(dialog);
            dialog.edPort->setText("8080");
        },
        true);
    EXPECT_EQ(caption, "Port properties");
    EXPECT_TRUE(testsupport::WhileModal(
        viewer, [this] { Actions().acViewFullLog->trigger(); },
        [&] { caption = testsupport::ShownCaption(viewer); }));
    EXPECT_EQ(caption, "View Log");
    EXPECT_TRUE(testsupport::WhileModal(
        *about, [this] { Actions().acAbout->trigger(); },
        [&] { caption = testsupport::ShownCaption(*about); }));
    EXPECT_EQ(caption, "About Zelto IDS");

    SelectRow(0);
    // The box is answered with Cancel, so the row stays.
    const auto boxes =
        testsupport::WhileBoxes([&] { Actions().acDelPort->trigger(); }, QMessageBox::Cancel);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Title, "Attention!!!");
    // PlatformTitle is the caption the window system shows for the box.
    EXPECT_EQ(testsupport::ShownCaption(boxes[0].PlatformTitle), "Attention!!!");
    EXPECT_EQ(Ports().size(), 1u);
}

TEST_F(MainFormTest, AboutShowsTheMonitorsBox)
{
    QString caption;
    EXPECT_TRUE(testsupport::WhileModal(
        *about, [this] { Actions().acAbout->trigger(); }, [&] { caption = about->windowTitle(); }));
    EXPECT_EQ(caption, "About Zelto IDS");
}

// Stopped by the system while the log daemon is behind: the lines still
// waiting are sent before the window is gone, as fast as the daemon reads
// them; a daemon that reads nothing holds the stop up no longer than the
// window's wait, and standard error says how many lines were not sent.
TEST_F(MainFormTest, SystemLogLinesWaitingAtAStopAreSentOrCounted)
{
    // Two passes, each with its own window: one with a daemon that reads, one with a daemon that
    // reads nothing.
    for (const bool reading : {true, false}) {
        SCOPED_TRACE(reading ? "the daemon reads" : "the daemon reads nothing");
        // The first pass resets the window at its end, so the second pass builds a new one here.
        if (!form)
            SetUp();
        SystemLogCatcher daemon;
        ASSERT_TRUE(daemon.Bound());
        SystemLog &log = form->Monitor().Alerts().Log();
        // Points the log at the catcher instead of the empty path SetUp gave it.
        log.SetSocketPath(daemon.Path());
        const int lines = 1500; // more than the daemon's queue holds
        for (int i = 0; i < lines; ++i)
            log.Notice("line " + std::to_string(i), WallClockNow());
        // Lines the daemon's queue could not take are still waiting in the log.
        const std::size_t waiting = log.PendingCount();
        ASSERT_GT(waiting, 0u);
        std::size_t read = 0;
        std::atomic<bool> stopped{false};
        // Once the stop is over every line sent is in the daemon's queue: one
        // more read takes the last of them.
        std::thread reader([&] {
            // Reads until every line has arrived, or until one more read after the stop.
            while (reading && read < std::size_t(lines)) {
                // Read before Take, so when it is true the Take has begun after the stop and
                // collects what the stop sent last.
                const bool last = stopped;
                read += daemon.Take().size();
                if (last)
                    break;
            }
        });
        ::testing::internal::CaptureStderr();
        const auto before = std::chrono::steady_clock::now();
        // Stops the window as the system would, which sends the waiting lines before the window
        // goes.
        form->StopForSystem();
        const auto took = std::chrono::steady_clock::now() - before;
        stopped = true;
        reader.join();
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(form->isVisible());
        if (reading) {
            EXPECT_EQ(read, std::size_t(lines));
            EXPECT_EQ(errors, "");
        } else {
            // A daemon that reads nothing holds up the stop for the whole wait.
            EXPECT_GE(took, MonitorWindow::SystemLogEndWait);
            // Standard error gives the number of unsent lines, which is the count that was waiting
            // before the stop.
            EXPECT_EQ(errors, "ZeltoIDS: " + std::to_string(waiting) +
                                  " system log lines could not be sent before the end.\n");
            // The lines in the daemon's queue plus the lines not sent make all 1500.
            EXPECT_EQ(daemon.Take().size() + waiting, std::size_t(lines));
        }
        // Reset here so that the next pass's SetUp starts a new window; TearDown then finds it
        // empty.
        form.reset();
    }
}
