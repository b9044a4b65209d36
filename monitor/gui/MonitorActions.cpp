/*
 * A single table gives each action's member pointer, object name, caption, hint, shortcut and
 * image index. `CreateIDSActions` walks it to make the actions, and `All` walks it again to return
 * them in table order. Image indexes point into the vector from `MakeImageList`, so the two must
 * stay in step. After creation, the start and stop actions form an exclusive checkable group that
 * starts on stop, and the two output toggles start checked. The builder functions then place the
 * same action objects in the menus, toolbar and popup, so an action's enabled or checked state
 * shows everywhere at once.
 */
#include "monitor/gui/MonitorActions.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QStyle>
#include <QToolBar>

namespace zelto::monitor {
namespace {

struct ActionRow
{
    // A pointer to member lets one row read or write the same field on any `MonitorActions`
    // object.
    QAction *MonitorActions::*Member;
    const char *Name;
    const char *Caption; // with the menu accelerator
    const char *Hint;
    QKeySequence Shortcut;
    // Index into the vector from `MakeImageList`; for example, New's 2 is `SP_FileIcon`.
    int Image; // -1: none
};

const std::vector<ActionRow> &ActionTable()
{
    // The table is static, so it is built once on the first call; its order is the order `All`
    // returns.
    static const std::vector<ActionRow> table = {
        {&MonitorActions::acNewProject, "acNewProject", "&New", "Create new project file",
         QKeySequence(Qt::CTRL | Qt::Key_N), 2},
        {&MonitorActions::acOpenProject, "acOpenProject", "&Open", "Open an existing project file",
         QKeySequence(Qt::CTRL | Qt::Key_O), 9},
        {&MonitorActions::acSaveProject, "acSaveProject", "&Save", "Save current project",
         QKeySequence(Qt::CTRL | Qt::Key_S), 3},
        {&MonitorActions::acSaveProjectAs, "acSaveProjectAs", "S&ave as ...",
         "Save current project with new file name", QKeySequence(), -1},
        {&MonitorActions::acExit, "acExit", "&Exit", "Exit from Zelto IDS",
         QKeySequence(Qt::ALT | Qt::Key_F4), -1},
        {&MonitorActions::acStartMonitoring, "acStartMonitoring", "&Start monitoring",
         "Start monitoring: listen on every port in the list", QKeySequence(Qt::CTRL | Qt::Key_R),
         0},
        {&MonitorActions::acStopMonitor, "acStopMonitor", "S&top monitoring",
         "Stop monitoring: close every listening port", QKeySequence(Qt::CTRL | Qt::Key_A), 1},
        {&MonitorActions::acAddPort, "acAddPort", "&Add port", "Add port to listen list",
         QKeySequence(Qt::Key_Insert), 10},
        {&MonitorActions::acEditPort, "acEditPort", "&Edit port",
         "Change the selected port's address and port number", QKeySequence(Qt::CTRL | Qt::Key_E),
         11},
        {&MonitorActions::acDelPort, "acDelPort", "&Delete port",
         "Remove selected port from listen list", QKeySequence(Qt::Key_Delete), 12},
        {&MonitorActions::acViewPortLog, "acViewPortLog", "&Port Log",
         "Show the selected port's connection attempts", QKeySequence(Qt::CTRL | Qt::Key_L), 13},
        {&MonitorActions::acViewFullLog, "acViewFullLog", "View full log",
         "Show every port's connection attempts in one log", QKeySequence(Qt::CTRL | Qt::Key_F),
         14},
        {&MonitorActions::acViewSources, "acViewSources", "So&urces ...",
         "Show connection attempts grouped by remote address", QKeySequence(Qt::CTRL | Qt::Key_U),
         -1},
        {&MonitorActions::acViewChart, "acViewChart", "Attempts &chart ...",
         "Show connection attempts per hour or per day as a chart",
         QKeySequence(Qt::CTRL | Qt::Key_T), -1},
        {&MonitorActions::acIgnoreList, "acIgnoreList", "&Ignore list ...",
         "Addresses and ranges whose connection attempts are not logged",
         QKeySequence(Qt::CTRL | Qt::Key_I), -1},
        {&MonitorActions::acLogRetention, "acLogRetention", "Log &retention ...",
         "How much of the logs the project keeps when it is saved", QKeySequence(), -1},
        {&MonitorActions::acSystemLog, "acSystemLog", "Write to system &log",
         "Write every connection attempt to the system log", QKeySequence(), -1},
        {&MonitorActions::acDesktopNotices, "acDesktopNotices", "Desktop &notices",
         "Show a desktop notice when an address not seen for 10 minutes knocks", QKeySequence(),
         -1},
        {&MonitorActions::acHowToUse, "acHowToUse", "H&ow to use",
         "Open the help page in your browser", QKeySequence(Qt::Key_F1), 4},
        {&MonitorActions::acHomePage, "acHomePage", "&Home page",
         "Open the Zelto Software Labs home page in your browser", QKeySequence(), 6},
        {&MonitorActions::acMailToUs, "acMailToUs", "&Mail to us",
         "Write an e-mail to Zelto Software Labs", QKeySequence(), 7},
        {&MonitorActions::acAbout, "acAbout", "&About", "Show the version of Zelto IDS",
         QKeySequence(Qt::CTRL | Qt::Key_F1), 5},
    };
    return table;
}

} // namespace

std::vector<QAction *> MonitorActions::All() const
{
    std::vector<QAction *> all;
    for (const ActionRow &row : ActionTable())
        all.push_back(this->*row.Member);
    return all;
}

std::vector<QIcon> MakeImageList()
{
    QStyle *style = QApplication::style();
    // The position in this array is the index the table's Image column uses. For example, Open's 9
    // is `SP_DialogOpenButton`, and inserting an entry shifts every later index.
    const QStyle::StandardPixmap pixmaps[] = {
        QStyle::SP_MediaPlay,
        QStyle::SP_MediaStop,
        QStyle::SP_FileIcon,
        QStyle::SP_DialogSaveButton,
        QStyle::SP_DialogHelpButton,
        QStyle::SP_MessageBoxInformation,
        QStyle::SP_DirHomeIcon,
        QStyle::SP_CommandLink,
        QStyle::SP_FileDialogInfoView,
        QStyle::SP_DialogOpenButton,
        QStyle::SP_FileDialogNewFolder,
        QStyle::SP_FileDialogContentsView,
        QStyle::SP_TrashIcon,
        QStyle::SP_FileDialogDetailedView,
        QStyle::SP_FileDialogListView,
    };
    std::vector<QIcon> images;
    for (QStyle::StandardPixmap pixmap : pixmaps)
        images.push_back(style->standardIcon(pixmap));
    return images;
}

MonitorActions CreateIDSActions(QMainWindow &window)
{
    MonitorActions actions;
    const std::vector<QIcon> images = MakeImageList();
    for (const ActionRow &row : ActionTable()) {
        // Each action is parented to the window, which deletes it; `MonitorActions` only holds the
        // pointers.
        auto *action = new QAction(QString::fromLatin1(row.Caption), &window);
        action->setObjectName(QLatin1String(row.Name));
        action->setToolTip(QString::fromLatin1(row.Hint));
        // The hint serves both as the tooltip and as the status bar text shown while the action is
        // hovered.
        action->setStatusTip(QString::fromLatin1(row.Hint));
        action->setShortcut(row.Shortcut);
        if (row.Image >= 0)
            action->setIcon(images[std::size_t(row.Image)]);
        actions.*row.Member = action;
    }
    actions.MonitoringGroup = new QActionGroup(&window);
    // In an exclusive group, checking one action unchecks the other, so only one of start and stop
    // is checked at a time.
    actions.MonitoringGroup->setExclusive(true);
    for (QAction *action : {actions.acStartMonitoring, actions.acStopMonitor}) {
        action->setCheckable(true);
        actions.MonitoringGroup->addAction(action);
    }
    // The group starts on stop, matching a monitor that is not listening yet.
    actions.acStopMonitor->setChecked(true);
    for (QAction *action : {actions.acSystemLog, actions.acDesktopNotices}) {
        action->setCheckable(true);
        // The system log and desktop notice toggles are checkable and start switched on.
        action->setChecked(true);
    }
    return actions;
}

QToolBar *BuildMenusAndToolbar(QMainWindow &window, const MonitorActions &a)
{
    QMenuBar *bar = window.menuBar();
    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    file->addActions({a.acNewProject, a.acOpenProject, a.acSaveProject, a.acSaveProjectAs});
    file->addSeparator();
    file->addAction(a.acExit);
    QMenu *port = bar->addMenu(QStringLiteral("&Port"));
    port->addActions({a.acStartMonitoring, a.acStopMonitor});
    port->addSeparator();
    port->addActions({a.acAddPort, a.acEditPort, a.acDelPort});
    port->addSeparator();
    port->addActions({a.acViewPortLog, a.acViewFullLog, a.acViewSources, a.acViewChart});
    port->addSeparator();
    port->addActions({a.acIgnoreList, a.acLogRetention, a.acSystemLog, a.acDesktopNotices});
    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    help->addAction(a.acHowToUse);
    help->addSeparator();
    help->addActions({a.acHomePage, a.acMailToUs});
    help->addSeparator();
    help->addAction(a.acAbout);

    // The toolbar's object name is what tests look for, and it shows icons only, without captions.
    auto *toolbar = new QToolBar(QStringLiteral("Toolbar"), &window);
    toolbar->setObjectName(QStringLiteral("MainToolbar"));
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolbar->addActions({a.acNewProject, a.acOpenProject, a.acSaveProject});
    toolbar->addSeparator();
    toolbar->addActions({a.acStartMonitoring, a.acStopMonitor});
    toolbar->addSeparator();
    toolbar->addActions({a.acAddPort, a.acEditPort, a.acDelPort});
    toolbar->addSeparator();
    toolbar->addActions({a.acViewPortLog, a.acViewFullLog});
    toolbar->addSeparator();
    toolbar->addActions({a.acHomePage, a.acHowToUse, a.acAbout});
    window.addToolBar(Qt::TopToolBarArea, toolbar);
    return toolbar;
}

QMenu *BuildPortListPopup(QWidget &owner, const MonitorActions &a)
{
    // The popup is parented to `owner` and reuses the window's actions, so its entries enable and
    // disable together with the menu's.
    auto *popup = new QMenu(&owner);
    popup->setObjectName(QStringLiteral("pabListenList"));
    popup->addActions({a.acAddPort, a.acEditPort, a.acDelPort});
    popup->addSeparator();
    popup->addAction(a.acViewPortLog);
    return popup;
}

} // namespace zelto::monitor
