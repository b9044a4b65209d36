#pragma once
// The port monitor's main window: the port list, its commands and the socket
// rows as the core's port monitor records attempts. Command logic lives in
// the core units and the project commands.

#include "common/gui/WindowPlacement.h"
#include "monitor/core/MonitorSession.h"
#include "monitor/core/PortMonitor.h"
#include "monitor/gui/MessageBox.h"
#include "monitor/gui/MonitorActions.h"
#include "monitor/gui/ProjectCommands.h"
#include "monitor/service/MonitorService.h"

#include <QMainWindow>
#include <QUrl>

#include <chrono>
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

class ChartView;
class MonitorMirror;
class IgnoreDialog;
class RetentionDialog;
class SourcesView;
class PortDialog;
class LogViewer;

inline constexpr const char *IDSMainCaption = "Zelto Intrusion Detection System";

// The port list's column after the row texts: whether the row listens, and
// if not, why.
inline constexpr int ColumnState = PortColumnCount;

// With nothing stored the monitor opens maximized; restoring it gives this
// normal placement.
inline constexpr WindowPlacementDefaults MonitorPlacementDefaults{600, 400, 10, 10,
                                                                  WinStateMaximized};

class MonitorWindow : public QMainWindow
{
    Q_OBJECT

public:
    using UrlOpener = std::function<bool(const QUrl &)>;

    // A window with a project of its own, in this process.
    explicit MonitorWindow(QWidget *parent = nullptr);
    // A window attached to the port monitor service: it shows the service's
    // project through `mirror`, whose link it owns, and its commands are
    // carried out there. Open and Save as, which act on a project of the
    // window's own, are off meanwhile.
    explicit MonitorWindow(std::unique_ptr<MonitorMirror> mirror, QWidget *parent = nullptr);
    ~MonitorWindow() override;

    void SetEditPortForm(PortDialog *form) { editPortForm_ = form; }
    void SetAboutForm(QDialog *form) { aboutForm_ = form; }
    void SetViewLogForm(LogViewer *form) { viewLogForm_ = form; }
    void SetMessageBox(MessageFn fn);
    void SetFileDialog(FileDialogFn fn) { project_->SetFileDialog(std::move(fn)); }
    void SetUrlOpener(UrlOpener opener) { openUrl_ = std::move(opener); }

    // The link to the service; null for a window with its own project.
    MonitorMirror *Mirror() const { return mirror_; }
    // The project the window shows: rows, engine, file and modified state
    // (attached: the copy of the service's).
    MonitorService &Service() { return *service_; }
    // The port list and its engine.
    PortMonitor &Monitor() { return *monitor_; }
    ProjectCommands &Project() { return *project_; }
    // Unsaved changes to the project; the Save command shows it.
    bool IsModified() const { return service_->Modified(); }

    // The system stops the program (a logout, a shutdown, kill): unsaved
    // changes go to the recovery copy in the data folder, never over the
    // user's file; the session is kept; the window closes without a
    // question. False when the copy could not be written.
    bool StopForSystem();

    // How long a closing window waits for the log daemon to take the system
    // log lines still waiting.
    static constexpr std::chrono::seconds SystemLogEndWait = MonitorService::SystemLogEndWait;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    MonitorWindow(QWidget *parent, MonitorMirror *mirror);
    // Attached: the link's state in the status bar, and only the commands
    // that can reach the service enabled.
    void ShowLink();
    bool CommandsReachService() const;
    // Sends the system log lines still waiting (within SystemLogEndWait) and
    // says on standard error how many could not be.
    void SendWaitingAlerts();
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
    void acViewSourcesExecute();
    void acViewChartExecute();
    void acSystemLogExecute();
    void acDesktopNoticesExecute();
    // Stores an alert's on/off choice; says so when it cannot.
    void KeepAlertChoice(const char *option, bool enabled);
    void acIgnoreListExecute();
    void acLogRetentionExecute();
    void acExitExecute();
    void acHowToUseExecute();
    void acHomePageExecute();
    void acMailToUsExecute();
    void acAboutExecute();

    void FormShow();
    // The recovery copy or the last project, and monitoring as it was.
    void RestoreSession();
    // At start: the recovery copy a stopped run left, offered first; true
    // when the user took it.
    bool OfferRecoveryCopy();
    void ReopenLastProject();
    void RebuildRecentMenu();
    bool SaveSession();
    bool FormCloseQuery();
    void ShowNewRows(std::size_t first);
    // A hint takes the whole status bar while it is shown (the figures make
    // room for it and come back after it), so it fits the default window.
    void DisplayHint(const QString &hint);
    void ShowRow(std::size_t index);
    void ShowAllRows();
    // "Monitoring 3 of 4 ports" and the attempts recorded since Start.
    void ShowMonitoringStatus();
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
    QLabel *StatusPorts = nullptr;
    QLabel *StatusAttempts = nullptr;
    // While monitoring with sources on the ignore list: how many attempts
    // it closed unrecorded since Start.
    QLabel *StatusIgnored = nullptr;
    // Attached: whether the service is reachable.
    QLabel *StatusService = nullptr;
    QMenu *mnRecentProjects = nullptr;
    QAction *acReopenLast = nullptr;

    MonitorMirror *mirror_ = nullptr; // owned by the window; null when the project is its own
    MonitorService *service_;
    PortMonitor *monitor_; // the service's
    PortDialog *editPortForm_ = nullptr;
    QDialog *aboutForm_ = nullptr;
    LogViewer *viewLogForm_ = nullptr;
    IgnoreDialog *ignoreForm_ = nullptr;       // owned by the window
    SourcesView *sourcesForm_ = nullptr;       // owned by the window
    ChartView *chartForm_ = nullptr;           // owned by the window
    RetentionDialog *retentionForm_ = nullptr; // owned by the window
    MessageFn message_ = ShowMessageBox;
    UrlOpener openUrl_;
    std::unique_ptr<ProjectCommands> project_;
    bool shown_ = false;
    bool stopping_ = false;
    bool hinting_ = false;
    MonitorSession session_;
};

} // namespace zelto::monitor
