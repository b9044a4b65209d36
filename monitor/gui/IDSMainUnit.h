#pragma once
// The port monitor's main window: the port list, its commands and the socket
// rows as the core's port monitor records attempts. Command logic lives in
// the core units and the project commands.

#include "common/gui/WindowPlacementUnit.h"
#include "monitor/core/MonitorUnit.h"
#include "monitor/gui/IDSActionsUnit.h"
#include "monitor/gui/MessageBoxUnit.h"
#include "monitor/gui/ProjectCommandsUnit.h"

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

class TEditPortForm;
class TViewLogForm;

inline constexpr const char *IDSMainCaption = "Zelto Intrusion Detection System";

// With nothing stored the monitor opens maximized; restoring it gives this
// normal placement.
inline constexpr WindowPlacementDefaults MonitorPlacementDefaults{600, 400, 10, 10,
                                                                  WinStateMaximized};

class TZeltoIDSMainForm : public QMainWindow
{
    Q_OBJECT

public:
    using UrlOpener = std::function<bool(const QUrl &)>;

    explicit TZeltoIDSMainForm(QWidget *parent = nullptr);
    ~TZeltoIDSMainForm() override;

    void SetEditPortForm(TEditPortForm *form) { editPortForm_ = form; }
    void SetAboutForm(QDialog *form) { aboutForm_ = form; }
    void SetViewLogForm(TViewLogForm *form) { viewLogForm_ = form; }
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
    IDSActions Actions;
    QToolBar *MainToolbar = nullptr;
    QTreeWidget *PortsListView = nullptr;
    QMenu *pabListenList = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QLabel *StatusPanel0 = nullptr;
    QLabel *StatusPanel1 = nullptr;

    PortMonitor *monitor_;
    TEditPortForm *editPortForm_ = nullptr;
    QDialog *aboutForm_ = nullptr;
    TViewLogForm *viewLogForm_ = nullptr;
    MessageFn message_ = ShowMessageBox;
    UrlOpener openUrl_;
    std::unique_ptr<ProjectCommands> project_;
    bool shown_ = false;
};

} // namespace zelto::monitor
