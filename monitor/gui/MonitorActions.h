#pragma once
// The port monitor's commands and where they are shown: the action table
// (captions, hints, shortcuts, images), the menus, the toolbar and the popup
// menu of the port list. Handlers are connected by the main window.

#include <QIcon>

#include <vector>

class QAction;
class QActionGroup;
class QMainWindow;
class QMenu;
class QToolBar;

namespace zelto::monitor {

struct MonitorActions
{
    QAction *acNewProject = nullptr;
    QAction *acOpenProject = nullptr;
    QAction *acSaveProject = nullptr;
    QAction *acSaveProjectAs = nullptr;
    QAction *acExit = nullptr;
    QAction *acStartMonitoring = nullptr;
    QAction *acStopMonitor = nullptr;
    QAction *acAddPort = nullptr;
    QAction *acEditPort = nullptr;
    QAction *acDelPort = nullptr;
    QAction *acViewPortLog = nullptr;
    QAction *acViewFullLog = nullptr;
    QAction *acIgnoreList = nullptr;
    QAction *acSystemLog = nullptr;      // checked: attempts go to the system log
    QAction *acDesktopNotices = nullptr; // checked: new sources raise desktop notices
    QAction *acHowToUse = nullptr;
    QAction *acHomePage = nullptr;
    QAction *acMailToUs = nullptr;
    QAction *acAbout = nullptr;
    QActionGroup *MonitoringGroup = nullptr; // Start/Stop, one of them checked

    std::vector<QAction *> All() const;
};

// The command images by number.
std::vector<QIcon> MakeImageList();

// Creates every action, owned by `window`, with Stop monitoring checked.
MonitorActions CreateIDSActions(QMainWindow &window);

// Menus File, Port and Help, and the toolbar "Toolbar".
QToolBar *BuildMenusAndToolbar(QMainWindow &window, const MonitorActions &actions);

// Add port, Edit port, Delete port, separator, Port Log.
QMenu *BuildPortListPopup(QWidget &owner, const MonitorActions &actions);

} // namespace zelto::monitor
