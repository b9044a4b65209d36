#include "proxy/gui/ProxyWindow.h"

#include "proxy/gui/ProxyView.h"
#include "proxy/gui/SizeCachingDelegate.h"

#include "common/core/MakerInfo.h"
#include "common/core/Text.h"
#include "common/gui/AboutDialog.h"
#include "common/gui/ProgramIcon.h"
#include "common/gui/ReportColumns.h"
#include "common/gui/ReportDelegate.h"
#include "common/gui/WindowPlacement.h"
#include "proxy/gui/AdminCommands.h"
#include "proxy/gui/HistoryDialog.h"
#include "proxy/gui/OptionsDialog.h"
#include "proxy/gui/PolicyDialog.h"
#include "proxy/gui/ProxyImages.h"
#include "proxy/gui/UsagePanel.h"
#include "proxy/gui/UserDialog.h"
#include "proxy/gui/WindowActivitySink.h"
#include "proxy/model/SettingsStore.h"
#include "proxy/model/TrafficExport.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

namespace zelto::proxy {

namespace {

// Large enough for the users list and its two charts side by side.
const WindowPlacementDefaults ProxyPlacement{880, 620, 30, 30, WinStateNormal};
// How often ended periods are renewed and the usage shown is refreshed.
constexpr int UsageRefreshMs = 1000;

struct ActionRow
{
    QAction *ProxyWindow::*Member;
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
    auto *list = new QTreeWidget;
    list->setObjectName(name);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setItemDelegate(new SizeCachingDelegate(list, look));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSortingEnabled(false);
    list->setHeaderLabels(headers);
    QHeaderView *header = list->header();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    std::vector<int> least{0};
    least.insert(least.end(), widths.begin(), widths.end());
    new ReportColumns(list, std::move(least), 0);
    return list;
}

void ShowModelessError(const QString &message)
{
    // No owner window, like the listener's own boxes; deleted when closed.
    auto *box = new QMessageBox(QMessageBox::Critical, "Error", message, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

} // namespace

ProxyWindow::ProxyWindow(QWidget *parent) : QMainWindow(parent)
{
    StartServer = &Listener::Start;
    OpenUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    ShowListenerError = &ShowModelessError;
    ShowMessage = [this](const QString &text, const QString &caption, bool errorIcon) {
        QMessageBox box(errorIcon ? QMessageBox::Critical : QMessageBox::Information, caption, text,
                        QMessageBox::Ok, this);
        box.exec();
    };
    AskOkCancel = [this](const QString &text, const QString &caption) {
        return AdminCommands::AskOkCancel(this, text, caption);
    };
    ChooseExportFile = [this] {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        return QFileDialog::getSaveFileName(this, "Export traffic", folder + "/traffic.csv",
                                            "CSV files (*.csv);;All files (*)");
    };
    Settings = SettingsStore(DefaultSettingsFiles());

    setObjectName("HTTPProxyForm");
    setWindowTitle(ProxyProgramTitle);
    setWindowIcon(ProgramIcon(QLatin1String(ProxyDesktopId)));
    CreateActions();
    CreateMenusAndToolBar();
    CreatePages();
    CreateStatusBar();

    sink_ = std::make_shared<WindowActivitySink>(
        this, twActivityStatus, lwUsers, lists_,
        [this](const QString &message) { ShowListenerError(message); });

    // The dialogs come after the main window, once for the whole run.
    OptionsForm = new OptionsDialog(this);
    AboutForm = new AboutDialog(ProxyTitle, ProxyAboutText, this);
    AboutForm->setObjectName("AboutForm");
    WEBPolicyForm = new PolicyDialog(this);
    UserForm = new UserDialog(this);
    WEBHistoryForm = new HistoryDialog(this);
    adminCommands_ = new AdminCommands(
        lists_, lwUsers, lwPolicy, UserForm, WEBPolicyForm, WEBHistoryForm,
        [this](const QString &text, const QString &caption) { return AskOkCancel(text, caption); },
        this);
    adminCommands_->setObjectName("AdminCommands");
    ConnectCommands();
}

ProxyWindow::~ProxyWindow()
{
    // Sessions may outlive the window: cut them off from its widgets first.
    sink_->Shutdown();
    StopListener();
}

void ProxyWindow::CreateActions()
{
    // clang-format off
    static const ActionRow ActionTable[] = {
        {&ProxyWindow::acProxyStart, "acProxyStart", "Proxy", "&Start", "Start proxy", QKeySequence("Ctrl+R"), imgStart, true},
        {&ProxyWindow::acProxyStop, "acProxyStop", "Proxy", "S&top", "Stop proxy", QKeySequence("Ctrl+A"), imgStop, true},
        {&ProxyWindow::acSaveSettings, "acSaveSettings", "Proxy", "S&ave settings", "Save settings", QKeySequence("Ctrl+S"), imgSaveSettings, true},
        {&ProxyWindow::acOptions, "acOptions", "Proxy", "&Options", "Options", QKeySequence(), imgOptions, true},
        {&ProxyWindow::acProgExit, "acProgExit", "Proxy", "&Exit", "Exit", QKeySequence(), -1, true},
        {&ProxyWindow::acAddWebPolicy, "acAddWebPolicy", "WEB Policy", "&Add web policy", "Add web policy", QKeySequence(), imgAddWebPolicy, true},
        {&ProxyWindow::acEditWebPolicy, "acEditWebPolicy", "WEB Policy", "&Edit web policy", "Edit web policy", QKeySequence(), imgEditWebPolicy, false},
        {&ProxyWindow::acDeleteWebPolicy, "acDeleteWebPolicy", "WEB Policy", "&Delete web policy", "Delete web policy", QKeySequence(), imgDeleteWebPolicy, false},
        {&ProxyWindow::acUserAdd, "acUserAdd", "Users", "&Add user", "Add new user", QKeySequence(), imgUserAdd, true},
        {&ProxyWindow::acUserEdit, "acUserEdit", "Users", "&Edit user", "Edit selected user", QKeySequence(), imgUserEdit, false},
        {&ProxyWindow::acUserDel, "acUserDel", "Users", "&Delete user", "Delete selected user", QKeySequence(), imgUserDel, false},
        {&ProxyWindow::acEnableUser, "acEnableUser", "Users", "E&nable/Disable", "Enable/Disable selected user", QKeySequence(), imgUserDisabled, false},
        {&ProxyWindow::acResetTraffic, "acResetTraffic", "Users", "&Reset current traffic", "Reset current traffic with selected user", QKeySequence(), imgResetTraffic, false},
        {&ProxyWindow::acUserHistory, "acUserHistory", "Users", "URL History", "View selected user WEB surfing history", QKeySequence(), imgUserHistory, false},
        {&ProxyWindow::acExportTraffic, "acExportTraffic", "Users", "E&xport traffic\u2026", "Export every user's traffic by day as CSV", QKeySequence(), -1, true},
        {&ProxyWindow::acHomePage, "acHomePage", "Help", "&Home page", "Zelto Proxy home page", QKeySequence("Ctrl+H"), imgHomePage, true},
        {&ProxyWindow::acEMail, "acEMail", "Help", "&Contact us", "Write E-mail to Zelto Software Labs", QKeySequence(), imgContactUs, true},
        {&ProxyWindow::acAbout, "acAbout", "Help", "&About Zelto Proxy Server", "About Zelto Proxy Server", QKeySequence(Qt::Key_F1), imgAbout, true},
    };
    // clang-format on
    for (const ActionRow &row : ActionTable) {
        auto *action = new QAction(row.Text, this);
        action->setObjectName(row.Name);
        action->setProperty("category", row.Category);
        action->setStatusTip(row.Hint);
        action->setToolTip(row.Hint);
        action->setShortcut(row.Shortcut);
        if (row.Image >= 0)
            action->setIcon(ProxyImage(row.Image));
        action->setEnabled(row.Enabled);
        this->*row.Member = action;
    }
    addActions(findChildren<QAction *>(Qt::FindDirectChildrenOnly));

    ProxyStateGroup = new QActionGroup(this);
    ProxyStateGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (QAction *action : {acProxyStart, acProxyStop}) {
        action->setCheckable(true);
        ProxyStateGroup->addAction(action);
    }
    acProxyStop->setChecked(true);
}

void ProxyWindow::ConnectCommands()
{
    connect(acProxyStart, &QAction::triggered, this, &ProxyWindow::acProxyStartExecute);
    connect(acProxyStop, &QAction::triggered, this, &ProxyWindow::acProxyStopExecute);
    connect(acOptions, &QAction::triggered, this, &ProxyWindow::acOptionsExecute);
    connect(acProgExit, &QAction::triggered, this, &ProxyWindow::acProgExitExecute);
    connect(acHomePage, &QAction::triggered, this, &ProxyWindow::acHomePageExecute);
    connect(acEMail, &QAction::triggered, this, &ProxyWindow::acEMailExecute);
    connect(acAbout, &QAction::triggered, this, &ProxyWindow::acAboutExecute);
    connect(acSaveSettings, &QAction::triggered, this, &ProxyWindow::acSaveSettingsExecute);
    connect(acExportTraffic, &QAction::triggered, this, &ProxyWindow::acExportTrafficExecute);

    AdminCommands *commands = adminCommands_;
    const std::pair<QAction *, void (AdminCommands::*)()> adminActions[] = {
        {acUserAdd, &AdminCommands::acUserAddExecute},
        {acUserEdit, &AdminCommands::acUserEditExecute},
        {acUserDel, &AdminCommands::acUserDelExecute},
        {acEnableUser, &AdminCommands::acEnableUserExecute},
        {acResetTraffic, &AdminCommands::acResetTrafficExecute},
        {acUserHistory, &AdminCommands::acUserHistoryExecute},
        {acAddWebPolicy, &AdminCommands::acAddWebPolicyExecute},
        {acEditWebPolicy, &AdminCommands::acEditWebPolicyExecute},
        {acDeleteWebPolicy, &AdminCommands::acDeleteWebPolicyExecute},
    };
    for (const auto &[action, handler] : adminActions)
        connect(action, &QAction::triggered, commands, handler);
    // Each command may change the rows: the selection-bound states follow.
    connect(commands, &AdminCommands::RowsChanged, this, &ProxyWindow::UpdateActions);
    connect(commands, &AdminCommands::RowsChanged, this, &ProxyWindow::RefreshUsage);
    connect(lwUsers, &QTreeWidget::itemSelectionChanged, this, &ProxyWindow::UpdateActions);
    // The charts show the selected user.
    connect(lwUsers, &QTreeWidget::itemSelectionChanged, this, [this] {
        const auto selected = lwUsers->selectedItems();
        UsageCharts->SetUser(selected.isEmpty() ? nullptr : RowUser(selected.first(), *lists_));
    });
    connect(UsageTimer, &QTimer::timeout, this, &ProxyWindow::RefreshUsage);
    connect(lwPolicy, &QTreeWidget::itemSelectionChanged, this, &ProxyWindow::UpdateActions);
    UpdateActions();
}

void ProxyWindow::UpdateActions()
{
    const bool user = adminCommands_->acUserEditUpdate();
    for (QAction *action : {acUserEdit, acUserDel, acEnableUser, acResetTraffic, acUserHistory})
        action->setEnabled(user);
    const bool policy = adminCommands_->acDeleteWebPolicyUpdate();
    for (QAction *action : {acEditWebPolicy, acDeleteWebPolicy})
        action->setEnabled(policy);
}

void ProxyWindow::CreateMenusAndToolBar()
{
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
                       acUserHistory, nullptr, acExportTraffic});
    addMenu("&Help", {acHomePage, acEMail, nullptr, acAbout});

    ActionToolBar1 = addToolBar("ActionToolBar1");
    ActionToolBar1->setObjectName("ActionToolBar1");
    ActionToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ActionToolBar1->setIconSize(QSize(16, 16));
    ActionToolBar1->setMovable(false);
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

void ProxyWindow::CreatePages()
{
    pcMain = new QTabWidget;
    pcMain->setObjectName("pcMain");

    twActivityStatus = new QTreeWidget;
    twActivityStatus->setObjectName("twActivityStatus");
    twActivityStatus->setHeaderHidden(true);
    twActivityStatus->setColumnCount(1);
    twActivityStatus->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pcMain->addTab(twActivityStatus, "Activity");

    lwPolicy = NewReportList("lwPolicy", {"URL", "Status"}, {100}, ReportHotTrack);
    pcMain->addTab(lwPolicy, "WEB Policy");

    lwUsers = NewReportList(
        "lwUsers", {"Username", "IP", "Maximum traffic", "Current traffic", "Period", "Renews"},
        {80, 100, 100, 70, 80}, ReportPlain);
    // The users' selection is not drawn while the list has no focus.
    QPalette palette = lwUsers->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Inactive, QPalette::Base));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Inactive, QPalette::Text));
    lwUsers->setPalette(palette);
    // The users above, their traffic in pictures below.
    auto *usersPage = new QSplitter(Qt::Vertical);
    usersPage->setObjectName("UsersPage");
    usersPage->setChildrenCollapsible(false);
    usersPage->addWidget(lwUsers);
    UsageCharts = new UsagePanel(lists_);
    usersPage->addWidget(UsageCharts);
    usersPage->setStretchFactor(0, 2);
    usersPage->setStretchFactor(1, 3);
    pcMain->addTab(usersPage, "Users");
    UsageTimer = new QTimer(this);
    UsageTimer->setObjectName("UsageTimer");
    UsageTimer->start(UsageRefreshMs);
    // The engine admits only local-network clients while the list is empty.
    const QString usersHint = "While the users list is empty, only clients from local networks "
                              "(loopback and private addresses) are admitted";
    pcMain->setTabToolTip(pcMain->indexOf(usersPage), usersHint);
    lwUsers->setStatusTip(usersHint);

    setCentralWidget(pcMain);
}

void ProxyWindow::CreateStatusBar()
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

bool ProxyWindow::event(QEvent *event)
{
    // Hints go to panel 1 only: the status bar's own message would hide the
    // proxy state in panel 0.
    if (event->type() == QEvent::StatusTip) {
        DisplayHint(static_cast<QStatusTipEvent *>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

void ProxyWindow::DisplayHint(const QString &hint)
{
    sbMainHint->setText(hint);
}

void ProxyWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!formShown_) {
        formShown_ = true;
        FormShow();
    }
}

void ProxyWindow::FormShow()
{
    pcMain->setCurrentIndex(0);
    LoadWindowPlacement(); // ends with LoadOptions
    // Nothing usable read from a file that is there: the lists would admit
    // everyone, so the administrator starts the proxy knowingly.
    const bool usable = LoadSettings();
    if (usable && OptionsForm->cbAutostart->isChecked()) {
        acProxyStartExecute();
        acProxyStart->setChecked(true);
    }
}

bool ProxyWindow::LoadSettings()
{
    // Runs before any session can exist.
    const FileResult result = Settings.Load(*lists_);
    adminCommands_->RebuildRows();
    UpdateActions();
    ShowFileResult(result);
    return !result.Unusable;
}

void ProxyWindow::RefreshUsage()
{
    if (RefreshUsageCells(lwUsers, *lists_, usageSeen_))
        UsageCharts->Refresh();
}

void ProxyWindow::acExportTrafficExecute()
{
    const QString path = ChooseExportFile();
    if (path.isEmpty())
        return;
    const FileResult result = ExportTraffic(*lists_, FromQString(path));
    ShowFileResult(result);
    if (result.Ok)
        DisplayHint("Traffic exported to " + path);
}

bool ProxyWindow::acSaveSettingsExecute()
{
    Settings.SetKeepHistoryDays(OptionsForm->Options().HistoryDays);
    const FileResult result = Settings.Save(*lists_);
    ShowFileResult(result);
    // A read-only or uncreatable file (or one that could not be kept aside)
    // is only reported; a write that failed part-way abandons a close.
    return result.Ok || result.Icon != MessageIcon::Error;
}

void ProxyWindow::ShowFileResult(const FileResult &result)
{
    if (!result.Ok)
        ShowMessage(ToQString(result.Text), ToQString(result.Caption),
                    result.Icon == MessageIcon::Error);
}

void ProxyWindow::closeEvent(QCloseEvent *event)
{
    if (!acSaveSettingsExecute() || !SaveWindowPlacement()) {
        event->ignore();
        return;
    }
    // Nothing a session can still reach refers to a widget after this.
    sink_->Shutdown();
    StopListener();
    event->accept();
    emit FormClosed();
}

void ProxyWindow::acProgExitExecute()
{
    close();
}

void ProxyWindow::LoadWindowPlacement()
{
    zelto::LoadWindowPlacement(this, ProxyProgramTitle, ProxyPlacement);
    LoadOptions();
}

bool ProxyWindow::SaveWindowPlacement()
{
    QString failedValue;
    if (!zelto::SaveWindowPlacement(this, ProxyProgramTitle, &failedValue)) {
        ShowSaveError(failedValue);
        return false;
    }
    return SaveOptions();
}

void ProxyWindow::LoadOptions()
{
    OptionsForm->SetOptions(ReadProxyOptions());
}

bool ProxyWindow::SaveOptions()
{
    if (WriteProxyOptions(OptionsForm->Options()))
        return true;
    ShowSaveError("LocalPort");
    return false;
}

void ProxyWindow::ShowSaveError(const QString &what)
{
    ShowMessage(SetDataErrorText(what), ProxyProgramTitle, true);
}

void ProxyWindow::acOptionsExecute()
{
    if (OptionsForm->exec() == QDialog::Accepted)
        SaveOptions();
    else
        LoadOptions();
}

void ProxyWindow::acProxyStartExecute()
{
    if (!serverThread_ || !serverThread_->Running()) {
        const ProxyOptions options = OptionsForm->Options();
        EngineContext context{lists_, sink_, [sink = sink_](const std::string &message) {
                                  sink->PostError(message);
                              }};
        serverThread_ = StartServer(
            std::move(context), StrToIntDef(FromQString(options.LocalPort), 8088),
            StrToIntDef(FromQString(options.OuterPort), 8080), FromQString(options.OuterAddr));
    }
    sbMainState->setText("Active");
}

void ProxyWindow::acProxyStopExecute()
{
    StopListener();
    sbMainState->setText("Stoped");
}

void ProxyWindow::StopListener()
{
    if (serverThread_ && serverThread_->Running())
        serverThread_->Stop();
    serverThread_.reset();
}

void ProxyWindow::acHomePageExecute()
{
    OpenUrl(QUrl(MakerHomePage));
}

void ProxyWindow::acAboutExecute()
{
    AboutForm->exec();
}

void ProxyWindow::acEMailExecute()
{
    OpenUrl(QUrl(QString("mailto:") + MakerMail));
}

} // namespace zelto::proxy
