/*
 * Main window of the proxy. It runs over either a local ProxyService, which owns the lists, the
 * listener and the saving, or a ProxyMirror of a service elsewhere, whose commands can fail to
 * reach it; `mirror_` decides which branch each method takes. Build wires the item models to a
 * ChangePacer, makes the actions from a table, then the menus, pages and status bar, the dialogs,
 * and AdminCommands, in that order. On the first show, FormShow loads placement, options and
 * settings and may autostart. closeEvent saves and then shuts the service down. The std::function
 * seams (StartServer, ShowMessage, AskOkCancel, OpenUrl, ChooseExportFile, ShowListenerError) get
 * their defaults in SetDefaultSeams and can be replaced.
 */
#include "proxy/gui/ProxyWindow.h"

#include "proxy/gui/SizeCachingDelegate.h"

#include "common/core/HelpPage.h"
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
#include "proxy/model/AdminText.h"
#include "proxy/model/SettingsStore.h"
#include "proxy/model/TrafficExport.h"
#include "proxy/views/ActivityModel.h"
#include "proxy/views/ChangePacer.h"
#include "proxy/views/PolicyModel.h"
#include "proxy/views/UsersModel.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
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
#include <QTreeView>

#include <cstdio>

namespace zelto::proxy {

namespace {

// Large enough for the users list and its two charts side by side.
const WindowPlacementDefaults ProxyPlacement{880, 620, 30, 30, WinStateNormal};
// How often the status bar looks where the proxy listens.
constexpr int ServingCheckMs = 1000;

// One table row per command. `Member` is a pointer to the ProxyWindow field that receives the
// action, so a single loop can create and store every action.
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

// A report list of `model`: the first column takes the width left over, the
// others are at least `widths` wide and all fit their texts; rows stay in the
// model's order, and headers do nothing when clicked.
QTreeView *NewReportList(const char *name, QAbstractItemModel *model, const QList<int> &widths,
                         unsigned look)
{
    auto *list = new QTreeView;
    list->setObjectName(name);
    list->setModel(model);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setItemDelegate(new SizeCachingDelegate(list, look));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSortingEnabled(false);
    list->setAllColumnsShowFocus(true);
    QHeaderView *header = list->header();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    // The given widths get a leading 0, one entry per column with column 0 first. For example
    // {100} becomes {0, 100}: column 0 has no minimum of its own.
    std::vector<int> least{0};
    least.insert(least.end(), widths.begin(), widths.end());
    new ReportColumns(list, std::move(least), 0);
    return list;
}

// The activity tree's request texts take what the figures leave, but never
// less than a readable width; the figures keep the widths they were given.
class RequestColumnFill : public QObject
{
public:
    // Least width in pixels for the request text column, however narrow the viewport is.
    static constexpr int LeastWidth = 220;

    explicit RequestColumnFill(QTreeView *tree) : QObject(tree), tree_(tree)
    {
        tree->viewport()->installEventFilter(this);
    }

protected:
    // Reacts only to viewport resizes. Column 0 gets the viewport width minus all the other
    // columns, but at least LeastWidth. For example, with a 900 pixel viewport and figures of 380
    // pixels, column 0 gets 520; with a 500 pixel viewport it would get 120, so 220 is used and
    // the view scrolls sideways. Returning false lets the resize still reach the viewport.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) {
            QHeaderView *header = tree_->header();
            int figures = 0;
            for (int column = 1; column < header->count(); ++column)
                figures += header->sectionSize(column);
            header->resizeSection(0, std::max(LeastWidth, tree_->viewport()->width() - figures));
        }
        return false;
    }

private:
    QTreeView *tree_;
};

// Non-modal, so start-up and the other commands go on while the box is open.
void ShowModelessError(const QString &message)
{
    // No owner window, like the listener's own boxes; deleted when closed.
    auto *box = new QMessageBox(QMessageBox::Critical, "Error", message, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

} // namespace

// The service is a QObject child of the window, but the destructor deletes it explicitly, so that
// it goes before the models.
ProxyWindow::ProxyWindow(QWidget *parent) : QMainWindow(parent)
{
    SetDefaultSeams();
    service_ = new ProxyService(DefaultSettingsFiles(), OptionsPlace{}, {}, this);
    service_->setObjectName("ProxyService");
    // Tests replace the window's seam before the first Start.
    service_->StartServer = [this](EngineContext context, int32_t localPort, int32_t outerPort,
                                   std::string outerAddr, std::vector<IpAddress> addresses) {
        return StartServer(std::move(context), localPort, outerPort, std::move(outerAddr),
                           std::move(addresses));
    };
    // Edits made directly on the local lists; the mirror constructor passes the mirror itself as
    // the edit target instead.
    localEdits_ = std::make_unique<LocalListEdits>(service_->Lists());
    Build(service_->Lists(), localEdits_.get());
}

// Ownership moves from the unique_ptr to Qt's parent tree, which deletes the mirror with the
// window.
ProxyWindow::ProxyWindow(std::unique_ptr<ProxyMirror> mirror, QWidget *parent) : QMainWindow(parent)
{
    SetDefaultSeams();
    mirror_ = mirror.release();
    mirror_->setParent(this);
    Build(mirror_->Lists(), mirror_);
}

// Must run before Build, because AdminCommands is given a lambda that calls AskOkCancel. Message
// boxes are modal to the window; the listener's errors use the owner-less, non-modal box.
void ProxyWindow::SetDefaultSeams()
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
}

// Order matters: the actions must exist before the menus and the pages, and ConnectCommands needs
// lwUsers, lwPolicy and adminCommands_, so it comes last. The three Refresh connections are made
// here, before ShowServing's in CreateStatusBar, so the models refresh before the status bar
// counts.
void ProxyWindow::Build(std::shared_ptr<ProxyLists> lists, ListEdits *edits)
{
    setObjectName("HTTPProxyForm");
    setWindowTitle(ProxyProgramTitle);
    setWindowIcon(ProgramIcon(QLatin1String(ProxyDesktopId)));
    // The models first: the pages show them.
    usersModel_ = new UsersModel(lists, this);
    policyModel_ = new PolicyModel(lists, this);
    activityModel_ = new ActivityModel(lists, this);
    usersModel_->SetImages(&ProxyImageDecoration);
    policyModel_->SetImages(&ProxyImageDecoration);
    activityModel_->SetImages(&ProxyImageDecoration);
    pacer_ = new ChangePacer(lists, ChangePacer::DefaultInterval, this);
    connect(pacer_, &ChangePacer::Refresh, usersModel_, qOverload<>(&UsersModel::Refresh));
    connect(pacer_, &ChangePacer::Refresh, policyModel_, &PolicyModel::Refresh);
    connect(pacer_, &ChangePacer::Refresh, activityModel_, qOverload<>(&ActivityModel::Refresh));

    CreateActions();
    CreateMenusAndToolBar();
    CreatePages();
    CreateStatusBar();

    // The dialogs come after the main window, once for the whole run.
    OptionsForm = new OptionsDialog(this);
    AboutForm = new AboutDialog(ProxyTitle, ProxyAboutText, this);
    AboutForm->setObjectName("AboutForm");
    WEBPolicyForm = new PolicyDialog(this);
    UserForm = new UserDialog(this);
    WEBHistoryForm = new HistoryDialog(this);
    adminCommands_ = new AdminCommands(
        lists, edits, usersModel_, lwUsers, policyModel_, lwPolicy, UserForm, WEBPolicyForm,
        WEBHistoryForm,
        [this](const QString &text, const QString &caption) { return AskOkCancel(text, caption); },
        this);
    adminCommands_->setObjectName("AdminCommands");
    ConnectCommands();
}

ProxyWindow::~ProxyWindow()
{
    // The proxy ends before the models that follow its lists.
    delete service_;
}

// After the loop, every action is added to the window itself, so its shortcut works from anywhere
// in the window, even for actions that are not on the toolbar.
void ProxyWindow::CreateActions()
{
    // clang-format off
    static const ActionRow ActionTable[] = {
        {&ProxyWindow::acProxyStart, "acProxyStart", "Proxy", "&Start", "Start the proxy: listen for clients on the port set in Options", QKeySequence("Ctrl+R"), imgStart, true},
        {&ProxyWindow::acProxyStop, "acProxyStop", "Proxy", "S&top", "Stop the proxy: listen for no new clients", QKeySequence("Ctrl+A"), imgStop, true},
        {&ProxyWindow::acSaveSettings, "acSaveSettings", "Proxy", "S&ave settings", "Save users, counters, histories and the web policy now", QKeySequence("Ctrl+S"), imgSaveSettings, true},
        {&ProxyWindow::acOptions, "acOptions", "Proxy", "&Options", "Port, outer proxy, saving, web policy rules and the access log", QKeySequence(), imgOptions, true},
        {&ProxyWindow::acProgExit, "acProgExit", "Proxy", "&Exit", "Save the settings and close the proxy", QKeySequence(), -1, true},
        {&ProxyWindow::acAddWebPolicy, "acAddWebPolicy", "WEB Policy", "&Add web policy", "Add a web policy entry: a URL text or host and what to do with matching requests", QKeySequence(), imgAddWebPolicy, true},
        {&ProxyWindow::acEditWebPolicy, "acEditWebPolicy", "WEB Policy", "&Edit web policy", "Change the selected web policy entry", QKeySequence(), imgEditWebPolicy, false},
        {&ProxyWindow::acDeleteWebPolicy, "acDeleteWebPolicy", "WEB Policy", "&Delete web policy", "Delete the selected web policy entry", QKeySequence(), imgDeleteWebPolicy, false},
        {&ProxyWindow::acUserAdd, "acUserAdd", "Users", "&Add user", "Add a user: a client address or range with its traffic limit", QKeySequence(), imgUserAdd, true},
        {&ProxyWindow::acUserEdit, "acUserEdit", "Users", "&Edit user", "Change the selected user's address, limit and quota period", QKeySequence(), imgUserEdit, false},
        {&ProxyWindow::acUserDel, "acUserDel", "Users", "&Delete user", "Delete the selected user with its counters and history", QKeySequence(), imgUserDel, false},
        {&ProxyWindow::acEnableUser, "acEnableUser", "Users", "E&nable/Disable", "Enable or disable the selected user; a disabled user is refused", QKeySequence(), imgUserDisabled, false},
        {&ProxyWindow::acResetTraffic, "acResetTraffic", "Users", "&Reset current traffic", "Set the selected user's traffic counter back to 0", QKeySequence(), imgResetTraffic, false},
        {&ProxyWindow::acUserHistory, "acUserHistory", "Users", "URL History", "Show the URLs the selected user requested", QKeySequence(), imgUserHistory, false},
        {&ProxyWindow::acExportTraffic, "acExportTraffic", "Users", "E&xport traffic\u2026", "Export every user's traffic by day as CSV", QKeySequence(), -1, true},
        {&ProxyWindow::acHowToUse, "acHowToUse", "Help", "H&ow to use", "Open the help page in your browser", QKeySequence(Qt::Key_F1), -1, true},
        {&ProxyWindow::acHomePage, "acHomePage", "Help", "&Home page", "Open the Zelto Proxy home page in your browser", QKeySequence("Ctrl+H"), imgHomePage, true},
        {&ProxyWindow::acEMail, "acEMail", "Help", "&Contact us", "Write E-mail to Zelto Software Labs", QKeySequence(), imgContactUs, true},
        {&ProxyWindow::acAbout, "acAbout", "Help", "&About Zelto Proxy Server", "Show the version of Zelto Proxy Server", QKeySequence(Qt::CTRL | Qt::Key_F1), imgAbout, true},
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

    // Start and Stop form one exclusive checkable pair, so checking one unchecks the other. Stop
    // starts checked, because the proxy is not yet running.
    ProxyStateGroup = new QActionGroup(this);
    ProxyStateGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (QAction *action : {acProxyStart, acProxyStop}) {
        action->setCheckable(true);
        ProxyStateGroup->addAction(action);
    }
    acProxyStop->setChecked(true);
}

// The nine admin actions go straight to AdminCommands slots. The selection-bound enabled states
// are recalculated on every selection change, on row removal (a selected row can leave the model),
// and after any admin command; the final call sets them once from the start.
void ProxyWindow::ConnectCommands()
{
    connect(acProxyStart, &QAction::triggered, this, &ProxyWindow::acProxyStartExecute);
    connect(acProxyStop, &QAction::triggered, this, &ProxyWindow::acProxyStopExecute);
    connect(acOptions, &QAction::triggered, this, &ProxyWindow::acOptionsExecute);
    connect(acProgExit, &QAction::triggered, this, &ProxyWindow::acProgExitExecute);
    connect(acHomePage, &QAction::triggered, this, &ProxyWindow::acHomePageExecute);
    connect(acEMail, &QAction::triggered, this, &ProxyWindow::acEMailExecute);
    connect(acAbout, &QAction::triggered, this, &ProxyWindow::acAboutExecute);
    connect(acHowToUse, &QAction::triggered, this, &ProxyWindow::acHowToUseExecute);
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
    for (QTreeView *list : {lwUsers, lwPolicy}) {
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &ProxyWindow::UpdateActions);
        connect(list->model(), &QAbstractItemModel::rowsRemoved, this, &ProxyWindow::UpdateActions);
    }
    connect(lwUsers->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ProxyWindow::ShowSelectedUsage);
    connect(usersModel_, &QAbstractItemModel::rowsRemoved, this, &ProxyWindow::ShowSelectedUsage);
    UpdateActions();
}

// acUserEditUpdate decides all five user commands together, and acDeleteWebPolicyUpdate decides
// both policy commands. When a mirror is detached, `reach` is false, and all seven stay disabled
// whatever is selected.
void ProxyWindow::UpdateActions()
{
    const bool reach = CommandsReachProxy();
    const bool user = reach && adminCommands_->acUserEditUpdate();
    for (QAction *action : {acUserEdit, acUserDel, acEnableUser, acResetTraffic, acUserHistory})
        action->setEnabled(user);
    const bool policy = reach && adminCommands_->acDeleteWebPolicyUpdate();
    for (QAction *action : {acEditWebPolicy, acDeleteWebPolicy})
        action->setEnabled(policy);
}

// A null entry in a list stands for a separator.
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
    addMenu("&Help", {acHowToUse, nullptr, acHomePage, acEMail, nullptr, acAbout});

    ActionToolBar1 = addToolBar("ActionToolBar1");
    ActionToolBar1->setObjectName("ActionToolBar1");
    ActionToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ActionToolBar1->setIconSize(QSize(16, 16));
    ActionToolBar1->setMovable(false);
    // The casts give the braced list a single element type; a bare nullptr mixed with QAction
    // pointers would not deduce an initializer_list.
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

    twActivityStatus = new QTreeView;
    twActivityStatus->setObjectName("twActivityStatus");
    twActivityStatus->setModel(activityModel_);
    twActivityStatus->setEditTriggers(QAbstractItemView::NoEditTriggers);
    twActivityStatus->setUniformRowHeights(true);
    twActivityStatus->setAllColumnsShowFocus(true);
    // The figures have room for their usual values; the node texts take the
    // rest (RequestColumnFill).
    QHeaderView *activityHeader = twActivityStatus->header();
    activityHeader->setStretchLastSection(false);
    activityHeader->setSectionResizeMode(QHeaderView::Interactive);
    // Each figure column is as wide as a sample of its widest usual value, plus three spaces of
    // margin. Column 0 is then sized by RequestColumnFill.
    const QFontMetrics metrics = twActivityStatus->fontMetrics();
    const int margin = 3 * metrics.horizontalAdvance(u' ');
    const std::pair<int, const char *> figures[] = {
        {ActivityModel::UserColumn, "Administrator"},
        {ActivityModel::UploadColumn, "99 999 999"},
        {ActivityModel::DownloadColumn, "9 999 999 999"},
        {ActivityModel::SpeedColumn, "999.9 MB/s"}};
    for (const auto &[column, widest] : figures)
        activityHeader->resizeSection(column,
                                      metrics.horizontalAdvance(QLatin1String(widest)) + margin);
    new RequestColumnFill(twActivityStatus);
    // A client node opens when a request comes under it.
    connect(activityModel_, &QAbstractItemModel::rowsInserted, twActivityStatus,
            [this](const QModelIndex &parent) {
                if (parent.isValid() && !twActivityStatus->isExpanded(parent))
                    twActivityStatus->expand(parent);
            });
    pcMain->addTab(twActivityStatus, "Activity");

    lwPolicy = NewReportList("lwPolicy", policyModel_, {100}, ReportHotTrack);
    pcMain->addTab(lwPolicy, "WEB Policy");

    // Five minimum widths for the columns after Username.
    lwUsers = NewReportList("lwUsers", usersModel_, {80, 100, 100, 70, 80}, ReportPlain);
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
    UsageCharts = new UsagePanel(Lists());
    usersPage->addWidget(UsageCharts);
    // The list gets 2 parts of the height and the charts 3.
    usersPage->setStretchFactor(0, 2);
    usersPage->setStretchFactor(1, 3);
    pcMain->addTab(usersPage, "Users");
    // The charts follow the lists' usage at the views' pace.
    connect(pacer_, &ChangePacer::Refresh, UsageCharts, &UsagePanel::Follow);
    // Periods renew in the proxy whether it runs or not; their rows show it.
    if (service_) {
        connect(service_, &ProxyService::PeriodsRenewed, usersModel_,
                qOverload<>(&UsersModel::Refresh));
        connect(service_, &ProxyService::AutoSaveFailed, this, &ProxyWindow::ShowFileResult);
    }
    // The tab and the list say who is admitted now, as the list changes.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(usersModel_, signal, this, &ProxyWindow::ShowAdmissionHint);
    connect(usersModel_, &QAbstractItemModel::dataChanged, this, &ProxyWindow::ShowAdmissionHint);
    connect(usersModel_, &QAbstractItemModel::modelReset, this, &ProxyWindow::ShowAdmissionHint);
    ShowAdmissionHint();

    setCentralWidget(pcMain);
}

// Rebuilds the hint from every user's IP on each change. The users tab page is the splitter, which
// is lwUsers' parent, so its tab index is looked up through parentWidget.
void ProxyWindow::ShowAdmissionHint()
{
    std::vector<std::string> ips;
    for (const UserState &user : Lists()->UserStates())
        ips.push_back(user.Fields.IP);
    const QString hint = QString::fromStdString(AdmissionHint(ips));
    pcMain->setTabToolTip(pcMain->indexOf(lwUsers->parentWidget()), hint);
    lwUsers->setStatusTip(hint);
}

// Left side: state, listening address, then the hint, which stretches. Right side: the log warning
// (hidden until it fails) and the running requests count. A mirror window also puts a service link
// label first and follows the mirror's signals instead of the service's.
void ProxyWindow::CreateStatusBar()
{
    sbMainState = new QLabel("Stoped");
    sbMainState->setObjectName("sbMainState");
    sbMainState->setFixedWidth(80);
    sbMainListen = new QLabel;
    sbMainListen->setObjectName("sbMainListen");
    sbMainListen->setContentsMargins(0, 0, 16, 0); // apart from the hint after it
    sbMainHint = new QLabel;
    sbMainHint->setObjectName("sbMainHint");
    sbMainRequests = new QLabel;
    sbMainRequests->setObjectName("sbMainRequests");
    sbMainLog = new QLabel(QStringLiteral("Access log not written"));
    sbMainLog->setObjectName("sbMainLog");
    sbMainLog->setStyleSheet(QStringLiteral("color: #b00020"));
    sbMainLog->hide();
    statusBar()->setObjectName("sbMain");
    statusBar()->addWidget(sbMainState);
    statusBar()->addWidget(sbMainListen);
    statusBar()->addWidget(sbMainHint, 1);
    statusBar()->addPermanentWidget(sbMainLog);
    statusBar()->addPermanentWidget(sbMainRequests);
    // The log's own thread tells of trouble with its file.
    if (service_) {
        connect(service_, &ProxyService::AccessLogNoticed, this, &ProxyWindow::ShowAccessLogNotice);
        connect(service_, &ProxyService::RunningChanged, this, &ProxyWindow::ShowRunning);
        connect(service_, &ProxyService::ListenerFailed, this,
                [this](const QString &message) { ShowListenerError(message); });
    } else {
        sbMainService = new QLabel;
        sbMainService->setObjectName("sbMainService");
        statusBar()->insertWidget(0, sbMainService);
        connect(mirror_, &ProxyMirror::AccessLogNoticed, this, &ProxyWindow::ShowAccessLogNotice);
        connect(mirror_, &ProxyMirror::StateChanged, this,
                [this] { ShowRunning(mirror_->Running()); });
        connect(mirror_, &ProxyMirror::ListenerFailed, this,
                [this](const QString &message) { ShowListenerError(message); });
        connect(mirror_, &ProxyMirror::CommandFailed, this,
                [this](const QString &text) { Tell(text, QStringLiteral("Proxy service"), true); });
        connect(mirror_, &ProxyMirror::LinkChanged, this, &ProxyWindow::ShowLink);
        connect(mirror_, &ProxyMirror::OptionsChanged, this,
                [this] { OptionsForm->SetOptions(mirror_->Options()); });
    }
    // After the activity model's own refresh, which was connected first.
    connect(pacer_, &ChangePacer::Refresh, this, &ProxyWindow::ShowServing);
    // Listening begins on the listener's thread a moment after Start.
    ServingTimer = new QTimer(this);
    ServingTimer->setObjectName("ServingTimer");
    connect(ServingTimer, &QTimer::timeout, this, &ProxyWindow::ShowServing);
    // Polled once a second, because listening starts on the listener's thread and sends no signal
    // here.
    ServingTimer->start(ServingCheckMs);
    ShowServing();
}

// Running without an address yet shows "Starting…"; a stopped proxy leaves the text empty. The
// requests count is refreshed on every call.
void ProxyWindow::ShowServing()
{
    QString listening;
    if (mirror_) {
        const QString at = mirror_->ListeningAt();
        if (mirror_->Running())
            listening =
                at.isEmpty() ? QStringLiteral("Starting…") : QStringLiteral("Listening on ") + at;
    } else if (service_->Running()) {
        const std::string at = service_->ListeningAt();
        listening = at.empty() ? QStringLiteral("Starting…")
                               : QStringLiteral("Listening on ") + ToQString(at);
    }
    sbMainListen->setText(listening);
    sbMainRequests->setText(QStringLiteral("Requests running: ") +
                            QString::number(activityModel_->RunningRequests()));
}

// The red label shows only while the log is failing, but the text goes to the tooltip and the hint
// panel either way.
void ProxyWindow::ShowAccessLogNotice(bool failing, const QString &text)
{
    sbMainLog->setToolTip(text);
    sbMainLog->setVisible(failing);
    DisplayHint(text);
}

// The status tip event is consumed here, so the base class never shows it as a temporary message.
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

// formShown_ keeps FormShow to the first show; later shows, such as after a minimize, do not
// reload anything.
void ProxyWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!formShown_) {
        formShown_ = true;
        FormShow();
    }
}

// Placement, then options (inside LoadWindowPlacement), then settings, and only then autostart, so
// Start runs with the options and lists already read. A mirror stops after the options, because
// the service has loaded its own settings.
void ProxyWindow::FormShow()
{
    pcMain->setCurrentIndex(0);
    LoadWindowPlacement(); // ends with LoadOptions
    // The service has read its settings and runs as it was told.
    if (mirror_) {
        ShowLink();
        return;
    }
    // Nothing usable read from a file that is there: the lists would admit
    // everyone, so the administrator starts the proxy knowingly.
    const bool usable = LoadSettings();
    // A stop that came while the load's message was open ends the start-up.
    if (stopping_)
        return;
    if (usable && service_->Options().Autostart) {
        acProxyStartExecute();
        acProxyStart->setChecked(true);
    }
}

// The rows and action states are refreshed before the result is shown, so the message box appears
// over the loaded lists.
bool ProxyWindow::LoadSettings()
{
    // Runs before any session can exist.
    const FileResult result = service_->LoadSettings();
    adminCommands_->RefreshRows();
    UpdateActions();
    ShowFileResult(result);
    return !result.Unusable;
}

void ProxyWindow::SetSettingsFiles(SettingsFiles files)
{
    if (service_)
        service_->SetSettingsFiles(std::move(files));
}

// The mirror's copy when attached to a service, the service's own lists otherwise.
const std::shared_ptr<ProxyLists> &ProxyWindow::Lists() const
{
    return mirror_ ? mirror_->Lists() : service_->Lists();
}

std::shared_ptr<Listener> ProxyWindow::Server() const
{
    return service_ ? service_->Server() : nullptr;
}

std::shared_ptr<AccessLog> ProxyWindow::Log() const
{
    return service_ ? service_->Log() : nullptr;
}

// A local service is always reachable; a mirror only in the Attached state.
bool ProxyWindow::CommandsReachProxy() const
{
    return !mirror_ || mirror_->State() == ProxyMirror::Link::Attached;
}

// Reached only with a mirror, the one case in which sbMainService exists. When detached, it
// disables the commands that need the service, and the selection-bound ones through UpdateActions,
// while keeping what the lists last showed.
void ProxyWindow::ShowLink()
{
    const bool attached = CommandsReachProxy();
    const QString text =
        attached ? QStringLiteral("Proxy service on this machine") : mirror_->LinkText();
    // Short: the title says it whole, and the listening address needs room.
    sbMainService->setText(attached ? QStringLiteral("Service")
                                    : QStringLiteral("Service not reachable"));
    sbMainService->setToolTip(text);
    sbMainService->setStyleSheet(attached ? QString() : QStringLiteral("color: #b00020"));
    setWindowTitle(QStringLiteral("%1 - Proxy service on this machine").arg(ProxyProgramTitle));
    if (!attached)
        DisplayHint(text);
    // Nothing is offered that could not be carried out; what the window
    // shows stays, as the service last had it.
    for (QAction *action : {acProxyStart, acProxyStop, acSaveSettings, acOptions, acAddWebPolicy,
                            acUserAdd, acExportTraffic})
        action->setEnabled(attached);
    UpdateActions();
    ShowRunning(mirror_->Running());
}

// No selection gives the charts a null user.
void ProxyWindow::ShowSelectedUsage()
{
    const QModelIndexList rows = lwUsers->selectionModel()->selectedRows();
    UsageCharts->SetUser(rows.isEmpty() ? nullptr : usersModel_->User(rows.first().row()));
}

// An empty path means the file dialog was cancelled, and nothing is written.
void ProxyWindow::acExportTrafficExecute()
{
    const QString path = ChooseExportFile();
    if (path.isEmpty())
        return;
    // The copy of a service's lists holds every day too: the file is written
    // here, where the person who chose it may write.
    const FileResult result = ExportTraffic(*Lists(), FromQString(path));
    ShowFileResult(result);
    if (result.Ok)
        DisplayHint("Traffic exported to " + path);
}

// The return value tells closeEvent and SaveAll whether closing may go on. A mirror always returns
// true, because its result arrives later through the callback.
bool ProxyWindow::acSaveSettingsExecute()
{
    if (mirror_) {
        // The service saves its own file; its answer comes a moment later.
        mirror_->Save([this](const FileResult &result) {
            ShowFileResult(result);
            if (result.Ok)
                DisplayHint(QStringLiteral("Saved by the proxy service"));
        });
        return true;
    }
    const FileResult result = service_->Save();
    ShowFileResult(result);
    // A read-only or uncreatable file (or one that could not be kept aside)
    // is only reported; a write that failed part-way abandons a close.
    return result.Ok || result.Icon != MessageIcon::Error;
}

void ProxyWindow::ShowFileResult(const FileResult &result)
{
    if (!result.Ok)
        Tell(ToQString(result.Text), ToQString(result.Caption), result.Icon == MessageIcon::Error);
}

// During StopForSystem, no box may block the exit, so the message goes to stderr as one line, with
// newlines replaced by spaces.
void ProxyWindow::Tell(const QString &text, const QString &caption, bool errorIcon)
{
    if (!stopping_) {
        ShowMessage(text, caption, errorIcon);
        return;
    }
    std::fprintf(stderr, "%s: %s: %s\n", ProxyProgramTitle, caption.toLocal8Bit().constData(),
                 QString(text).replace(u'\n', u' ').toLocal8Bit().constData());
    std::fflush(stderr);
}

// Rejects the active modal dialog up to 16 times, innermost first, rereading the active one each
// time; the loop stops early when none is left. Then it closes the window, with stopping_ set so
// that closeEvent accepts even when saving fails.
void ProxyWindow::StopForSystem()
{
    stopping_ = true;
    // Innermost first; each one's own event loop ends when control is back.
    for (int open = 0; open < 16; ++open) {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            break;
        dialog->done(QDialog::Rejected);
    }
    close();
}

// A mirror saves only the window placement. A local service saves its settings first, and the &&
// skips the placement when that fails. A failed save cancels the close, unless the system is
// stopping.
void ProxyWindow::closeEvent(QCloseEvent *event)
{
    // Attached, the window leaves the service as it runs: it saves on its own.
    const bool saved =
        mirror_ ? SaveWindowPlacement() : acSaveSettingsExecute() && SaveWindowPlacement();
    if (!saved && !stopping_) {
        event->ignore();
        return;
    }
    // The program ends right after: requests still running are cut, and
    // every finished request's line is out.
    if (service_) {
        service_->Shutdown(std::chrono::milliseconds(0), std::chrono::seconds(5));
        ShowRunning(false);
    }
    event->accept();
    emit FormClosed();
}

// The same saves as a close, without shutting the proxy down.
bool ProxyWindow::SaveAll()
{
    if (mirror_)
        return SaveWindowPlacement();
    return acSaveSettingsExecute() && SaveWindowPlacement();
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

// failedValue names the setting that could not be written, for the error text. The options are
// saved only after the placement succeeded.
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
    if (mirror_) {
        // The service's options; its access log's place is its own.
        OptionsForm->SetOptions(mirror_->Options());
        return;
    }
    service_->LoadOptions();
    OptionsForm->SetDefaultAccessLogPath(ToQString(service_->DefaultAccessLogPath()));
    OptionsForm->SetOptions(service_->Options());
}

void ProxyWindow::ReopenAccessLog()
{
    if (service_)
        service_->ReopenAccessLog();
}

// A mirror has nothing to write here, because the service keeps its own options.
bool ProxyWindow::SaveOptions()
{
    if (mirror_ || service_->WriteOptions())
        return true;
    ShowSaveError("LocalPort");
    return false;
}

void ProxyWindow::ShowSaveError(const QString &what)
{
    Tell(SetDataErrorText(what), ProxyProgramTitle, true);
}

// On cancel, the form is put back to the options it showed, so nothing typed and dropped stays in
// it. A mirror passes the new options on without a local check; a local refusal is reported under
// "LocalPort".
void ProxyWindow::acOptionsExecute()
{
    const ProxyOptions shown = mirror_ ? mirror_->Options() : service_->Options();
    OptionsForm->SetOptions(shown);
    if (OptionsForm->exec() != QDialog::Accepted) {
        OptionsForm->SetOptions(shown);
        return;
    }
    if (mirror_)
        mirror_->SetOptions(OptionsForm->Options());
    else if (!service_->SetOptions(OptionsForm->Options()))
        ShowSaveError("LocalPort");
}

// When the local start fails, Stop is checked again, because triggering Start already checked it
// through the exclusive group.
void ProxyWindow::acProxyStartExecute()
{
    if (mirror_) {
        // The service's state comes back as it changes.
        mirror_->Start();
        return;
    }
    if (const std::optional<QString> error = service_->Start()) {
        acProxyStop->setChecked(true);
        ShowListenerError(*error);
        return;
    }
    ShowRunning(true);
}

void ProxyWindow::acProxyStopExecute()
{
    StopListener();
}

// Keeps the checked action, the state text and the listening text in step with one flag.
void ProxyWindow::ShowRunning(bool running)
{
    (running ? acProxyStart : acProxyStop)->setChecked(true);
    sbMainState->setText(running ? "Active" : "Stoped");
    ShowServing();
}

void ProxyWindow::StopListener()
{
    if (mirror_) {
        mirror_->Stop();
        return;
    }
    service_->Stop();
    ShowRunning(false);
}

void ProxyWindow::acHomePageExecute()
{
    OpenUrl(QUrl(MakerHomePage));
}

// The help page is looked up next to the executable and opened as a local file URL.
void ProxyWindow::acHowToUseExecute()
{
    OpenUrl(QUrl::fromLocalFile(
        FindHelpPage(zelto::ProxyHelpPage, QCoreApplication::applicationDirPath())));
}

void ProxyWindow::acAboutExecute()
{
    AboutForm->exec();
}

// A mailto: URL, so the system's mail program opens with the address filled in.
void ProxyWindow::acEMailExecute()
{
    OpenUrl(QUrl(QString("mailto:") + MakerMail));
}

} // namespace zelto::proxy
