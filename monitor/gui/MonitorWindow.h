#pragma once
// The port monitor's main window: the port list, its commands and the socket
// rows as the core's port monitor records attempts. Command logic lives in
// the core units and the project commands.

#include "common/gui/WindowPlacement.h"
#include "monitor/core/PortMonitor.h"
#include "monitor/gui/MessageBox.h"
#include "monitor/gui/MonitorActions.h"
#include "monitor/gui/ProjectCommands.h"

#include <QMainWindow>
#include <QUrl>

#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QStatusBar;
class QToolBar;
class QTreeWidget;
class QDialog;
class QTreeWidgetItem;

namespace zelto::monitor {

class IgnoreDialog;
class PortDialog;
class LogViewer;

inline constexpr const char *IDSMainCaption = "Zelto Intrusion Detection System";

// With nothing stored the monitor opens maximized; restoring it gives this
// normal placement.
inline constexpr WindowPlacementDefaults MonitorPlacementDefaults{600, 400, 10, 10,
                                                                  WinStateMaximized};

class MonitorWindow : public QMainWindow
{
    Q_OBJECT

public:
    using UrlOpener = std::function<bool(const QUrl &)>;

    explicit MonitorWindow(QWidget *parent = nullptr);
    ~MonitorWindow() override;

    void SetEditPortForm(PortDialog *form) { editPortForm_ = form; }
    void SetAboutForm(QDialog *form) { aboutForm_ = form; }
    void SetViewLogForm(LogViewer *form) { viewLogForm_ = form; }
    void SetMessageBox(MessageFn fn);
    void SetFileDialog(FileDialogFn fn) { project_->SetFileDialog(std::move(fn)); }
    void SetUrlOpener(UrlOpener opener) { openUrl_ = std::move(opener); }

    // The port list and its engine.
    PortMonitor &Monitor() { return *monitor_; }
    ProjectCommands &Project() { return *project_; }
    // Unsaved changes to the port list: the Save command is enabled.
    bool IsModified() const { return project_->IsModified(); }

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void acNewProjectExecute();
    void acOpenProjectExecute();
    void acSaveProjectExecute();
    void acSaveProjectAsExecute();
    void acStartMonitoringExecute();
    void acStopMonitorExecute();
    void acAddPortExecute();
    void acEditPortExecute();
    void acDelPortExecute();
    void acAddPortUpdate();
    void acViewPortLogExecute();
    void acViewFullLogExecute();
    void acSystemLogExecute();
    void acDesktopNoticesExecute();
    // Stores an alert's on/off choice; says so when it cannot.
    void KeepAlertChoice(const char *option, bool enabled);
    void acIgnoreListExecute();
    void acExitExecute();
    void acHowToUseExecute();
    void acHomePageExecute();
    void acMailToUsExecute();
    void acAboutExecute();

    void FormShow();
    bool FormCloseQuery();
    void ShowNewRows(std::size_t first);
    void DisplayHint(const QString &hint);
    void SetModified(bool modified);
    void ShowRow(std::size_t index);
    std::optional<std::size_t> SelectedRow() const;
    std::optional<std::size_t> IndexOf(const PortWatch *watch) const;
    QMessageBox::StandardButton Message(QWidget *owner, QMessageBox::Icon icon,
                                        const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons);

    // Every widget and action below has its object name, by which tests
    // find it.
    MonitorActions Actions;
    QToolBar *MainToolbar = nullptr;
    QTreeWidget *PortsListView = nullptr;
    QMenu *pabListenList = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QLabel *StatusPanel0 = nullptr;
    QLabel *StatusPanel1 = nullptr;

    PortMonitor *monitor_;
    PortDialog *editPortForm_ = nullptr;
    QDialog *aboutForm_ = nullptr;
    LogViewer *viewLogForm_ = nullptr;
    IgnoreDialog *ignoreForm_ = nullptr; // owned by the window
    MessageFn message_ = ShowMessageBox;
    UrlOpener openUrl_;
    std::unique_ptr<ProjectCommands> project_;
    bool shown_ = false;
};

} // namespace zelto::monitor
