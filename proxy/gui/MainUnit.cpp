/*
 * Builds the proxy's main window and ties its commands to the listener and to the admin dialogs.
 * The constructor first sets replaceable hooks: server start, URL opening and message boxes. It
 * then creates the actions from one table, the menus, the toolbar, the three tab pages and the
 * status bar. After those come the activity sink that sessions report through, the dialogs, and
 * the admin commands that edit the users and policy lists. Settings, window placement and options
 * load on the first show. Closing saves them and is refused when saving fails. The sink is shut
 * down before the listener stops, on close and in the destructor.
 */
#include "proxy/gui/MainUnit.h"

#include "proxy/gui/ProxyViewUnit.h"

#include "common/core/MakerInfo.h"
#include "common/core/TextUnit.h"
#include "common/gui/AboutUnit.h"
#include "common/gui/ProgramIconUnit.h"
#include "common/gui/ReportListUnit.h"
#include "common/gui/WindowPlacementUnit.h"
#include "proxy/gui/AdminCommandsUnit.h"
#include "proxy/gui/OptionsUnit.h"
#include "proxy/gui/ProxyImagesUnit.h"
#include "proxy/gui/QtActivitySinkUnit.h"
#include "proxy/gui/UserUnit.h"
#include "proxy/gui/WEBHistoryUnit.h"
#include "proxy/gui/WEBPolicyUnit.h"
#include "proxy/model/SettingsFileUnit.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>

namespace zelto::proxy {

namespace {

// Placement defaults handed to the window placement loader for this window.
const WindowPlacementDefaults ProxyPlacement{400, 300, 30, 30, WinStateNormal};

// One action per row: where to store it, its names, texts, shortcut, image and starting state.
struct ActionRow
{
    // Pointer to the window member that receives the created action.
    QAction *THTTPProxyForm::*Member;
    const char *Name;
    const char *Category;
    const char *Text; // the menu item's caption, with its mnemonic
    const char *Hint;
    QKeySequence Shortcut;
    int Image; // -1: none
    // Selection-bound commands start off; UpdateActions sets them.
    bool Enabled;
};

// A report list: the first column takes the width left over, the others
// are at least `widths` wide and all fit their texts; rows stay in the order
// added, and headers do nothing when clicked.
QTreeWidget *NewReportList(const char *name, const QStringList &headers, const QList<int> &widths,
                           unsigned look)
{
    // Created without a parent; the tab widget takes ownership when the list is added as a page.
    auto *list = new QTreeWidget;
    list->setObjectName(name);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setItemDelegate(new TReportItemDelegate(list, look));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSortingEnabled(false);
    list->setHeaderLabels(headers);
    QHeaderView *header = list->header();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    // The leading 0 is the first column, which takes the width left over. Widths {100} become {0,
    // 100}.
    std::vector<int> least{0};
    least.insert(least.end(), widths.begin(), widths.end());
    new TReportColumns(list, std::move(least), 0);
    return list;
}

void ShowModelessError(const QString &message)
{
    // No owner window, like the listener's own boxes; deleted when closed.
    auto *box = new QMessageBox(QMessageBox::Critical, "Error", message, QMessageBox::Ok);
    // Deleted on close and not modal, so several errors can be open while the main window stays
    // usable.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

} // namespace

THTTPProxyForm::THTTPProxyForm(QWidget *parent) : QMainWindow(parent)
{
    // Each hook can be replaced before use; every call site goes through the member, not the
    // default.
    StartServer = &TServerThread::Start;
    OpenUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    ShowListenerError = &ShowModelessError;
    // A modal box owned by the window, shown and gone within the call.
    ShowMessage = [this](const QString &text, const QString &caption, bool errorIcon) {
        QMessageBox box(errorIcon ? QMessageBox::Critical : QMessageBox::Information, caption, text,
                        QMessageBox::Ok, this);
        box.exec();
    };
    AskOkCancel = [this](const QString &text, const QString &caption) {
        return ProxyAdminCommands::AskOkCancel(this, text, caption);
    };
    Settings = SettingsStore(DefaultSettingsFiles());

    setObjectName("HTTPProxyForm");
    setWindowTitle(ProxyProgramTitle);
    setWindowIcon(ProgramIcon(QLatin1String(ProxyDesktopId)));
    CreateActions();
    CreateMenusAndToolBar();
    CreatePages();
    CreateStatusBar();

    // The error callback calls ShowListenerError when it fires, not when it is built, so a hook
    // replaced later still takes effect.
    sink_ = std::make_shared<TQtActivitySink>(
        this, twActivityStatus, lwUsers, lists_,
        [this](const QString &message) { ShowListenerError(message); });

    // The dialogs come after the main window, once for the whole run.
    OptionsForm = new TOptionsForm(this);
    AboutForm = new TAboutForm(ProxyTitle, ProxyAboutText, this);
    AboutForm->setObjectName("AboutForm");
    WEBPolicyForm = new TWEBPolicyForm(this);
    UserForm = new TUserForm(this);
    WEBHistoryForm = new TWEBHistoryForm(this);
    // Forwards to the member hook at each call, so replacing AskOkCancel also changes what the
    // admin commands ask with.
    AdminCommands = new ProxyAdminCommands(
        lists_, lwUsers, lwPolicy, UserForm, WEBPolicyForm, WEBHistoryForm,
        [this](const QString &text, const QString &caption) { return AskOkCancel(text, caption); },
        this);
    AdminCommands->setObjectName("AdminCommands");
    // Runs only after AdminCommands exists: it connects to it and calls UpdateActions, which
    // queries it.
    ConnectCommands();
}

THTTPProxyForm::~THTTPProxyForm()
{
    // Sessions may outlive the window: cut them off from its widgets first.
    sink_->Shutdown();
    // Stops and drops the listener thread only after the sink has been cut off.
    StopListener();
}

void THTTPProxyForm::CreateActions()
{
    // clang-format off
    static const ActionRow ActionTable[] = {
        {&THTTPProxyForm::acProxyStart, "acProxyStart", "Proxy", "&Start", "Start proxy", QKeySequence("Ctrl+R"), imgStart, true},
        {&THTTPProxyForm::acProxyStop, "acProxyStop", "Proxy", "S&top", "Stop proxy", QKeySequence("Ctrl+A"), imgStop, true},
        {&THTTPProxyForm::acSaveSettings, "acSaveSettings", "Proxy", "S&ave settings", "Save settings", QKeySequence("Ctrl+S"), imgSaveSettings, true},
        {&THTTPProxyForm::acOptions, "acOptions", "Proxy", "&Options", "Options", QKeySequence(), imgOptions, true},
        {&THTTPProxyForm::acProgExit, "acProgExit", "Proxy", "&Exit", "Exit", QKeySequence(), -1, true},
        {&THTTPProxyForm::acAddWebPolicy, "acAddWebPolicy", "WEB Policy", "&Add web policy", "Add web policy", QKeySequence(), imgAddWebPolicy, true},
        {&THTTPProxyForm::acEditWebPolicy, "acEditWebPolicy", "WEB Policy", "&Edit web policy", "Edit web policy", QKeySequence(), imgEditWebPolicy, false},
        {&THTTPProxyForm::acDeleteWebPolicy, "acDeleteWebPolicy", "WEB Policy", "&Delete web policy", "Delete web policy", QKeySequence(), imgDeleteWebPolicy, false},
        {&THTTPProxyForm::acUserAdd, "acUserAdd", "Users", "&Add user", "Add new user", QKeySequence(), imgUserAdd, true},
        {&THTTPProxyForm::acUserEdit, "acUserEdit", "Users", "&Edit user", "Edit selected user", QKeySequence(), imgUserEdit, false},
        {&THTTPProxyForm::acUserDel, "acUserDel", "Users", "&Delete user", "Delete selected user", QKeySequence(), imgUserDel, false},
        {&THTTPProxyForm::acEnableUser, "acEnableUser", "Users", "E&nable/Disable", "Enable/Disable selected user", QKeySequence(), imgUserDisabled, false},
        {&THTTPProxyForm::acResetTraffic, "acResetTraffic", "Users", "&Reset current traffic", "Reset current traffic with selected user", QKeySequence(), imgResetTraffic, false},
        {&THTTPProxyForm::acUserHistory, "acUserHistory", "Users", "URL History", "View selected user WEB surfing history", QKeySequence(), imgUserHistory, false},
        {&THTTPProxyForm::acHomePage, "acHomePage", "Help", "&Home page", "Zelto Proxy home page", QKeySequence("Ctrl+H"), imgHomePage, true},
        {&THTTPProxyForm::acEMail, "acEMail", "Help", "&Contact us", "Write E-mail to Zelto Software Labs", QKeySequence(), imgContactUs, true},
        {&THTTPProxyForm::acAbout, "acAbout", "Help", "&About Zelto Proxy Server", "About Zelto Proxy Server", QKeySequence(Qt::Key_F1), imgAbout, true},
    };
    // clang-format on
    for (const ActionRow &row : ActionTable) {
        // Every action is parented to the window; the search below relies on this.
        auto *action = new QAction(row.Text, this);
        action->setObjectName(row.Name);
        action->setProperty("category", row.Category);
        action->setStatusTip(row.Hint);
        action->setToolTip(row.Hint);
        action->setShortcut(row.Shortcut);
        if (row.Image >= 0)
            action->setIcon(ProxyImage(row.Image));
        action->setEnabled(row.Enabled);
        // Stores the action in the member named by the row, e.g. acProxyStart.
        this->*row.Member = action;
    }
    // Taken before the action group exists. Adding the actions to the window keeps their shortcuts
    // active in it.
    addActions(findChildren<QAction *>(Qt::FindDirectChildrenOnly));

    ProxyStateGroup = new QActionGroup(this);
    // Start and Stop act as a two-way switch: checking one unchecks the other.
    ProxyStateGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (QAction *action : {acProxyStart, acProxyStop}) {
        action->setCheckable(true);
        ProxyStateGroup->addAction(action);
    }
    // The proxy is not running at construction, so Stop starts checked.
    acProxyStop->setChecked(true);
}

void THTTPProxyForm::ConnectCommands()
{
    connect(acProxyStart, &QAction::triggered, this, &THTTPProxyForm::acProxyStartExecute);
    connect(acProxyStop, &QAction::triggered, this, &THTTPProxyForm::acProxyStopExecute);
    connect(acOptions, &QAction::triggered, this, &THTTPProxyForm::acOptionsExecute);
    connect(acProgExit, &QAction::triggered, this, &THTTPProxyForm::acProgExitExecute);
    connect(acHomePage, &QAction::triggered, this, &THTTPProxyForm::acHomePageExecute);
    connect(acEMail, &QAction::triggered, this, &THTTPProxyForm::acEMailExecute);
    connect(acAbout, &QAction::triggered, this, &THTTPProxyForm::acAboutExecute);
    connect(acSaveSettings, &QAction::triggered, this, &THTTPProxyForm::acSaveSettingsExecute);

    ProxyAdminCommands *commands = AdminCommands;
    const std::pair<QAction *, void (ProxyAdminCommands::*)()> adminActions[] = {
        {acUserAdd, &ProxyAdminCommands::acUserAddExecute},
        {acUserEdit, &ProxyAdminCommands::acUserEditExecute},
        {acUserDel, &ProxyAdminCommands::acUserDelExecute},
        {acEnableUser, &ProxyAdminCommands::acEnableUserExecute},
        {acResetTraffic, &ProxyAdminCommands::acResetTrafficExecute},
        {acUserHistory, &ProxyAdminCommands::acUserHistoryExecute},
        {acAddWebPolicy, &ProxyAdminCommands::acAddWebPolicyExecute},
        {acEditWebPolicy, &ProxyAdminCommands::acEditWebPolicyExecute},
        {acDeleteWebPolicy, &ProxyAdminCommands::acDeleteWebPolicyExecute},
    };
    // Each admin action runs its handler on the admin commands object.
    for (const auto &[action, handler] : adminActions)
        connect(action, &QAction::triggered, commands, handler);
    // Each command may change the rows: the selection-bound states follow.
    connect(commands, &ProxyAdminCommands::RowsChanged, this, &THTTPProxyForm::UpdateActions);
    connect(lwUsers, &QTreeWidget::itemSelectionChanged, this, &THTTPProxyForm::UpdateActions);
    connect(lwPolicy, &QTreeWidget::itemSelectionChanged, this, &THTTPProxyForm::UpdateActions);
    // Sets the starting states before any selection exists.
    UpdateActions();
}

void THTTPProxyForm::UpdateActions()
{
    // One answer decides all five user-bound commands.
    const bool user = AdminCommands->acUserEditUpdate();
    for (QAction *action : {acUserEdit, acUserDel, acEnableUser, acResetTraffic, acUserHistory})
        action->setEnabled(user);
    const bool policy = AdminCommands->acDeleteWebPolicyUpdate();
    for (QAction *action : {acEditWebPolicy, acDeleteWebPolicy})
        action->setEnabled(policy);
}

void THTTPProxyForm::CreateMenusAndToolBar()
{
    // A null entry in the list becomes a separator.
    const auto addMenu = [this](const char *title, std::initializer_list<QAction *> items) {
        QMenu *menu = menuBar()->addMenu(title);
        for (QAction *action : items) {
            if (action)
                menu->addAction(action);
            else
                menu->addSeparator();
        }
    };
    menuBar()->setObjectName("ActionMainMenuBar1");
    addMenu("&Proxy",
            {acProxyStart, acProxyStop, nullptr, acSaveSettings, acOptions, nullptr, acProgExit});
    addMenu("&WEB Policy", {acAddWebPolicy, acEditWebPolicy, acDeleteWebPolicy});
    addMenu("&Users", {acUserAdd, acUserEdit, acUserDel, acEnableUser, nullptr, acResetTraffic,
                       acUserHistory});
    addMenu("&Help", {acHomePage, acEMail, nullptr, acAbout});

    ActionToolBar1 = addToolBar("ActionToolBar1");
    ActionToolBar1->setObjectName("ActionToolBar1");
    ActionToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ActionToolBar1->setIconSize(QSize(16, 16));
    ActionToolBar1->setMovable(false);
    // The casts give the braced list a single element type; a bare nullptr would not match QAction
    // * for deduction.
    for (QAction *action :
         {acProxyStart, acProxyStop, (QAction *)nullptr, acOptions, (QAction *)nullptr,
          acAddWebPolicy, acEditWebPolicy, acDeleteWebPolicy, (QAction *)nullptr, acUserAdd,
          acUserEdit, acUserDel, acEnableUser, acResetTraffic, acUserHistory, (QAction *)nullptr,
          acHomePage, acEMail, acAbout}) {
        if (action)
            ActionToolBar1->addAction(action);
        else
            ActionToolBar1->addSeparator();
    }
}

void THTTPProxyForm::CreatePages()
{
    pcMain = new QTabWidget;
    pcMain->setObjectName("pcMain");

    twActivityStatus = new QTreeWidget;
    twActivityStatus->setObjectName("twActivityStatus");
    twActivityStatus->setHeaderHidden(true);
    twActivityStatus->setColumnCount(1);
    twActivityStatus->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pcMain->addTab(twActivityStatus, "Activity");

    // The Status column gets at least 100 pixels; URL takes the rest.
    lwPolicy = NewReportList("lwPolicy", {"URL", "Status"}, {100}, ReportHotTrack);
    pcMain->addTab(lwPolicy, "WEB Policy");

    lwUsers = NewReportList("lwUsers", {"Username", "IP", "Maximum traffic", "Current traffic"},
                            {80, 100, 100}, ReportPlain);
    // The users' selection is not drawn while the list has no focus.
    QPalette palette = lwUsers->palette();
    // Inactive highlight colours are set to the plain base and text colours, so the selection
    // vanishes visually.
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Inactive, QPalette::Base));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Inactive, QPalette::Text));
    lwUsers->setPalette(palette);
    pcMain->addTab(lwUsers, "Users");
    // The engine admits only local-network clients while the list is empty.
    const QString usersHint = "While the users list is empty, only clients from local networks "
                              "(loopback and private addresses) are admitted";
    // The same text serves as the tab's tooltip and the list's status hint.
    pcMain->setTabToolTip(pcMain->indexOf(lwUsers), usersHint);
    lwUsers->setStatusTip(usersHint);

    setCentralWidget(pcMain);
}

void THTTPProxyForm::CreateStatusBar()
{
    sbMainState = new QLabel("Stoped");
    sbMainState->setObjectName("sbMainState");
    sbMainState->setFixedWidth(80);
    sbMainHint = new QLabel;
    sbMainHint->setObjectName("sbMainHint");
    statusBar()->setObjectName("sbMain");
    statusBar()->addWidget(sbMainState);
    statusBar()->addWidget(sbMainHint, 1);
}

bool THTTPProxyForm::event(QEvent *event)
{
    // Hints go to panel 1 only: the status bar's own message would hide the
    // proxy state in panel 0.
    if (event->type() == QEvent::StatusTip) {
        // Shown in the hint label instead of as a temporary status message.
        DisplayHint(static_cast<QStatusTipEvent *>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

void THTTPProxyForm::DisplayHint(const QString &hint)
{
    sbMainHint->setText(hint);
}

void THTTPProxyForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // FormShow runs on the first show only; later shows do not reload anything.
    if (!formShown_) {
        formShown_ = true;
        FormShow();
    }
}

void THTTPProxyForm::FormShow()
{
    pcMain->setCurrentIndex(0);
    LoadWindowPlacement(); // ends with LoadOptions
    // Nothing usable read from a file that is there: the lists would admit
    // everyone, so the administrator starts the proxy knowingly.
    const bool usable = LoadSettings();
    // Autostart happens only when the settings loaded were usable.
    if (usable && OptionsForm->cbAutostart->isChecked()) {
        acProxyStartExecute();
        // Calling the handler directly does not check the action, so it is checked here; the group
        // then unchecks Stop.
        acProxyStart->setChecked(true);
    }
}

bool THTTPProxyForm::LoadSettings()
{
    // Runs before any session can exist.
    const FileResult result = Settings.Load(*lists_);
    // Rows are rebuilt from the freshly loaded lists. The action states follow, since no row is
    // selected any more.
    AdminCommands->RebuildRows();
    UpdateActions();
    ShowFileResult(result);
    // True unless the result marks the file as unusable.
    return !result.Unusable;
}

bool THTTPProxyForm::acSaveSettingsExecute()
{
    const FileResult result = Settings.Save(*lists_);
    ShowFileResult(result);
    // A read-only or uncreatable file (or one that could not be kept aside)
    // is only reported; a write that failed part-way abandons a close.
    return result.Ok || result.Icon != MessageIcon::Error;
}

void THTTPProxyForm::ShowFileResult(const FileResult &result)
{
    // A successful load or save stays silent.
    if (!result.Ok)
        ShowMessage(ToQString(result.Text), ToQString(result.Caption),
                    result.Icon == MessageIcon::Error);
}

void THTTPProxyForm::closeEvent(QCloseEvent *event)
{
    // Settings are saved first, then placement and options. Either failure keeps the window open,
    // and a failed settings save skips the placement save.
    if (!acSaveSettingsExecute() || !SaveWindowPlacement()) {
        event->ignore();
        return;
    }
    // Nothing a session can still reach refers to a widget after this.
    sink_->Shutdown();
    StopListener();
    event->accept();
    // Emitted only once the close has been accepted and the listener stopped.
    emit FormClosed();
}

void THTTPProxyForm::acProgExitExecute()
{
    // Goes through closeEvent, so Exit saves exactly as closing the window does.
    close();
}

void THTTPProxyForm::LoadWindowPlacement()
{
    zelto::LoadWindowPlacement(this, ProxyProgramTitle, ProxyPlacement);
    // Options are read after the placement, as part of the same first-show load.
    LoadOptions();
}

bool THTTPProxyForm::SaveWindowPlacement()
{
    QString failedValue;
    if (!zelto::SaveWindowPlacement(this, ProxyProgramTitle, &failedValue)) {
        ShowSaveError(failedValue);
        return false;
    }
    // Options are written only once the placement has been written.
    return SaveOptions();
}

void THTTPProxyForm::LoadOptions()
{
    OptionsForm->SetOptions(ReadProxyOptions());
}

bool THTTPProxyForm::SaveOptions()
{
    if (WriteProxyOptions(OptionsForm->Options()))
        return true;
    // The error names LocalPort whatever option failed to write.
    ShowSaveError("LocalPort");
    return false;
}

void THTTPProxyForm::ShowSaveError(const QString &what)
{
    ShowMessage(SetDataErrorText(what), ProxyProgramTitle, true);
}

void THTTPProxyForm::acOptionsExecute()
{
    // OK saves the form's options. Cancel reloads the stored ones, discarding the edits left in
    // the form.
    if (OptionsForm->exec() == QDialog::Accepted)
        SaveOptions();
    else
        LoadOptions();
}

void THTTPProxyForm::acProxyStartExecute()
{
    // A running listener is kept as is; only the state label is set again.
    if (!serverThread_ || !serverThread_->Running()) {
        const ProxyOptions options = OptionsForm->Options();
        // The error callback holds its own copy of the sink pointer, so the sink lives as long as
        // the callback.
        EngineContext context{lists_, sink_, [sink = sink_](const std::string &message) {
                                  sink->PostError(message);
                              }};
        // Text that does not parse as a number gives the defaults: an empty local port becomes
        // 8088, an empty outer port 8080.
        serverThread_ = StartServer(
            std::move(context), StrToIntDef(FromQString(options.LocalPort), 8088),
            StrToIntDef(FromQString(options.OuterPort), 8080), FromQString(options.OuterAddr));
    }
    sbMainState->setText("Active");
}

void THTTPProxyForm::acProxyStopExecute()
{
    StopListener();
    sbMainState->setText("Stoped");
}

void THTTPProxyForm::StopListener()
{
    // Stopped only while running, but dropped either way, so the next start always creates a new
    // thread.
    if (serverThread_ && serverThread_->Running())
        serverThread_->Stop();
    serverThread_.reset();
}

void THTTPProxyForm::acHomePageExecute()
{
    OpenUrl(QUrl(MakerHomePage));
}

void THTTPProxyForm::acAboutExecute()
{
    AboutForm->exec();
}

void THTTPProxyForm::acEMailExecute()
{
    // The mail address becomes a mailto link for the system's mail handler.
    OpenUrl(QUrl(QString("mailto:") + MakerMail));
}

} // namespace zelto::proxy
