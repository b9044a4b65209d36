// The main window: its action table, menus, toolbar, tabs and status bar, the
// Start/Stop pair, the options command, start-up and close.
#include "tests/proxy/gui/ProxyWindowFixture.h"

#include "common/core/MakerInfo.h"
#include "common/gui/ReportDelegate.h"
#include "proxy/gui/AdminCommands.h"
#include "proxy/gui/ProxyImages.h"
#include "proxy/gui/UserDialog.h"
#include "proxy/model/SettingsFile.h"

#include "proxy/views/UsersModel.h"
#include "tests/proxy/gui/ListTestSupport.h"
#include "tests/proxy/model/ModelTestSupport.h"
#include "tests/support/CaptionTestSupport.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/HelpTestSupport.h"
#include "tests/support/LocaleTestSupport.h"
#include "tests/support/ModalTestSupport.h"
#include "tests/support/ProcessTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <thread>

using namespace proxytest;
using testsupport::WhileModal;

namespace {

// One expected row per window command. The test below looks up the live QAction by `name` and
// compares every field with it.
struct ActionCase
{
    const char *name;
    // Compared after the action's '&' access marks are removed, so the menu text "S&top" matches
    // "Stop".
    const char *caption;
    // Expected both as the action's status tip and as its tool tip. The status tip is what later
    // reaches the hint panel of the status bar.
    const char *hint;
    // Parsed by QKeySequence. An empty text gives an empty sequence, so these rows demand that the
    // action has no shortcut.
    const char *shortcut;
    // An index for ProxyImage, compared by pixels. A negative value means the action must carry a
    // null icon.
    int image;
    // The state right after construction, with nothing selected. Commands that work on a selected
    // policy entry or user start disabled.
    bool enabled;
};

// clang-format off
const ActionCase Actions[] = {
    {"acProxyStart", "Start", "Start the proxy: listen for clients on the port set in Options", "Ctrl+R", imgStart, true},
    {"acProxyStop", "Stop", "Stop the proxy: listen for no new clients", "Ctrl+A", imgStop, true},
    {"acSaveSettings", "Save settings", "Save users, counters, histories and the web policy now", "Ctrl+S", imgSaveSettings, true},
    {"acOptions", "Options", "Port, outer proxy, saving, web policy rules and the access log", "", imgOptions, true},
    {"acProgExit", "Exit", "Save the settings and close the proxy", "", -1, true},
    {"acAddWebPolicy", "Add web policy", "Add a web policy entry: a URL text or host and what to do with matching requests", "", imgAddWebPolicy, true},
    {"acEditWebPolicy", "Edit web policy", "Change the selected web policy entry", "", imgEditWebPolicy, false},
    {"acDeleteWebPolicy", "Delete web policy", "Delete the selected web policy entry", "", imgDeleteWebPolicy, false},
    {"acUserAdd", "Add user", "Add a user: a client address or range with its traffic limit", "", imgUserAdd, true},
    {"acUserEdit", "Edit user", "Change the selected user's address, limit and quota period", "", imgUserEdit, false},
    {"acUserDel", "Delete user", "Delete the selected user with its counters and history", "", imgUserDel, false},
    {"acEnableUser", "Enable/Disable", "Enable or disable the selected user; a disabled user is refused", "", imgUserDisabled, false},
    {"acResetTraffic", "Reset current traffic", "Set the selected user's traffic counter back to 0", "", imgResetTraffic, false},
    {"acUserHistory", "URL History", "Show the URLs the selected user requested", "", imgUserHistory, false},
    {"acExportTraffic", "Export traffic\u2026", "Export every user's traffic by day as CSV", "", -1, true},
    {"acHowToUse", "How to use", "Open the help page in your browser", "F1", -1, true},
    {"acHomePage", "Home page", "Open the Zelto Proxy home page in your browser", "Ctrl+H", imgHomePage, true},
    {"acEMail", "Contact us", "Write E-mail to Zelto Software Labs", "", imgContactUs, true},
    {"acAbout", "About Zelto Proxy Server", "Show the version of Zelto Proxy Server", "Ctrl+F1", imgAbout, true},
};
// clang-format on

QStringList Items(const QList<QAction *> &actions)
{
    // Turns actions into their texts in order, with each separator as "-". The '&' marks are kept,
    // so menu comparisons check the access keys and the grouping as well.
    QStringList out;
    for (QAction *a : actions)
        out << (a->isSeparator() ? QString("-") : a->text());
    return out;
}

// Each table row is checked on one fresh window. SCOPED_TRACE adds the caption to any failure, so
// a wrong row can be told apart from the others.
TEST_F(ProxyWindowTest, EveryActionHasItsCaptionHintShortcutImageAndState)
{
    auto form = NewWindow();
    for (const ActionCase &c : Actions) {
        QAction *action = Action(*form, c.name);
        SCOPED_TRACE(c.caption);
        // ASSERT here ends the whole test at the first missing action, before a null pointer would
        // be used.
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text().remove('&'), c.caption);
        EXPECT_EQ(action->statusTip(), c.hint);
        EXPECT_EQ(action->toolTip(), c.hint);
        EXPECT_EQ(action->shortcut(), QKeySequence(c.shortcut));
        EXPECT_EQ(action->isEnabled(), c.enabled);
        // QIcon has no value equality, so icons are told apart by their 16x16 ARGB32 pixels
        // through ImagePixels.
        if (c.image < 0)
            EXPECT_TRUE(action->icon().isNull());
        else
            EXPECT_EQ(ImagePixels(action->icon()), ImagePixels(ProxyImage(c.image)));
    }
}

// Renders each image except the skipped imgUnused index and keys it by the hex of its pixels. Any
// two equal pictures collapse under removeDuplicates.
TEST_F(ProxyWindowTest, ImageListHoldsTwentyTwoDistinctPictures)
{
    auto form = NewWindow();
    QStringList keys;
    for (int i = 0; i < ProxyImageCount; ++i) {
        if (i == imgUnused)
            continue;
        // Every picture must come out at the full 16x16 size, not smaller.
        EXPECT_EQ(ProxyImage(i).pixmap(16, 16).size(), QSize(16, 16)) << i;
        keys << QString::fromLatin1(ImagePixels(ProxyImage(i)).toHex());
    }
    keys.removeDuplicates();
    // One index is skipped, so ProxyImageCount - 1 distinct keys means no two pictures share their
    // pixels.
    EXPECT_EQ(keys.size(), ProxyImageCount - 1);
    // An index one past the last valid one must give a null icon rather than some picture.
    EXPECT_TRUE(ProxyImage(ProxyImageCount).isNull());
}

TEST_F(ProxyWindowTest, WindowHasTheProgramsIcon)
{
    auto form = NewWindow();
    const QIcon icon = form->windowIcon();
    // Asserted first, since pixmaps of a null icon would only make the size comparisons below fail
    // in a confusing way.
    ASSERT_FALSE(icon.isNull());
    // The picture of its menu entry, at every size a window manager asks for.
    for (int size : {16, 48, 256})
        EXPECT_EQ(
            icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
            QImage(QString(":/icons/org.example.zelto.ZeltoHTTPProxy-%1.png").arg(size))
                .convertToFormat(QImage::Format_ARGB32_Premultiplied))
            << size;
}

// Checks the title, then the menu bar's four menus and each menu's items in order, separators
// included.
TEST_F(ProxyWindowTest, MenusListTheirItemsInOrder)
{
    auto form = NewWindow();
    EXPECT_EQ(form->windowTitle(), "Zelto Proxy Server");
    const QList<QAction *> menus = form->menuBar()->actions();
    // Guards the menus[0..3] indexing below.
    ASSERT_EQ(menus.size(), 4);
    EXPECT_EQ(Items(menus), QStringList({"&Proxy", "&WEB Policy", "&Users", "&Help"}));
    EXPECT_EQ(Items(menus[0]->menu()->actions()),
              QStringList({"&Start", "S&top", "-", "S&ave settings", "&Options", "-", "&Exit"}));
    EXPECT_EQ(Items(menus[1]->menu()->actions()),
              QStringList({"&Add web policy", "&Edit web policy", "&Delete web policy"}));
    EXPECT_EQ(Items(menus[2]->menu()->actions()),
              QStringList({"&Add user", "&Edit user", "&Delete user", "E&nable/Disable", "-",
                           "&Reset current traffic", "URL History", "-", "E&xport traffic\u2026"}));
    EXPECT_EQ(Items(menus[3]->menu()->actions()),
              QStringList({"H&ow to use", "-", "&Home page", "&Contact us", "-",
                           "&About Zelto Proxy Server"}));
}

// The toolbar shows icons without text. Its item order and separators are compared as menu texts
// with their '&' marks kept.
TEST_F(ProxyWindowTest, ToolbarShowsPicturesOnlyInOrder)
{
    auto form = NewWindow();
    EXPECT_EQ(Child<QToolBar>(*form, "ActionToolBar1")->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(
        Items(Child<QToolBar>(*form, "ActionToolBar1")->actions()),
        QStringList({"&Start", "S&top", "-", "&Options", "-", "&Add web policy", "&Edit web policy",
                     "&Delete web policy", "-", "&Add user", "&Edit user", "&Delete user",
                     "E&nable/Disable", "&Reset current traffic", "URL History", "-", "&Home page",
                     "&Contact us", "&About Zelto Proxy Server"}));
    // Disabled commands are disabled on the toolbar too.
    auto *button = qobject_cast<QToolButton *>(
        Child<QToolBar>(*form, "ActionToolBar1")->widgetForAction(Action(*form, "acUserEdit")));
    // widgetForAction gives null when the action is not on the toolbar, so the assert keeps the
    // cast result from being used unchecked.
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isEnabled());
}

// Covers the three tabs, the activity tree's columns, the width of each list column, the hot
// tracking look, and the status bar's state panel.
TEST_F(ProxyWindowTest, TabsListsAndStatusBar)
{
    auto form = NewWindow();
    ASSERT_EQ(Child<QTabWidget>(*form, "pcMain")->count(), 3);
    EXPECT_EQ(Child<QTabWidget>(*form, "pcMain")->tabText(0), "Activity");
    EXPECT_EQ(Child<QTabWidget>(*form, "pcMain")->tabText(1), "WEB Policy");
    EXPECT_EQ(Child<QTabWidget>(*form, "pcMain")->tabText(2), "Users");
    QTreeView *activity = Child<QTreeView>(*form, "twActivityStatus");
    // The activity tree is the first page itself, not a widget nested inside it.
    EXPECT_EQ(Child<QTabWidget>(*form, "pcMain")->widget(0), activity);
    EXPECT_EQ(activity->editTriggers(), QAbstractItemView::NoEditTriggers);
    // The running requests' figures beside the node texts.
    QStringList activityHeadings;
    // Reads the headings from the model, so a column added to the model without a heading shows up
    // here.
    for (int column = 0; column < activity->model()->columnCount(); ++column)
        activityHeadings << activity->model()->headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(activityHeadings, QStringList({"Request", "User", "Upload", "Download", "Speed"}));

    // One list column: which view, which index, its heading, and the least width the section must
    // have.
    struct Column
    {
        QTreeView *list;
        int index;
        const char *header;
        int width; // 0: takes what is left
    };
    // The window is shown so the headers are laid out at real widths before any section size is
    // measured.
    form->show();
    for (const Column &c : {Column{Child<QTreeView>(*form, "lwPolicy"), 0, "URL", 0},
                            Column{Child<QTreeView>(*form, "lwPolicy"), 1, "Status", 100},
                            Column{Child<QTreeView>(*form, "lwUsers"), 0, "Username", 0},
                            Column{Child<QTreeView>(*form, "lwUsers"), 1, "IP", 80},
                            Column{Child<QTreeView>(*form, "lwUsers"), 2, "Maximum traffic", 100},
                            Column{Child<QTreeView>(*form, "lwUsers"), 3, "Current traffic", 100},
                            Column{Child<QTreeView>(*form, "lwUsers"), 4, "Period", 70},
                            Column{Child<QTreeView>(*form, "lwUsers"), 5, "Renews", 80}}) {
        SCOPED_TRACE(c.header);
        // Brings the list's tab forward so its viewport has its real width, which the fill check
        // below depends on.
        ShowPageOf(*form, c.list);
        EXPECT_EQ(c.list->model()->headerData(c.index, Qt::Horizontal).toString(), c.header);
        const QHeaderView *header = c.list->header();
        EXPECT_GE(header->sectionSize(c.index), c.width);
        // Wide enough for its heading, which the Part's width alone is not
        // for "Maximum traffic".
        EXPECT_GE(header->sectionSize(c.index), header->sectionSizeHint(c.index));
        // A width of 0 marks a column that takes what is left. The check simplifies to header
        // length >= viewport width, since sectionSize(0) is on both sides. For example, a viewport
        // of 600 with sections summing to 600 passes, and a sum of 560 fails.
        if (c.width == 0) {
            EXPECT_GE(header->sectionSize(c.index),
                      c.list->viewport()->width() - header->length() + header->sectionSize(0));
        }
    }
    // Hot tracking in the policy list only.
    const auto look = [&](const char *name) {
        // Look() is read only from a ReportDelegate. For any other delegate, 99 is returned so the
        // comparisons fail instead of using a null pointer.
        auto *delegate =
            dynamic_cast<zelto::ReportDelegate *>(Child<QTreeView>(*form, name)->itemDelegate());
        return delegate ? delegate->Look() : 99u;
    };
    EXPECT_EQ(look("lwPolicy"), unsigned(zelto::ReportHotTrack));
    EXPECT_EQ(look("lwUsers"), unsigned(zelto::ReportPlain));
    // The policy model has a third column beyond the two whose headings are checked above.
    EXPECT_EQ(Child<QTreeView>(*form, "lwPolicy")->model()->columnCount(), 3);
    EXPECT_EQ(Child<QTreeView>(*form, "lwUsers")->model()->columnCount(), 6);
    // User headings do not react to clicks.
    EXPECT_FALSE(Child<QTreeView>(*form, "lwUsers")->header()->sectionsClickable());

    EXPECT_EQ(form->statusBar()->objectName(), "sbMain");
    // A new window starts with no listener and shows the stopped text.
    EXPECT_EQ(Child<QLabel>(*form, "sbMainState")->text(), "Stoped");
    // The state panel keeps its width, and either state fits in it.
    const QLabel *state = Child<QLabel>(*form, "sbMainState");
    // Equal minimum and maximum widths keep the panel from changing size when its text switches
    // between the two states.
    EXPECT_EQ(state->minimumWidth(), state->maximumWidth());
    // Each state's text must be narrower than the panel's content area, so neither text is cut
    // off.
    for (const char *text : {"Stoped", "Active"})
        EXPECT_LT(state->fontMetrics().horizontalAdvance(text), state->contentsRect().width())
            << text;
    // Start and Stop behave as an exclusive pair: before any start, Stop is the checked one.
    EXPECT_TRUE(Action(*form, "acProxyStop")->isChecked());
    EXPECT_FALSE(Action(*form, "acProxyStart")->isChecked());
}

// Walks the listener's life: start, a repeated start, stop, a repeated stop, and a restart with
// changed options.
TEST_F(ProxyWindowTest, StartAndStopFollowTheGroupAndThePanel)
{
    auto form = NewWindow();
    form->show();
    // Options go through the window's Service before Start. The ports are given as text, as the
    // Options dialog gives them.
    ProxyOptions options = form->Service().Options();
    options.LocalPort = "8123";
    options.OuterPort = "3128";
    options.OuterAddr = " upstream ";
    form->Service().SetOptions(options);

    // Triggering Start calls the fixture's StartServer hook, which records one StartCall and
    // returns a RecordingServer that reports itself running.
    Action(*form, "acProxyStart")->trigger();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].localPort, 8123);
    EXPECT_EQ(starts[0].outerPort, 3128);
    // The outer address reaches the listener with its spaces kept, so nothing on the way trims it.
    EXPECT_EQ(starts[0].outerAddr, " upstream "); // taken as it is
    EXPECT_EQ(Child<QLabel>(*form, "sbMainState")->text(), "Active");
    EXPECT_TRUE(Action(*form, "acProxyStart")->isChecked());
    EXPECT_FALSE(Action(*form, "acProxyStop")->isChecked());

    // A second Start leaves the running listener alone.
    Action(*form, "acProxyStart")->trigger();
    // No second call is recorded, because the first RecordingServer still says Running().
    EXPECT_EQ(starts.size(), 1u);
    EXPECT_TRUE(Action(*form, "acProxyStart")->isChecked());
    EXPECT_EQ(Child<QLabel>(*form, "sbMainState")->text(), "Active");

    Action(*form, "acProxyStop")->trigger();
    // Stop calls the listener's Stop once and drops it, so Server() returns null afterwards.
    EXPECT_EQ(starts[0].server->stops, 1);
    EXPECT_EQ(form->Server(), nullptr);
    EXPECT_EQ(Child<QLabel>(*form, "sbMainState")->text(), "Stoped");
    EXPECT_TRUE(Action(*form, "acProxyStop")->isChecked());
    EXPECT_FALSE(Action(*form, "acProxyStart")->isChecked());

    // Stop with no listener only sets the panel.
    Action(*form, "acProxyStop")->trigger();
    // The counter stays at 1: with no listener left, a second Stop only sets the panel and checks.
    EXPECT_EQ(starts[0].server->stops, 1);
    EXPECT_EQ(Child<QLabel>(*form, "sbMainState")->text(), "Stoped");

    // New options take effect at the next Start.
    options.LocalPort = "8124";
    // The changed port is set while stopped, and the next Start passes 8124 rather than the 8123
    // used before.
    form->Service().SetOptions(options);
    Action(*form, "acProxyStart")->trigger();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].localPort, 8124);
}

// A listener that reports itself not running is replaced on Start without Stop being called on it.
TEST_F(ProxyWindowTest, StartReplacesAListenerWhoseRunHasEnded)
{
    auto form = NewWindow();
    Action(*form, "acProxyStart")->trigger();
    ASSERT_EQ(starts.size(), 1u);
    // Setting the public flag makes Running() return false, just as after the listener ended by
    // itself.
    starts[0].server->running = false; // ended after its error box
    Action(*form, "acProxyStart")->trigger();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].server->stops, 0); // an ended listener is not touched
    // The window now holds the second recorded server, not the ended first one.
    EXPECT_EQ(form->Server(), starts[1].server);
}

// Port texts that are not plain decimal numbers in a usable range give way to a default. Each side
// falls back on its own, so one bad text does not change the other.
TEST_F(ProxyWindowTest, PortTextsThatAreNotNumbersFallBack)
{
    struct Case
    {
        // The two texts stored as options, in the order local port, outer port.
        const char *port, *outerPort;
        // The ports the listener is expected to receive.
        int32_t local, outer;
    };
    // One default each: a text that is no port never reaches the listener.
    for (const Case &c : {Case{"8080", "", 8080, 8080}, Case{"", "abc", 8080, 8080},
                          Case{"http", "0x1F90", 8080, 8080}, Case{"99", "-5", 99, 8080},
                          Case{"80 80", "3128", 8080, 3128}, Case{"65536", "0", 8080, 8080}}) {
        SCOPED_TRACE(c.port);
        // `starts` belongs to the fixture and outlives each loop pass, so it is cleared to keep
        // index 0 for this case's call.
        starts.clear();
        auto form = NewWindow();
        // Stored after the window is built but before it is shown. The expected ports show that
        // options are read at start-up on show, not at construction.
        StoreOption("LocalPort", c.port);
        StoreOption("OuterPort", c.outerPort);
        form->show();
        Action(*form, "acProxyStart")->trigger();
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].localPort, c.local);
        EXPECT_EQ(starts[0].outerPort, c.outer);
    }
}

// With Autostart stored as "1", showing the window starts the listener with the stored port and
// switches to the first tab.
TEST_F(ProxyWindowTest, StartUpWithAutostartStartsTheProxy)
{
    StoreOption("Autostart", "1");
    StoreOption("LocalPort", "8765");
    auto form = NewWindow();
    // The Users tab is made current before show, so the index 0 checked at the end proves that
    // start-up brought the Activity page forward.
    Child<QTabWidget>(*form, "pcMain")->setCurrentIndex(2);
    form->show();
    ASSERT_EQ(starts.size(), 1u);
    // 8765 is the stored port rather than a default, so start-up reads the options before it
    // autostarts.
    EXPECT_EQ(starts[0].localPort, 8765); // the options were loaded first
    EXPECT_EQ(Child<QLabel>(*form, "sbMainState")->text(), "Active");
    EXPECT_TRUE(Action(*form, "acProxyStart")->isChecked());
    EXPECT_FALSE(Action(*form, "acProxyStop")->isChecked());
    EXPECT_EQ(Child<QTabWidget>(*form, "pcMain")->currentIndex(), 0);
}

// With Autostart "0", showing the window starts nothing. With no stored placement (SetUp clears
// the settings), the window opens at its default size and position.
TEST_F(ProxyWindowTest, StartUpWithoutAutostartStaysStopped)
{
    StoreOption("Autostart", "0");
    auto form = NewWindow();
    form->show();
    EXPECT_TRUE(starts.empty());
    EXPECT_EQ(Child<QLabel>(*form, "sbMainState")->text(), "Stoped");
    EXPECT_TRUE(Action(*form, "acProxyStop")->isChecked());
    // Room for the users list and its two charts.
    EXPECT_EQ(form->size(), QSize(880, 620));
    EXPECT_EQ(form->pos(), QPoint(30, 30));
    // Showing again (after a minimize, say) does not run start-up twice.
    form->hide();
    // Autostart is switched on between hide and show. Because still nothing starts, start-up runs
    // only on the first show.
    StoreOption("Autostart", "1");
    form->show();
    EXPECT_TRUE(starts.empty());
}

// A settings file that cannot be read or decoded is reported once and keeps the proxy stopped.
// Closing then keeps the old bytes as a backup and writes a fresh file.
TEST_F(ProxyWindowTest, UnusableSettingsFileKeepsTheProxyStoppedAndSurvivesTheSave)
{
    // CRLF-separated user records, used for both cases.
    const std::string users = "<USER>\r\n<NAME>ann</NAME>\r\n<IP>10.0.0.2</IP>\r\n</USER>\r\n";
    std::string utf16 = "\xFF\xFE"; // saved as "Unicode" by an editor
    // Each character is followed by a zero byte after the two leading bytes, giving the two-byte
    // text the existing comment describes.
    for (const char c : users)
        utf16 += std::string{c, '\0'};
    struct Case
    {
        // Shown by SCOPED_TRACE to tell the two cases apart.
        const char *Name;
        std::string Bytes;
        // When false, the file is made write-only for its owner before the window reads it.
        bool Readable;
        bool EarlierCopy; // a settings.xml.bak from before
        // The single message expected at start-up, as "caption: text" as the fixture records it.
        // The garbled case names the file's path.
        QString Message;
    };
    const Case cases[] = {
        {"unreadable", users, false, false, "Error: Can't read settings file"},
        {"garbled", utf16, true, true,
         "Error: Can't read settings file\nNothing in " + SettingsFile() + " could be read."},
    };
    // Autostart is on in both cases, so the empty `starts` shows that the read failure blocks the
    // start.
    StoreOption("Autostart", "1");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // Clears the folder between cases, so a backup left by the first case cannot become the
        // second case's earlier copy.
        for (const QString &name : QDir(folder.path()).entryList(QDir::Files))
            QFile::remove(folder.filePath(name));
        messages.clear();
        // A failed write would make the later checks meaningless, so the test stops here instead.
        ASSERT_TRUE(testsupport::WriteFileBytes(SettingsFile(), c.Bytes));
        if (c.EarlierCopy) {
            ASSERT_TRUE(testsupport::WriteFileBytes(SettingsFile() + ".bak", "earlier"));
        }
        // Writable, so that a save may replace it; readable by nobody.
        if (!c.Readable) {
            // Only owner write stays: the save at close can replace the file, but reading it at
            // start-up fails.
            ASSERT_TRUE(QFile::setPermissions(SettingsFile(), QFileDevice::WriteOwner));
        }

        // The window is built before dropping capabilities. Only the show, where the file is read,
        // runs without them.
        auto form = NewWindow();
        {
            // Root reads anything; without these it meets the file's bits.
            const testsupport::DropCapabilities unprivileged(
                {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH});
            form->show();
        }
        // Exactly one message: the read failure. Autostart and the visible window add none.
        EXPECT_EQ(messages, std::vector<QString>{c.Message});
        EXPECT_TRUE(starts.empty());
        EXPECT_EQ(Child<QLabel>(*form, "sbMainState")->text(), "Stoped");
        EXPECT_TRUE(Action(*form, "acProxyStop")->isChecked());

        form->close();
        // Closing saves without adding a second message.
        EXPECT_EQ(messages.size(), 1u);
        // The unreadable bytes are kept under the first free backup name. The garbled case already
        // has a .bak, so its copy goes to settings.xml.1.bak and the earlier .bak keeps its text.
        const QString kept = SettingsFile() + (c.EarlierCopy ? ".1.bak" : ".bak");
        EXPECT_EQ(testsupport::ReadFileBytes(kept), c.Bytes);
        if (c.EarlierCopy) {
            EXPECT_EQ(testsupport::ReadFileBytes(SettingsFile() + ".bak"), "earlier");
        }
        // The freshly written file holds the root element, so the save did not give up because of
        // the bad original.
        EXPECT_NE(testsupport::ReadFileBytes(SettingsFile()).find("<ZELTOPROXY>"),
                  std::string::npos);
    }
}

// Exit hides the window, signals FormClosed, stops the listener, and stores the placement and the
// options as text. The next window reopens at the stored size and position.
TEST_F(ProxyWindowTest, CloseSavesPlacementAndOptionsAndStopsTheListener)
{
    // A local port that is not a number is kept as typed. It is written back unchanged, and the
    // Options dialog shows it again.
    StoreOption("LocalPort", "letters");
    auto form = NewWindow();
    form->show();
    form->resize(500, 320);
    form->move(40, 50);
    // The start is needed so there is a listener for Exit to stop.
    Action(*form, "acProxyStart")->trigger();
    ASSERT_EQ(starts.size(), 1u);
    bool closedSignal = false;
    QObject::connect(form.get(), &ProxyWindow::FormClosed, form.get(),
                     [&] { closedSignal = true; });

    Action(*form, "acProgExit")->trigger();
    EXPECT_TRUE(closedSignal);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(starts[0].server->stops, 1);
    // Placement values are stored as decimal strings under the keys read back by the next window.
    EXPECT_EQ(StoredOption("Width"), QVariant(QString("500")));
    EXPECT_EQ(StoredOption("Heigth"), QVariant(QString("320")));
    EXPECT_EQ(StoredOption("Left"), QVariant(QString("40")));
    EXPECT_EQ(StoredOption("Top"), QVariant(QString("50")));
    // "0" is the state stored for a normal, unmaximized window.
    EXPECT_EQ(StoredOption("WinState"), QVariant(QString("0")));
    EXPECT_EQ(StoredOption("LocalPort"), QVariant(QString("letters"))); // unchanged, no error
    EXPECT_EQ(StoredOption("OuterPort"), QVariant(QString("")));
    EXPECT_EQ(StoredOption("OuterAddr"), QVariant(QString("")));
    // Autostart is written as "0" although the test never set it, so close stores every option,
    // not only the changed ones.
    EXPECT_EQ(StoredOption("Autostart"), QVariant(QString("0")));

    // The next start comes back where this one closed.
    auto next = NewWindow();
    next->show();
    EXPECT_EQ(next->size(), QSize(500, 320));
    EXPECT_EQ(next->pos(), QPoint(40, 50));
    // The reopened window's Options dialog already exists as a child and shows the stored text.
    EXPECT_EQ(Child<OptionsDialog>(*next)->edPort->text(), "letters");
}

// Closing while maximized stores the state as "2" but does not overwrite the placement with the
// maximized geometry.
TEST_F(ProxyWindowTest, CloseWhileMaximizedKeepsTheLastNormalPlacement)
{
    StoreOption("Width", "610");
    auto form = NewWindow();
    form->show();
    form->setWindowState(Qt::WindowMaximized);
    form->close();
    EXPECT_EQ(StoredOption("WinState"), QVariant(QString("2")));
    // The Width stored before the window opened comes back unchanged.
    EXPECT_EQ(StoredOption("Width"), QVariant(QString("610")));
    // An invalid QVariant means the key was never written: close left Top unset as well.
    EXPECT_FALSE(StoredOption("Top").isValid());
}

// A stop from outside (the program's SIGTERM handler calls StopForSystem)
// while a message box is open over a dialog: both close unanswered, the
// window closes although its save fails, and the failure goes to standard
// error instead of a box nobody would answer.
TEST_F(ProxyWindowTest, AStopFromOutsideClosesEveryOpenBoxAndTheWindow)
{
    // A file named "blocker" stands where a folder should be. This makes the settings path under
    // it unwritable, so the save at close fails.
    auto form = NewWindow();
    form->show();
    const QString blocker = folder.filePath("blocker");
    ASSERT_TRUE(testsupport::WriteFileBytes(blocker, "a file where the folder should be"));
    const std::string unsavable = (blocker + "/settings.xml").toStdString();
    form->SetSettingsFiles({unsavable, unsavable});
    bool closedSignal = false;
    QObject::connect(form.get(), &ProxyWindow::FormClosed, form.get(),
                     [&] { closedSignal = true; });

    bool boxLeftOpen = true;
    bool dialogLeftOpen = true;
    ::testing::internal::CaptureStderr();
    // Opens the Options dialog modally, then runs a message box over it. StopForSystem is thus
    // called from inside two nested modal loops.
    EXPECT_TRUE(WhileModal<OptionsDialog>([&] { Action(*form, "acOptions")->trigger(); },
                                          [&](OptionsDialog &dialog) {
                                              QMessageBox box(QMessageBox::Question, "Question",
                                                              "Open over the dialog",
                                                              QMessageBox::Ok, &dialog);
                                              // A zero-delay timer fires only once box.exec() is
                                              // running its loop, so the box is really open when
                                              // StopForSystem is called.
                                              QTimer::singleShot(0, &box, [&] {
                                                  form->StopForSystem();
                                                  // Visibility is read right after the call, before
                                                  // the reject below could close anything itself.
                                                  boxLeftOpen = box.isVisible();
                                                  dialogLeftOpen = dialog.isVisible();
                                                  // If StopForSystem left the box open, this makes
                                                  // exec() return so the test ends instead of hanging.
                                                  box.reject(); // so that a failing test ends
                                              });
                                              box.exec();
                                          }));
    const std::string told = ::testing::internal::GetCapturedStderr();
    // Both false: the stop closed the box and the dialog without anyone answering them.
    EXPECT_FALSE(boxLeftOpen);
    EXPECT_FALSE(dialogLeftOpen);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(closedSignal);
    // gtest builds the streamed text only when the check fails, that is when messages is not
    // empty, so front() always has an element to read.
    EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
    // The failed save goes to standard error, prefixed with the program title and naming the
    // unwritable path.
    EXPECT_NE(told.find(std::string(ProxyProgramTitle) + ": Error: Unable to save " + unsavable),
              std::string::npos)
        << told;
}

// OK writes the typed options to the store. Cancel leaves the store alone and reloads the dialog's
// fields from it.
TEST_F(ProxyWindowTest, OptionsCommandSavesOnOkAndReloadsOnCancel)
{
    auto form = NewWindow();
    form->show();
    // Queues the dialog's answer before the trigger. The zero-delay timer runs inside the dialog's
    // modal loop, where the dialog is the active modal widget.
    const auto answer = [](bool ok, const std::function<void(OptionsDialog *)> &edit) {
        QTimer::singleShot(0, qApp, [ok, edit] {
            auto *dialog = qobject_cast<OptionsDialog *>(QApplication::activeModalWidget());
            // Inside the lambda, ASSERT leaves only this callback, and the dialog stays open for
            // its Cancel or OK path.
            ASSERT_NE(dialog, nullptr);
            // The first answer leaves page 1 current before OK. The second opening then shows that
            // the dialog resets to its first page each time it opens.
            EXPECT_EQ(dialog->PageControl1->currentIndex(), 0); // opens on "General"
            edit(dialog);
            if (ok)
                dialog->btOK->click();
            else
                dialog->btCancel->click();
        });
    };

    answer(true, [](OptionsDialog *d) {
        d->edPort->setText("9001");
        d->cbAutostart->setChecked(true);
        d->PageControl1->setCurrentIndex(1);
    });
    Action(*form, "acOptions")->trigger();
    // The typed "9001" and the checked box reach the store as the strings "9001" and "1".
    EXPECT_EQ(StoredOption("LocalPort"), QVariant(QString("9001")));
    EXPECT_EQ(StoredOption("Autostart"), QVariant(QString("1")));

    answer(false, [](OptionsDialog *d) {
        d->edPort->setText("1234");
        d->edExtProxyAddr->setText("typed");
    });
    Action(*form, "acOptions")->trigger();
    // Cancel left the stored port at the value saved by the earlier OK.
    EXPECT_EQ(StoredOption("LocalPort"), QVariant(QString("9001")));
    // After Cancel, the dialog's fields are refilled from the stored options, so the typed "1234"
    // and "typed" are gone.
    EXPECT_EQ(Child<OptionsDialog>(*form)->edPort->text(), "9001"); // typing is lost
    EXPECT_EQ(Child<OptionsDialog>(*form)->edExtProxyAddr->text(), "");
}

// Both commands go through the OpenUrl hook, which the fixture records instead of starting a
// browser.
TEST_F(ProxyWindowTest, HomePageAndContactUsOpenTheMakersAddresses)
{
    auto form = NewWindow();
    Action(*form, "acHomePage")->trigger();
    Action(*form, "acEMail")->trigger();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], QUrl(zelto::MakerHomePage));
    EXPECT_EQ(opened[1].scheme(), "mailto");
    // The e-mail command builds a mailto URL whose path is the maker's address.
    EXPECT_EQ(opened[1].path(), zelto::MakerMail);
}

// F1 on the window and the How to use command each open the proxy's help page through OpenUrl.
TEST_F(ProxyWindowTest, F1AndHowToUseOpenTheProxysHelpPage)
{
    auto form = NewWindow();
    testsupport::PressF1(*form);
    // F1 is pressed first and checked on its own, so a failure here names the key rather than the
    // command.
    ASSERT_EQ(opened.size(), 1u) << "F1 opened nothing";
    Action(*form, "acHowToUse")->trigger();
    ASSERT_EQ(opened.size(), 2u);
    for (const QUrl &url : opened)
        testsupport::ExpectHelpPage(url, "Help/proxy.htm", "Zelto Proxy Server");
}

// The four dialogs are children of the window by object name before any is opened, and every field
// in them and in the window needs a one-line tip.
TEST_F(ProxyWindowTest, EveryDialogFieldSaysWhatItDoes)
{
    auto form = NewWindow();
    for (const char *dialog : {"OptionsForm", "UserDialog", "PolicyDialog", "HistoryDialog"})
        testsupport::ExpectEveryFieldHasAOneLineTip(*Child<QDialog>(*form, dialog));
    testsupport::ExpectEveryFieldHasAOneLineTip(*form);
}

// Status tips go to the sbMainHint label. The state panel and QStatusBar's own message stay
// untouched.
TEST_F(ProxyWindowTest, HintsGoToTheSecondPanelOnly)
{
    auto form = NewWindow();
    form->show();
    QWidget *button =
        Child<QToolBar>(*form, "ActionToolBar1")->widgetForAction(Action(*form, "acOptions"));
    ASSERT_NE(button, nullptr);
    QStatusTipEvent hover(Action(*form, "acOptions")->statusTip());
    // A status tip event sent to the toolbar button reaches the window, which copies the text into
    // the hint label.
    QApplication::sendEvent(button, &hover);
    EXPECT_EQ(Child<QLabel>(*form, "sbMainHint")->text(), Action(*form, "acOptions")->statusTip());
    EXPECT_EQ(Child<QLabel>(*form, "sbMainState")->text(), "Stoped");
    EXPECT_TRUE(form->statusBar()->currentMessage().isEmpty());

    // A menu item's hint arrives the same way.
    Action(*form, "acUserHistory")->showStatusText(form->menuBar());
    EXPECT_EQ(Child<QLabel>(*form, "sbMainHint")->text(),
              "Show the URLs the selected user requested");

    // An empty status tip, as on leaving an item, clears the hint.
    QStatusTipEvent leave{QString()};
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(Child<QLabel>(*form, "sbMainHint")->text(), "");

    // The users tab and its list say who is admitted now.
    const QString localHint = "The users list is empty: only clients from local networks "
                              "(loopback and private addresses) are admitted";
    auto *tabs = Child<QTabWidget>(*form, "pcMain");
    auto *users = Child<QTreeView>(*form, "lwUsers");
    // Tab index 2 is the Users page. With no users, its tool tip says that only local network
    // clients are admitted.
    EXPECT_EQ(tabs->tabToolTip(2), localHint);
    // Entering the users list copies the same admission text into the hint label.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(users, &enter);
    EXPECT_EQ(Child<QLabel>(*form, "sbMainHint")->text(), localHint);

    // As the list changes, so does the hint.
    const QString listedHint = "Only clients from the users' addresses and ranges are admitted: ";
    const UserPtr user =
        form->Lists()->AddUser(UserFields{"lab", "192.168.1.0/24", 0, 1, true, {}});
    qobject_cast<UsersModel *>(users->model())->Refresh();
    // With one user listed, the text names that user's address range after the colon and space.
    EXPECT_EQ(tabs->tabToolTip(2), listedHint + "192.168.1.0/24");
    QApplication::sendEvent(users, &enter);
    EXPECT_EQ(Child<QLabel>(*form, "sbMainHint")->text(), listedHint + "192.168.1.0/24");
    // Removing the last user and refreshing brings back the local-only text.
    form->Lists()->RemoveUser(user);
    qobject_cast<UsersModel *>(users->model())->Refresh();
    EXPECT_EQ(tabs->tabToolTip(2), localHint);
}

// The access log's file cannot be written (here its folder is a file, which
// stops root too): the hint says which file and why, a mark stays in the
// status bar while it lasts, and both say how many lines were lost once it
// works again.
TEST_F(ProxyWindowTest, AccessLogTroubleIsShownInTheStatusBar)
{
    // A file stands where the log's folder should be, so opening the log fails even for root.
    const QString blocker = folder.filePath("logs");
    ASSERT_TRUE(testsupport::WriteFileBytes(blocker, "a file where the folder should be"));
    const QString path = blocker + "/access.log";
    StoreOption("AccessLogPath", path);
    auto form = NewWindow();
    form->show();
    auto *mark = Child<QLabel>(*form, "sbMainLog");
    auto *hint = Child<QLabel>(*form, "sbMainHint");
    // The log mark stays hidden until a write has failed.
    EXPECT_TRUE(mark->isHidden());
    ::testing::internal::CaptureStderr();
    AccessRecord record;
    record.Url = "http://a.example/";
    // Two records are added while the folder is blocked. Both fail and are counted.
    form->Log()->Add(record);
    form->Log()->Add(record);
    // Both tried (and failed) before the folder comes back.
    form->Log()->Flush();
    // Writing happens off the GUI thread's call, so the test waits for the mark instead of
    // checking it at once.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !mark->isHidden(); }));
    EXPECT_EQ(hint->text(), "Access log not written: Not a directory (" + path +
                                "). Lines are counted and tried again with each new one.");
    // The mark's tool tip repeats the hint, so the reason stays readable after the hint label
    // changes.
    EXPECT_EQ(mark->toolTip(), hint->text());

    // The blocking file is replaced with a real folder, so the next write can succeed.
    ASSERT_TRUE(QFile::remove(blocker) && QDir().mkpath(blocker));
    // The third record is written. The two failed lines are counted but not rewritten.
    form->Log()->Add(record);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return mark->isHidden(); }));
    // Worked count: two lines failed while blocked, so the hint says 2, and the file holds only
    // the third record's one line.
    EXPECT_EQ(hint->text(),
              "Access log written again; 2 lines could not be written (" + path + ").");
    EXPECT_EQ(testsupport::ReadFileLines(path).size(), 1u);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find(": Access log not written: Not a directory (" + path.toStdString()),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("2 lines could not be written ("), std::string::npos) << errors;
}

TEST_F(ProxyWindowTest, ListsFitTheirTextsWhenFilled)
{
    // Builds lists with long texts and large numbers and saves them as the settings file. The
    // window loads them at show, so the rows are there when columns are measured.
    ProxyLists lists;
    auto user = std::make_shared<ProxyUser>();
    user->Name = "Administrator of the accounts department";
    user->IP = "192.168.100.200";
    // This value is 2^40 bytes, so the traffic columns must fit a long formatted size.
    user->MaxTraffic = 1099511627776; // 1 TB
    user->CurrentTraffic = 987654321012;
    user->Period = {PeriodKind::Month, 28};
    lists.AddUser(user);
    lists.AddPolicy(std::make_shared<PolicyEntry>(
        PolicyEntry{"http://www.example.org/a/rather/long/path/that/takes/room", "404 error", 1}));
    ASSERT_TRUE(SaveSettings(lists, SettingsFile().toStdString()).Ok);

    auto form = NewWindow();
    // The small window leaves little room, so the columns must fit their texts even then.
    form->resize(400, 300);
    form->show();
    for (const auto &[name, least] :
         {std::pair{"lwUsers", std::vector<int>{0, 80, 100, 100, 70, 80}},
          std::pair{"lwPolicy", std::vector<int>{0, 100, 0}}}) {
        SCOPED_TRACE(name);
        QTreeView *list = Child<QTreeView>(*form, name);
        ShowPageOf(*form, list);
        // Lets the tab switch and resizing settle before the columns are measured.
        QCoreApplication::processEvents();
        ASSERT_EQ(proxytest::RowCount(list), 1);
        testsupport::ExpectColumnsFit(*list, least);
    }
}

// The captions the window system shows are the windows' own: the program's
// title is not appended to them (as a display name would make Qt do).
TEST_F(ProxyWindowTest, CaptionsOnThePlatformWindowsAreExactlyTheirOwn)
{
    // Sets the program title for this test only. No display name is set, which would make Qt add
    // the title to window captions.
    const testsupport::ProgramTitleScope program(ProxyProgramTitle);
    EXPECT_FALSE(testsupport::DisplayNameSet());
    auto form = NewWindow();
    ProxyWindow *window = form.get();
    // Swaps the fixture's recording question for the real one, so a real message box appears and
    // its platform caption can be read.
    form->AskOkCancel = [window](const QString &text, const QString &caption) {
        return AdminCommands::AskOkCancel(window, text, caption);
    };
    form->show();
    EXPECT_EQ(testsupport::ShownCaption(*form), "Zelto Proxy Server");

    // Triggers the action, captures the caption of whatever dialog becomes modal, and then runs
    // `then` on it if given. Otherwise WhileModal is left to close the dialog.
    const auto captionOf = [](QAction *action, const std::function<void(QDialog &)> &then) {
        QString caption;
        const bool shown = testsupport::WhileModal(
            [](QWidget *w) { return qobject_cast<QDialog *>(w); }, [action] { action->trigger(); },
            [&](QDialog &dialog) {
                caption = testsupport::ShownCaption(dialog);
                if (then)
                    then(dialog);
            });
        EXPECT_TRUE(shown);
        return caption;
    };
    EXPECT_EQ(captionOf(Action(*form, "acOptions"), nullptr), "Options");
    EXPECT_EQ(captionOf(Action(*form, "acAbout"), nullptr), "About Zelto Proxy Server");
    EXPECT_EQ(captionOf(Action(*form, "acAddWebPolicy"), nullptr), "WEB Policy");
    // Filling in a name and address and accepting adds the one user that the history and delete
    // commands below need selected.
    EXPECT_EQ(captionOf(Action(*form, "acUserAdd"),
                        [](QDialog &dialog) {
                            static_cast<UserDialog &>(dialog).edUserName->setText("Ann");
                            static_cast<UserDialog &>(dialog).edIP->setText("10.0.0.8");
                            dialog.accept();
                        }),
              "User");
    QTreeView *users = Child<QTreeView>(*form, "lwUsers");
    ASSERT_EQ(proxytest::RowCount(users), 1);
    // Selecting the row enables the history and delete commands, which start disabled.
    users->setCurrentIndex(users->model()->index(0, 0));
    EXPECT_EQ(captionOf(Action(*form, "acUserHistory"), nullptr), "History");

    // The delete confirmation is answered with Cancel. Its title is checked both as set on the box
    // and as the platform shows it.
    const auto boxes = testsupport::WhileBoxes([&] { Action(*form, "acUserDel")->trigger(); },
                                               QMessageBox::Cancel);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Title, "Attention");
    EXPECT_EQ(testsupport::ShownCaption(boxes[0].PlatformTitle), "Attention");
    // Cancel keeps the user in the list.
    EXPECT_EQ(proxytest::RowCount(users), 1);
}

// A listener error reported from another thread is queued to the GUI thread, shown through
// ShowListenerError, and stops the proxy. Late reports stop no newer listener.
TEST_F(ProxyWindowTest, ListenerErrorsAreShownWithoutBlockingAndStopTheProxy)
{
    auto form = NewWindow();
    QAction *start = Action(*form, "acProxyStart");
    QAction *stop = Action(*form, "acProxyStop");
    QLabel *state = Child<QLabel>(*form, "sbMainState");
    start->trigger();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(state->text(), "Active");
    // The listener reports from its own thread and never waits for ours.
    std::thread listener(
        [report = starts[0].context.ShowError] { report("Error in bind - Unknown Error"); });
    listener.join();
    // Nothing is recorded yet, because delivery waits for the GUI event loop, which WaitUntil
    // below lets run.
    EXPECT_TRUE(errors.empty()); // queued for the GUI thread
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(errors[0], "Error in bind - Unknown Error");
    // Nothing listens, and the window says so.
    EXPECT_EQ(state->text(), "Stoped");
    EXPECT_TRUE(stop->isChecked());
    EXPECT_FALSE(start->isChecked());
    // Only RecordingServer::Stop sets running to false, so this shows the window called Stop on
    // the failing listener.
    EXPECT_FALSE(starts[0].server->running);
    EXPECT_EQ(form->Server(), nullptr);

    // A late report of that first listener is shown, but stops no later one.
    start->trigger();
    ASSERT_EQ(starts.size(), 2u);
    // The first listener's context still works after it was replaced. Its report is shown, but the
    // second listener stays the running one.
    starts[0].context.ShowError("late");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return errors.size() == 2; }));
    EXPECT_EQ(state->text(), "Active");
    EXPECT_TRUE(start->isChecked());
    EXPECT_EQ(form->Server(), starts[1].server);

    // After the window has closed, a late report goes nowhere.
    form->close();
    // After close, the report is dropped. processEvents gives any queued delivery its chance
    // before the count is checked.
    starts[1].context.ShowError("after close");
    QCoreApplication::processEvents();
    EXPECT_EQ(errors.size(), 2u);
}

} // namespace

// A user cut off yesterday is admitted again at midnight although nothing ran:
// the window renews the period by itself and shows it in the row.
TEST_F(ProxyWindowTest, PeriodsRenewWhileTheProxyIsStoppedAndTheRowShowsIt)
{
    // One user with a daily period whose current traffic, 5000, is over its 1000 limit.
    ASSERT_TRUE(testsupport::WriteFileBytes(
        SettingsFile(), "<USER>\r\n<NAME>ann</NAME>\r\n<IP>10.0.0.2</IP>\r\n"
                        "<MAX_TRAFFIC>1000</MAX_TRAFFIC>\r\n<TRAFICTYPE>1</TRAFICTYPE>\r\n"
                        "<CURRTRAFF>5000</CURRTRAFF>\r\n<ENABLED>-1</ENABLED>\r\n"
                        "<PERIOD>Day</PERIOD>\r\n<PERIODSTART>2024-03-30</PERIODSTART>\r\n"
                        "<DAY>2024-03-30 10 5000</DAY>\r\n</USER>\r\n"));
    // The manual clock feeds the window's calendar, so the test moves time across midnight without
    // waiting.
    modeltest::ManualClock clock;
    // One second before midnight, so the next setting crosses into a new day.
    clock.SetLocal("2024-03-30 23:59:59");
    auto form = NewWindow();
    // Set before show, so start-up already uses the manual calendar.
    form->Lists()->SetCalendar(clock.Calendar());
    form->show();
    QTreeView *users = Child<QTreeView>(*form, "lwUsers");
    ASSERT_EQ(proxytest::RowCount(users), 1);
    const auto cell = [&](int column) { return proxytest::Cell(users, 0, column); };
    // Worked size: 5000 / 1024 = 4.88, shown with two decimals and the KB unit.
    EXPECT_EQ(cell(UsersModel::CurrentTrafficColumn), "4.88 KB");
    EXPECT_EQ(cell(UsersModel::PeriodColumn), "Day");
    // A daily period renews on the day after its start.
    EXPECT_EQ(cell(UsersModel::RenewsColumn), RenewsText(QDate(2024, 3, 31)));

    clock.SetLocal("2024-03-31 00:00:01");
    // Nothing is triggered here: the window renews the period on its own, which the test waits for
    // while the listener was never started.
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return cell(UsersModel::CurrentTrafficColumn) == "0 B"; }));
    // The renewal date moves on by one day as the new period begins.
    EXPECT_EQ(cell(UsersModel::RenewsColumn), RenewsText(QDate(2024, 4, 1)));
    EXPECT_TRUE(starts.empty());
    // The lists' own standing is reset as well, not only the cell's text.
    EXPECT_EQ(form->Lists()->Standing("10.0.0.2").CurrentTraffic, 0);

    // Saving writes the renewed period's start day, not the one loaded from the file.
    Action(*form, "acSaveSettings")->trigger();
    EXPECT_NE(
        testsupport::ReadFileBytes(SettingsFile()).find("<PERIODSTART>2024-03-31</PERIODSTART>"),
        std::string::npos);
}

// The export writes CSV to the path that ChooseExportFile returns. An empty path cancels silently,
// and a failed save shows the save's error message.
TEST_F(ProxyWindowTest, ExportTrafficWritesTheChosenFile)
{
    ASSERT_TRUE(testsupport::WriteFileBytes(
        SettingsFile(), "<USER>\r\n<NAME>Smith, Ann</NAME>\r\n<IP>10.0.0.2</IP>\r\n"
                        "<DAY>2024-03-30 10 5000</DAY>\r\n</USER>\r\n"));
    auto form = NewWindow();
    form->show();
    QString chosen;
    // The hook reads `chosen` each time it is called, so the test changes the answer between
    // triggers.
    form->ChooseExportFile = [&] { return chosen; };

    // Cancelled: nothing is written, nothing is said.
    Action(*form, "acExportTraffic")->trigger();
    EXPECT_TRUE(messages.empty());

    chosen = folder.filePath("traffic.csv");
    Action(*form, "acExportTraffic")->trigger();
    // A name containing a comma is quoted, lines end in CRLF, and a user's day line gives the
    // upload and download byte columns.
    EXPECT_EQ(testsupport::ReadFileBytes(chosen), "User,IP,Date,Upload bytes,Download bytes\r\n"
                                                  "\"Smith, Ann\",10.0.0.2,2024-03-30,10,5000\r\n");
    // Success is told only in the hint label, not by a message box.
    EXPECT_EQ(Child<QLabel>(*form, "sbMainHint")->text(), "Traffic exported to " + chosen);
    EXPECT_TRUE(messages.empty());

    // A folder that is not there: the save's own message.
    chosen = folder.filePath("missing/traffic.csv");
    // The target folder does not exist, so the write fails and exactly one error message is
    // recorded.
    Action(*form, "acExportTraffic")->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].startsWith("Error: Unable to save ")) << messages[0].toStdString();
}

TEST_F(ProxyWindowTest, SaveKeepsUrlHistoryForTheDaysOfTheOption)
{
    // A file as an earlier version wrote it under de_DE ("dd.MM.yy").
    const testsupport::LocaleScope locale("de_DE");
    ASSERT_TRUE(testsupport::WriteFileBytes(
        SettingsFile(), "<USER>\r\n<NAME>ann</NAME>\r\n<IP>10.0.0.2</IP>\r\n<HISTORY>\r\n"
                        "01.03.24\\10:00:00\\old.test\\GET http://old.test/ HTTP/1.1\r\n"
                        "13.03.24\\10:00:00\\new.test\\GET http://new.test/ HTTP/1.1\r\n"
                        "</HISTORY>\r\n</USER>\r\n"));
    // The clock stands one day after the newer history line and thirteen days after the older one.
    modeltest::ManualClock clock;
    clock.SetLocal("2024-03-14 12:00:00");
    // "0" keeps every history line: the older line survives the first save.
    StoreOption("HistoryDays", "0");
    {
        auto form = NewWindow();
        form->Lists()->SetCalendar(clock.Calendar());
        form->show();
        Action(*form, "acSaveSettings")->trigger();
        EXPECT_NE(testsupport::ReadFileBytes(SettingsFile()).find("old.test"), std::string::npos);
    }
    // With 7 days, the thirteen-day-old line is dropped on save and the one-day-old line is kept.
    StoreOption("HistoryDays", "7");
    auto form = NewWindow();
    form->Lists()->SetCalendar(clock.Calendar());
    form->show();
    Action(*form, "acSaveSettings")->trigger();
    const std::string text = testsupport::ReadFileBytes(SettingsFile());
    EXPECT_EQ(text.find("old.test"), std::string::npos);
    EXPECT_NE(text.find("new.test"), std::string::npos);
}

// Changes are saved on their own at the option's interval (5 minutes unless
// set; here made short), nothing is written while nothing changed, and 0
// turns it off.
TEST_F(ProxyWindowTest, AutoSaveWritesWhileChangedAndNotWhileIdle)
{
    auto form = NewWindow();
    form->show();
    QTimer *timer = Child<QTimer>(*form, "AutoSaveTimer");
    EXPECT_TRUE(timer->isActive());
    // The default interval: 5 * 60 * 1000 = 300000 ms.
    EXPECT_EQ(timer->interval(), 5 * 60 * 1000);
    // Shortened to 20 ms so the test runs many intervals quickly.
    timer->setInterval(20);
    const auto saved = [&](const char *text) {
        return testsupport::ReadFileBytes(SettingsFile()).find(text) != std::string::npos;
    };

    // Adding a user is a change, so the next tick writes the file.
    const UserPtr user = form->Lists()->AddUser(UserFields{"ann", "10.0.0.2", 0, 1, true, {}});
    ASSERT_TRUE(testsupport::WaitUntil([&] { return saved("<NAME>ann</NAME>"); }));

    // Idle for many intervals: the file, once gone, is not written again.
    ASSERT_TRUE(QFile::remove(SettingsFile()));
    QElapsedTimer idle;
    idle.start();
    // About 15 intervals of 20 ms pass with nothing changed, each processEvents call running
    // events for at most 20 ms.
    while (idle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The removed file is not written again, so idle ticks save nothing.
    EXPECT_FALSE(QFile::exists(SettingsFile()));

    // A history line is a change.
    form->Lists()->AppendHistory(user, zelto::LocalSecondsAt(QDate(2024, 3, 14), QTime(10, 0)),
                                 "a.test", "GET http://a.test/ HTTP/1.1");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return saved("http://a.test/"); }));

    // Turning auto-save off through the Options dialog. Accepting it stops the running timer and
    // stores "0".
    ASSERT_TRUE(WhileModal<OptionsDialog>([&] { Action(*form, "acOptions")->trigger(); },
                                          [](OptionsDialog &f) {
                                              f.seAutoSave->setValue(0);
                                              f.accept();
                                          }));
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(StoredOption("AutoSaveMinutes").toString(), "0");
}
