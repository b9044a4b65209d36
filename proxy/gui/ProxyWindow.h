#pragma once
// The proxy's main window: menus, toolbar, the three tabs and the status bar,
// all driven by one set of actions. Wiring only: the engine, the settings
// file, the options and the command objects do the work.

#include "common/core/TaggedText.h"
#include "proxy/engine/Listener.h"
#include "proxy/model/ListEdits.h"
#include "proxy/model/ProxyLists.h"
#include "proxy/model/SettingsStore.h"
#include "proxy/service/ProxyService.h"

#include <QMainWindow>
#include <QUrl>

#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QLabel;
class QTabWidget;
class QTimer;
class QToolBar;
class QTreeView;
class AboutDialog;

namespace zelto::proxy {

class AdminCommands;
class OptionsDialog;
class UserDialog;
class HistoryDialog;
class PolicyDialog;
class UsagePanel;
class UsersModel;
class PolicyModel;
class ActivityModel;
class ChangePacer;

class ProxyWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit ProxyWindow(QWidget *parent = nullptr);
    ~ProxyWindow() override;

    // Seams, replaceable before the window is shown.
    using ServerStarter = std::function<std::shared_ptr<Listener>(
        EngineContext context, int32_t localPort, int32_t outerPort, std::string outerAddr,
        std::vector<IpAddress> listenAddresses)>;
    ServerStarter StartServer;
    std::function<void(const QUrl &url)> OpenUrl;
    // Shows a listener error; must not block (the default box is modeless).
    std::function<void(const QString &message)> ShowListenerError;
    // Shows a settings file message with one OK button.
    std::function<void(const QString &text, const QString &caption, bool errorIcon)> ShowMessage;
    // Asks the delete questions; true for OK.
    std::function<bool(const QString &text, const QString &caption)> AskOkCancel;
    // Asks where "Export traffic…" writes; empty: cancelled.
    std::function<QString()> ChooseExportFile;
    // Where the users and policy are read at start-up and saved (the
    // user's data folder unless replaced, before the window is shown).
    void SetSettingsFiles(SettingsFiles files);

    // The proxy this window drives, in this process.
    ProxyService &Service() const { return *service_; }
    const std::shared_ptr<ProxyLists> &Lists() const { return service_->Lists(); }
    // The running listener, or none.
    const std::shared_ptr<Listener> &Server() const { return service_->Server(); }

    // Saves the lists, the options and the window's place as a close does,
    // and says what failed; the window stays. For the desktop session's end.
    bool SaveAll();
    // Stopped from outside (SIGTERM, SIGINT): nobody is there to answer, so
    // an open dialog or message box is closed, the window saves and closes
    // as a close does, and whatever fails goes to standard error instead of
    // a box; the window closes even then, since the system wants the
    // program gone.
    void StopForSystem();
    // The access log's file is opened again by its name (after logrotate
    // moved it away).
    void ReopenAccessLog();
    const std::shared_ptr<AccessLog> &Log() const { return service_->Log(); }

signals:
    // The window has closed and saved everything; the program may end.
    void FormClosed();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Handlers of the window's own commands; the users and policy commands
    // are connected straight to AdminCommands.
    void acProxyStartExecute();
    void acProxyStopExecute();
    void acOptionsExecute();
    void acProgExitExecute();
    void acHomePageExecute();
    void acEMailExecute();
    void acAboutExecute();
    void acHowToUseExecute();
    // The Users tab's hint follows the users list.
    void ShowAdmissionHint();
    bool acSaveSettingsExecute();
    void acExportTrafficExecute();
    // The charts show the user selected in the list.
    void ShowSelectedUsage();
    void DisplayHint(const QString &hint);
    // Enables the selection-bound commands (acUserEditUpdate,
    // acDeleteWebPolicyUpdate).
    void UpdateActions();

    // The proxy's options from their store, shown in the Options dialog.
    void LoadOptions();
    // The options the dialog holds, given to the proxy, which keeps them.
    bool SaveOptions();
    void LoadWindowPlacement();
    bool SaveWindowPlacement();

    void FormShow();
    void CreateActions();
    void CreateMenusAndToolBar();
    void CreatePages();
    void CreateStatusBar();
    void ConnectCommands();
    // False when the file is there but nothing in it could be used.
    bool LoadSettings();
    void ShowFileResult(const FileResult &result);
    // A settings message: a box (ShowMessage), or standard error once the
    // system is stopping the program.
    void Tell(const QString &text, const QString &caption, bool errorIcon);
    void ShowSaveError(const QString &what);
    void StopListener();
    // Started or stopped, by a command or by a listener that failed.
    void ShowRunning(bool running);
    // Where the listener listens and how many requests run, as of now.
    void ShowServing();
    // The access log could not be written, or is written again: said in the
    // hint, and marked beside the requests while it lasts.
    void ShowAccessLogNotice(bool failing, const QString &text);

    // Every child below has its object name, by which tests find it.
    QAction *acProxyStart = nullptr;
    QAction *acProxyStop = nullptr;
    QAction *acSaveSettings = nullptr;
    QAction *acOptions = nullptr;
    QAction *acProgExit = nullptr;
    QAction *acAddWebPolicy = nullptr;
    QAction *acEditWebPolicy = nullptr;
    QAction *acDeleteWebPolicy = nullptr;
    QAction *acUserAdd = nullptr;
    QAction *acUserEdit = nullptr;
    QAction *acUserDel = nullptr;
    QAction *acEnableUser = nullptr;
    QAction *acResetTraffic = nullptr;
    QAction *acUserHistory = nullptr;
    QAction *acExportTraffic = nullptr;
    QAction *acHomePage = nullptr;
    QAction *acEMail = nullptr;
    QAction *acAbout = nullptr;
    QAction *acHowToUse = nullptr;
    QActionGroup *ProxyStateGroup = nullptr;

    QToolBar *ActionToolBar1 = nullptr;
    QTabWidget *pcMain = nullptr;
    QTreeView *twActivityStatus = nullptr;
    QTreeView *lwPolicy = nullptr;
    QTreeView *lwUsers = nullptr;
    UsagePanel *UsageCharts = nullptr;
    // Once a second: where the proxy listens, which the listener's thread
    // learns a moment after Start.
    QTimer *ServingTimer = nullptr;
    QLabel *sbMainState = nullptr;    // panel 0: "Stoped" / "Active"
    QLabel *sbMainListen = nullptr;   // "Listening on 0.0.0.0:8080" while it does
    QLabel *sbMainHint = nullptr;     // the current hint
    QLabel *sbMainRequests = nullptr; // "Requests running: 3", at the right
    QLabel *sbMainLog = nullptr;      // "Access log not written", while so

    OptionsDialog *OptionsForm = nullptr;
    AboutDialog *AboutForm = nullptr;
    PolicyDialog *WEBPolicyForm = nullptr;
    UserDialog *UserForm = nullptr;
    HistoryDialog *WEBHistoryForm = nullptr;
    AdminCommands *adminCommands_ = nullptr;
    // The commands' changes, made on the lists here.
    std::unique_ptr<ListEdits> localEdits_;

    // Sessions write its lists; the models read them at the pacer's pace.
    ProxyService *service_ = nullptr;
    UsersModel *usersModel_ = nullptr;
    PolicyModel *policyModel_ = nullptr;
    ActivityModel *activityModel_ = nullptr;
    ChangePacer *pacer_ = nullptr;
    bool formShown_ = false;
    // StopForSystem has run: no box may wait for an answer.
    bool stopping_ = false;
};

} // namespace zelto::proxy
