/*
 * Shows the watched ports as rows of a list, the monitoring figures in the status bar, and sends
 * the menu and toolbar commands either to a MonitorService the window owns or, when built with a
 * MonitorMirror, to the mirror, which passes them on to a separate service. monitor_ is the
 * PortMonitor of whichever service_ is in use, and that service's row signals keep one top-level
 * item for each entry of Ports(), in the same order, so a row number is also an item index. On
 * first show the window restores its placement and, when not attached, starts a new project; once
 * the event loop turns, it offers a recovery copy or reopens the last project and restarts
 * monitoring. Closing saves the session and placement, while StopForSystem closes without
 * questions and keeps unsaved changes in a recovery copy. Every message box goes through the
 * replaceable message_ function.
 */
#include "monitor/gui/MonitorWindow.h"

#include "common/core/HelpPage.h"
#include "common/core/MakerInfo.h"
#include "common/core/Sockets.h"
#include "common/core/Text.h"
#include "common/gui/ProgramIcon.h"
#include "common/gui/ReportColumns.h"
#include "common/gui/ReportDelegate.h"
#include "monitor/core/PortMonitor.h"
#include "monitor/gui/ChartView.h"
#include "monitor/gui/IgnoreDialog.h"
#include "monitor/gui/LogViewer.h"
#include "monitor/gui/PortDialog.h"
#include "monitor/gui/RetentionDialog.h"
#include "monitor/gui/SourcesView.h"
#include "monitor/service/MonitorMirror.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>

namespace zelto::monitor {

// Without a mirror, the delegated constructor creates a MonitorService parented to the window.
MonitorWindow::MonitorWindow(QWidget *parent) : MonitorWindow(parent, nullptr) {}

// The mirror leaves the unique_ptr here and is reparented to the window in the constructor body,
// so Qt deletes it with the window.
MonitorWindow::MonitorWindow(std::unique_ptr<MonitorMirror> mirror, QWidget *parent)
    : MonitorWindow(parent, mirror.release())
{}

// monitor_'s initializer reads service_, and service_'s reads mirror_. When attached, service_ is
// the mirror's Copy() and no service of the window's own exists. openUrl_ is a replaceable opener
// that defaults to QDesktopServices::openUrl.
MonitorWindow::MonitorWindow(QWidget *parent, MonitorMirror *mirror)
    : QMainWindow(parent), mirror_(mirror),
      service_(mirror ? &mirror->Copy() : new MonitorService(this)), monitor_(&service_->Monitor()),
      openUrl_([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{
    if (mirror_)
        mirror_->setParent(this);
    setObjectName(QStringLiteral("ZeltoIDSMainForm"));
    setWindowTitle(QLatin1String(IDSMainCaption));
    setWindowIcon(ProgramIcon(QLatin1String(zelto::MonitorDesktopId)));
    resize(499, 261);

    // Actions must exist before the menus, the popup and every connect below that reads them.
    Actions = CreateIDSActions(*this);
    MainToolbar = BuildMenusAndToolbar(*this, Actions);

    PortsListView = new QTreeWidget(this);
    PortsListView->setObjectName(QStringLiteral("PortsListView"));
    PortsListView->setRootIsDecorated(false);
    PortsListView->setUniformRowHeights(true);
    PortsListView->setSelectionMode(QAbstractItemView::SingleSelection);
    PortsListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    PortsListView->setSortingEnabled(false);
    PortsListView->setMouseTracking(true);
    // The shared port columns come first; ShowRow fills them from RowTexts, and fills the trailing
    // "State" column on its own.
    QStringList captions;
    for (const char *caption : PortColumnCaptions())
        captions << QLatin1String(caption);
    captions << QStringLiteral("State");
    PortsListView->setHeaderLabels(captions);
    PortsListView->header()->setSectionsClickable(false);
    PortsListView->setItemDelegate(
        new ReportDelegate(PortsListView, ReportHotTrack | ReportGridLines));
    // Every column fits its texts; "State" takes the width left over (at
    // least what "Listening" needs), so that at the default size it is in
    // the window: a reason longer than that is cut short with "…", whole in
    // the cell's tooltip and in the message after Start.
    auto *columns = new ReportColumns(PortsListView, {0, 0, 0, 0, 0, 100}, ColumnState);
    columns->KeepFillInWindow();
    // The menu is opened by the customContextMenuRequested handler below.
    PortsListView->setContextMenuPolicy(Qt::CustomContextMenu);
    setCentralWidget(PortsListView);

    // File > recent projects and the choice to reopen the last one.
    session_ = LoadMonitorSession();
    // The recent-projects submenu is added only when the menu bar's first action carries a menu.
    // Otherwise mnRecentProjects and acReopenLast are not created here, and RebuildRecentMenu and
    // ShowLink allow for that.
    if (QMenu *file = menuBar()->actions().value(0) ? menuBar()->actions()[0]->menu() : nullptr) {
        mnRecentProjects = new QMenu(QStringLiteral("&Recent projects"), this);
        mnRecentProjects->setObjectName(QStringLiteral("mnRecentProjects"));
        acReopenLast = new QAction(QStringLiteral("Reopen last project at &start"), this);
        acReopenLast->setObjectName(QStringLiteral("acReopenLast"));
        acReopenLast->setStatusTip(QStringLiteral("Open the last project when the program starts"));
        acReopenLast->setCheckable(true);
        acReopenLast->setChecked(session_.ReopenLast);
        // A failed save is reported, but the choice stays in session_ for this run and is written
        // with the next session save that succeeds.
        connect(acReopenLast, &QAction::toggled, this, [this](bool on) {
            session_.ReopenLast = on;
            if (!SaveSession())
                Message(this, QMessageBox::Critical, QLatin1String(zelto::MonitorTitle),
                        SetDataErrorText(QStringLiteral("ReopenLastProject")), QMessageBox::Ok);
        });
        // The two entries go before the separator that precedes Exit. For example, with [New,
        // Open, Save, Save as, separator, Exit] they land after Save as; when no separator comes
        // just before Exit, they go directly before Exit.
        QAction *before = Actions.acExit;
        const auto fileActions = file->actions();
        const int exitAt = int(fileActions.indexOf(Actions.acExit));
        if (exitAt > 0 && fileActions[exitAt - 1]->isSeparator())
            before = fileActions[exitAt - 1];
        file->insertMenu(before, mnRecentProjects);
        file->insertAction(before, acReopenLast);
        // Fills the submenu from session_.Recent, loaded above.
        RebuildRecentMenu();
    }

    // The popup position comes in viewport coordinates and is mapped to the screen before showing.
    pabListenList = BuildPortListPopup(*this, Actions);
    connect(PortsListView, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        pabListenList->popup(PortsListView->viewport()->mapToGlobal(pos));
    });
    // The row under a resting mouse becomes the selected one.
    auto *hover = new QTimer(this);
    hover->setSingleShot(true);
    hover->setInterval(500);
    // Each item the mouse enters restarts the 500 ms wait, so only a pause of the mouse selects.
    connect(PortsListView, &QTreeWidget::itemEntered, hover, [hover] { hover->start(); });
    connect(hover, &QTimer::timeout, this, [this] {
        // The cursor is read again when the timer fires. If it has left the rows, itemAt gives
        // null and the selection stays as it was.
        const QPoint pos = PortsListView->viewport()->mapFromGlobal(QCursor::pos());
        if (QTreeWidgetItem *item = PortsListView->itemAt(pos))
            PortsListView->setCurrentItem(item);
    });

    // The layout is a 50-pixel panel, then the hint panel stretching over the rest, then at the
    // right the permanent counters for ports, attempts and ignored attempts, plus the service link
    // when attached.
    StatusBar1 = statusBar();
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusPanel0 = new QLabel(this);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setFixedWidth(50);
    StatusPanel1 = new QLabel(this);
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    StatusBar1->addWidget(StatusPanel0);
    StatusBar1->addWidget(StatusPanel1, 1);
    StatusPorts = new QLabel(this);
    StatusPorts->setObjectName(QStringLiteral("StatusPorts"));
    StatusPorts->setContentsMargins(0, 0, 16, 0); // apart from the count after it
    StatusAttempts = new QLabel(this);
    StatusAttempts->setObjectName(QStringLiteral("StatusAttempts"));
    StatusIgnored = new QLabel(this);
    StatusIgnored->setObjectName(QStringLiteral("StatusIgnored"));
    // The left margin sets the ignored count apart from the attempts count before it.
    StatusIgnored->setContentsMargins(16, 0, 0, 0);
    StatusIgnored->setToolTip(
        QStringLiteral("Attempts since Start from addresses on the ignore list (Port > Ignore "
                       "list): closed at once, neither logged nor reported"));
    StatusBar1->addPermanentWidget(StatusPorts);
    StatusBar1->addPermanentWidget(StatusAttempts);
    StatusBar1->addPermanentWidget(StatusIgnored);

    // The list and the Save command follow the project as the service keeps
    // it.
    connect(service_, &MonitorService::AttemptRecorded, this, [this](std::size_t row) {
        // Only the row whose counts changed, and the status figures, are redrawn.
        ShowRow(row);
        ShowMonitoringStatus();
    });
    connect(service_, &MonitorService::ModifiedChanged, this, [this](bool modified) {
        // When attached, Save stays off while the service cannot be reached, even if the copy is
        // modified.
        Actions.acSaveProject->setEnabled(modified && (!mirror_ || CommandsReachService()));
    });
    // This is the starting state; when attached, ShowLink below also makes it depend on a
    // reachable service.
    Actions.acSaveProject->setEnabled(service_->Modified());
    connect(service_, &MonitorService::RowsCleared, this, [this] {
        PortsListView->clear();
        // The rows go once this returns.
        QTimer::singleShot(0, this, [this] { ShowMonitoringStatus(); });
    });
    // RowsAppended passes the index of the first new port; ShowNewRows adds one item for each port
    // from there on.
    connect(service_, &MonitorService::RowsAppended, this, &MonitorWindow::ShowNewRows);
    connect(service_, &MonitorService::RowChanged, this, &MonitorWindow::ShowRow);
    connect(service_, &MonitorService::RowRemoved, this, [this](std::size_t row) {
        // takeTopLevelItem unlinks the item and delete frees it, which keeps the items aligned
        // with Ports(). An index past the end gives null, and deleting null does nothing.
        delete PortsListView->takeTopLevelItem(int(row));
        // The selection may have gone with the row, so Edit, Delete and Port Log are worked out
        // again.
        acAddPortUpdate();
        ShowMonitoringStatus();
    });
    // Starting or stopping changes the state text of every row, so all rows are redrawn.
    connect(monitor_, &PortMonitor::MonitoringChanged, this, [this] {
        ShowAllRows();
        ShowMonitoringStatus();
    });
    connect(monitor_, &PortMonitor::AttemptIgnored, this, &MonitorWindow::ShowMonitoringStatus);

    // Called with the path of a project opened or saved. The path goes into the recent list, the
    // menu is rebuilt and the session saved; a failed save is not reported here.
    project_ = std::make_unique<ProjectCommands>(*this, *service_, [this](const std::string &path) {
        AddRecentProject(session_.Recent, path);
        RebuildRecentMenu();
        SaveSession();
    });
    // SetMessageBox later hands a new function to project_ and ignoreForm_ again, so both keep
    // using the window's current one.
    project_->SetMessageBox(message_);
    ignoreForm_ = new IgnoreDialog(this);
    ignoreForm_->SetMessageBox(message_);
    sourcesForm_ = new SourcesView(this);
    chartForm_ = new ChartView(this);
    retentionForm_ = new RetentionDialog(this);

    const MonitorActions &a = Actions;
    connect(a.acNewProject, &QAction::triggered, this, &MonitorWindow::acNewProjectExecute);
    connect(a.acOpenProject, &QAction::triggered, this, &MonitorWindow::acOpenProjectExecute);
    connect(a.acSaveProject, &QAction::triggered, this, &MonitorWindow::acSaveProjectExecute);
    connect(a.acSaveProjectAs, &QAction::triggered, this, &MonitorWindow::acSaveProjectAsExecute);
    connect(a.acStartMonitoring, &QAction::triggered, this,
            &MonitorWindow::acStartMonitoringExecute);
    connect(a.acStopMonitor, &QAction::triggered, this, &MonitorWindow::acStopMonitorExecute);
    connect(a.acAddPort, &QAction::triggered, this, &MonitorWindow::acAddPortExecute);
    connect(a.acEditPort, &QAction::triggered, this, &MonitorWindow::acEditPortExecute);
    connect(a.acDelPort, &QAction::triggered, this, &MonitorWindow::acDelPortExecute);
    connect(a.acExit, &QAction::triggered, this, &MonitorWindow::acExitExecute);
    connect(a.acHowToUse, &QAction::triggered, this, &MonitorWindow::acHowToUseExecute);
    connect(a.acHomePage, &QAction::triggered, this, &MonitorWindow::acHomePageExecute);
    connect(a.acMailToUs, &QAction::triggered, this, &MonitorWindow::acMailToUsExecute);
    connect(a.acAbout, &QAction::triggered, this, &MonitorWindow::acAboutExecute);
    connect(a.acViewPortLog, &QAction::triggered, this, &MonitorWindow::acViewPortLogExecute);
    connect(a.acViewFullLog, &QAction::triggered, this, &MonitorWindow::acViewFullLogExecute);
    connect(a.acViewSources, &QAction::triggered, this, &MonitorWindow::acViewSourcesExecute);
    connect(a.acViewChart, &QAction::triggered, this, &MonitorWindow::acViewChartExecute);
    connect(PortsListView, &QTreeWidget::itemSelectionChanged, this,
            &MonitorWindow::acAddPortUpdate);
    // The saved choices are applied before their handlers connect. setChecked emits toggled, not
    // triggered, so loading does not write them back.
    a.acSystemLog->setChecked(LoadAlertOption(SystemLogOption));
    // Attached, the service writes the system log lines, not the window.
    if (!mirror_)
        service_->SetSystemLogEnabled(a.acSystemLog->isChecked());
    connect(a.acSystemLog, &QAction::triggered, this, &MonitorWindow::acSystemLogExecute);
    a.acDesktopNotices->setChecked(LoadAlertOption(DesktopNoticesOption));
    // Desktop notices go to monitor_'s alerts whether attached or not, unlike the system log.
    monitor_->Alerts().Notices().SetEnabled(a.acDesktopNotices->isChecked());
    connect(a.acDesktopNotices, &QAction::triggered, this, &MonitorWindow::acDesktopNoticesExecute);
    connect(a.acIgnoreList, &QAction::triggered, this, &MonitorWindow::acIgnoreListExecute);
    connect(a.acLogRetention, &QAction::triggered, this, &MonitorWindow::acLogRetentionExecute);

    if (mirror_) {
        StatusService = new QLabel(this);
        StatusService->setObjectName(QStringLiteral("StatusService"));
        StatusBar1->addPermanentWidget(StatusService);
        connect(mirror_, &MonitorMirror::LinkChanged, this, &MonitorWindow::ShowLink);
        // On each state report the rows and figures are redrawn, and Start or Stop is checked to
        // match the service.
        connect(mirror_, &MonitorMirror::StateChanged, this, [this] {
            ShowAllRows();
            ShowMonitoringStatus();
            (mirror_->Monitoring() ? Actions.acStartMonitoring : Actions.acStopMonitor)
                ->setChecked(true);
        });
        connect(mirror_, &MonitorMirror::CommandFailed, this, [this](const QString &text) {
            Message(this, QMessageBox::Warning, QLatin1String(zelto::MonitorTitle), text,
                    QMessageBox::Ok);
        });
        // The copy may hold the service's rows already.
        ShowNewRows(0);
        (mirror_->Monitoring() ? Actions.acStartMonitoring : Actions.acStopMonitor)
            ->setChecked(true);
        // Sets the label and the enabled commands to match the link at once.
        ShowLink();
    }

    // The final pass covers the local case, where ShowLink did not run.
    acAddPortUpdate();
    ShowMonitoringStatus();
}

MonitorWindow::~MonitorWindow() = default;

// True only with a mirror whose link is Attached, and false without a mirror. Callers therefore
// write `!mirror_ || CommandsReachService()` when a window with its own service must count as
// reachable.
bool MonitorWindow::CommandsReachService() const
{
    return mirror_ != nullptr && mirror_->State() == MonitorMirror::Link::Attached;
}

// Runs only when attached, from the constructor and on LinkChanged, since it uses mirror_ and
// StatusService, which are set only then. When the link is down, the label turns red, the link
// text becomes its tooltip, and the same text is shown as a hint.
void MonitorWindow::ShowLink()
{
    const bool attached = CommandsReachService();
    const QString text =
        attached ? QStringLiteral("Port monitor service on this machine") : mirror_->LinkText();
    StatusService->setText(attached ? QStringLiteral("Service")
                                    : QStringLiteral("Service not reachable"));
    StatusService->setToolTip(text);
    StatusService->setStyleSheet(attached ? QString() : QStringLiteral("color: #b00020"));
    setWindowTitle(QStringLiteral("%1 - Port monitor service on this machine")
                       .arg(QLatin1String(IDSMainCaption)));
    if (!attached)
        DisplayHint(text);
    // Nothing is offered that could not be carried out; what the window
    // shows stays, as the service last had it.
    for (QAction *action : {Actions.acStartMonitoring, Actions.acStopMonitor, Actions.acAddPort,
                            Actions.acIgnoreList, Actions.acLogRetention})
        action->setEnabled(attached);
    Actions.acSaveProject->setEnabled(attached && service_->Modified());
    // These act on a project of the window's own, and there is none while
    // it shows the service's.
    const QString own = QStringLiteral(
        "Not while attached to the port monitor service: the service keeps its own project");
    // These stay off whatever the link state, and the reason is shown in the tooltip and the
    // status tip. acReopenLast is skipped when the File menu was not found.
    for (QAction *action :
         {Actions.acNewProject, Actions.acOpenProject, Actions.acSaveProjectAs, acReopenLast}) {
        if (action == nullptr)
            continue;
        action->setEnabled(false);
        action->setToolTip(own);
        action->setStatusTip(own);
    }
    if (mnRecentProjects)
        mnRecentProjects->setEnabled(false);
    // The system log is the service's business.
    Actions.acSystemLog->setEnabled(false);
    Actions.acSystemLog->setStatusTip(
        QStringLiteral("The port monitor service writes the system log lines"));
    // Edit and Delete depend on the link too, so they are worked out again.
    acAddPortUpdate();
}

bool MonitorWindow::event(QEvent *event)
{
    // Status tips from hovered actions are shown in StatusPanel1 instead of the status bar's
    // temporary message, which would hide the normal panels while shown. Returning true stops the
    // default handling.
    if (event->type() == QEvent::StatusTip) {
        DisplayHint(static_cast<QStatusTipEvent *>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

// A non-empty hint sets hinting_, which makes ShowMonitoringStatus hide the counters so the hint
// has room; an empty hint brings them back.
void MonitorWindow::DisplayHint(const QString &hint)
{
    StatusPanel1->setText(hint);
    hinting_ = !hint.isEmpty();
    ShowMonitoringStatus();
}

void MonitorWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // shown_ makes FormShow run on the first show only, not when the window is shown again after
    // being hidden.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void MonitorWindow::FormShow()
{
    // Placement is restored in both modes, before the attached case returns.
    LoadWindowPlacement(this, QLatin1String(zelto::MonitorTitle), MonitorPlacementDefaults);
    // Attached, the project is the service's: nothing of the window's own
    // is opened or restored.
    if (mirror_)
        return;
    // The modified flag is cleared before New makes the empty project that RestoreSession may
    // replace.
    service_->SetModified(false);
    acNewProjectExecute();
    // Once the window is up, so that its questions and messages have it
    // behind them.
    QTimer::singleShot(0, this, [this] { RestoreSession(); });
}

void MonitorWindow::RestoreSession()
{
    // Taking the recovery copy replaces reopening the last project. Declining it, or having none,
    // falls through to ReopenLastProject.
    if (!OfferRecoveryCopy())
        ReopenLastProject();
    // Monitoring comes back as it was when the program closed.
    if (session_.Monitoring && !monitor_->Ports().empty()) {
        Actions.acStartMonitoring->setChecked(true);
        acStartMonitoringExecute();
    }
}

bool MonitorWindow::OfferRecoveryCopy()
{
    // Returns false with no question when there is no copy on disk.
    const std::string copy = RecoveryCopyPath();
    if (!QFile::exists(QFile::decodeName(QByteArray::fromStdString(copy))))
        return false;
    const std::string origin = RecoveryCopyOrigin();
    // An empty origin means the changes belonged to a project that was never saved under a name.
    const QString of = origin.empty() ? QStringLiteral("a project not saved yet")
                                      : QFile::decodeName(QByteArray::fromStdString(origin));
    const auto answer =
        Message(this, QMessageBox::Question, QLatin1String(zelto::MonitorTitle),
                QStringLiteral("The program was stopped with unsaved changes to %1. Open the "
                               "copy it kept of them?")
                    .arg(of),
                QMessageBox::Yes | QMessageBox::No);
    // The origin is passed along with the copy, so the opened project is tied to the file the
    // changes were made to.
    if (answer == QMessageBox::Yes)
        project_->OpenRecovered(copy, origin);
    // The copy is removed whatever the answer, so the question comes at most once for a copy.
    DropRecoveryCopy();
    return answer == QMessageBox::Yes;
}

void MonitorWindow::ReopenLastProject()
{
    // Does nothing, and says nothing, when the option is off, no project was recorded, or its file
    // is gone.
    if (!session_.ReopenLast || session_.LastProject.empty() ||
        !QFile::exists(QFile::decodeName(QByteArray::fromStdString(session_.LastProject))))
        return;
    project_->OpenFile(session_.LastProject);
}

void MonitorWindow::RebuildRecentMenu()
{
    if (mnRecentProjects == nullptr)
        return;
    // QMenu::clear deletes the old actions that belong to the menu, together with their
    // connections.
    mnRecentProjects->clear();
    for (std::size_t i = 0; i < session_.Recent.size(); ++i) {
        const std::string path = session_.Recent[i];
        // Captions are numbered from 1 with an accelerator, and every '&' in the path is doubled
        // so it shows literally. For example, C:/R&D/a becomes "&1 C:/R&&D/a" and is shown as "1
        // C:/R&D/a".
        QAction *action = mnRecentProjects->addAction(
            QStringLiteral("&%1 ").arg(i + 1) +
            QFile::decodeName(QByteArray::fromStdString(path)).replace(u'&', QStringLiteral("&&")));
        action->setStatusTip(QStringLiteral("Open this project again"));
        // Each action captures its own copy of the path, not the index, so a later change to
        // session_.Recent does not change it.
        connect(action, &QAction::triggered, this, [this, path] { project_->OpenFile(path); });
    }
    mnRecentProjects->setEnabled(!session_.Recent.empty());
}

bool MonitorWindow::SaveSession()
{
    return SaveMonitorSession(session_);
}

// Closes without any question and returns whether unsaved changes were kept. The result is true
// when nothing was modified, or when attached, where the service holds the project.
bool MonitorWindow::StopForSystem()
{
    bool kept = true;
    // Attached, the service keeps the project and saves it.
    if (mirror_) {
        stopping_ = true;
        close();
        return kept;
    }
    // The copy's folder is created first. The origin is recorded only if writing the copy
    // succeeded, because && skips it otherwise. An unnamed project gives an empty origin, which
    // OfferRecoveryCopy reports as not saved yet.
    if (IsModified()) {
        const QString copy = QFile::decodeName(QByteArray::fromStdString(RecoveryCopyPath()));
        QDir().mkpath(QFileInfo(copy).path());
        kept = service_->WriteCopy(RecoveryCopyPath()).Ok &&
               SetRecoveryCopyOrigin(service_->FileName());
    }
    // stopping_ must be set before close() so that closeEvent takes the path without questions.
    stopping_ = true;
    close();
    return kept;
}

bool MonitorWindow::FormCloseQuery()
{
    return project_->CloseQuery();
}

// There are three paths: attached (placement only), stopping (keep everything, ask nothing), and
// the user's close, which may be cancelled.
void MonitorWindow::closeEvent(QCloseEvent *event)
{
    if (mirror_) {
        // The service keeps its project and goes on monitoring: there is
        // nothing to ask, and the window's own session stays as it was.
        SaveWindowPlacement(this, QLatin1String(zelto::MonitorTitle), nullptr);
        event->accept();
        return;
    }
    if (stopping_) {
        // Nobody is there to answer a question: keep what can be kept.
        session_.LastProject = service_->FileName();
        session_.Monitoring = monitor_->IsMonitoring();
        SaveSession();
        SaveWindowPlacement(this, QLatin1String(zelto::MonitorTitle), nullptr);
        // Before accepting, the service gets SystemLogEndWait to send alerts that are still
        // queued.
        SendWaitingAlerts();
        event->accept();
        return;
    }
    // project_ asks about unsaved changes, and the user can cancel the close there.
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    // A placement that cannot be saved keeps the window open; closing it
    // again tries again.
    QString failedValue;
    if (!SaveWindowPlacement(this, QLatin1String(zelto::MonitorTitle), &failedValue)) {
        Message(this, QMessageBox::Critical, QLatin1String(zelto::MonitorTitle),
                SetDataErrorText(failedValue), QMessageBox::Ok);
        event->ignore();
        return;
    }
    // The session is written after the placement; a failure is reported but the window still
    // closes.
    session_.LastProject = service_->FileName();
    session_.Monitoring = monitor_->IsMonitoring();
    if (!SaveSession())
        Message(this, QMessageBox::Critical, QLatin1String(zelto::MonitorTitle),
                SetDataErrorText(QStringLiteral("LastProject")), QMessageBox::Ok);
    SendWaitingAlerts();
    event->accept();
}

void MonitorWindow::SendWaitingAlerts()
{
    service_->SendWaitingAlerts(SystemLogEndWait);
}

QMessageBox::StandardButton MonitorWindow::Message(QWidget *owner, QMessageBox::Icon icon,
                                                   const QString &title, const QString &text,
                                                   QMessageBox::StandardButtons buttons)
{
    // With no function set, nothing is shown and NoButton is returned. Questions that need Ok or
    // Yes, such as delete and recovery, then count as declined.
    return message_ ? message_(owner, icon, title, text, buttons) : QMessageBox::NoButton;
}

void MonitorWindow::SetMessageBox(MessageFn fn)
{
    message_ = std::move(fn);
    // project_ and ignoreForm_ exist from the constructor on, so this may be called at any time
    // after it.
    project_->SetMessageBox(message_);
    ignoreForm_->SetMessageBox(message_);
}

// first is expected to equal the current item count. For example, with 3 items and 5 ports, first
// is 3 and items 3 and 4 are added, and ShowRow then finds each by index.
void MonitorWindow::ShowNewRows(std::size_t first)
{
    // One redraw for all the rows read.
    PortsListView->setUpdatesEnabled(false);
    for (std::size_t i = first; i < monitor_->Ports().size(); ++i) {
        PortsListView->addTopLevelItem(new QTreeWidgetItem);
        ShowRow(i);
    }
    PortsListView->setUpdatesEnabled(true);
    ShowMonitoringStatus();
}

void MonitorWindow::ShowRow(std::size_t index)
{
    // An index with no item yet is skipped; ShowNewRows adds the item before calling here.
    QTreeWidgetItem *item = PortsListView->topLevelItem(int(index));
    if (item == nullptr)
        return;
    const PortWatch &watch = monitor_->Ports()[index];
    const auto texts = RowTexts(watch);
    // The count columns are always rewritten, even when the state is unchanged.
    for (int column = 0; column < PortColumnCount; ++column)
        item->setText(column, ToQString(texts[std::size_t(column)]));
    // When attached, the state text comes from the service's report, not the local copy's sockets.
    const std::string stateText = mirror_ ? mirror_->StateText(index) : ListenStateText(watch);
    const QString state = ToQString(stateText);
    // If the state text is unchanged, the tooltip and icon are left alone, which saves work when
    // only the counts changed.
    if (item->text(ColumnState) == state)
        return;
    item->setText(ColumnState, state);
    item->setToolTip(ColumnState, state);
    QIcon icon;
    // ListeningText gets the apply icon, any other non-empty text the warning icon, and an empty
    // text none.
    if (stateText == ListeningText)
        icon = style()->standardIcon(QStyle::SP_DialogApplyButton);
    else if (!stateText.empty())
        icon = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    item->setIcon(ColumnState, icon);
}

void MonitorWindow::ShowAllRows()
{
    for (std::size_t i = 0; i < monitor_->Ports().size(); ++i)
        ShowRow(i);
}

void MonitorWindow::ShowMonitoringStatus()
{
    const PortMonitor &monitor = *monitor_;
    // Attached, the figures are the service's.
    const bool monitoring = mirror_ ? mirror_->Monitoring() : monitor.IsMonitoring();
    const std::size_t listening = mirror_ ? mirror_->ListeningCount() : monitor.ListeningCount();
    const uint64_t attempts =
        mirror_ ? mirror_->AttemptsSinceStart() : monitor.AttemptsSinceStart();
    const uint64_t ignored = mirror_ ? mirror_->IgnoredSinceStart() : monitor.IgnoredSinceStart();
    StatusPorts->setVisible(!hinting_);
    // When not monitoring, only "Not monitoring" is shown, unless a hint is being shown.
    if (!monitoring) {
        StatusPorts->setText(QStringLiteral("Not monitoring"));
        StatusAttempts->clear();
        StatusAttempts->hide();
        StatusIgnored->hide();
        return;
    }
    const std::size_t rows = monitor.Ports().size();
    // For example, with 2 of 3 ports listening and 1 attempt, this shows "Monitoring 2 of 3 ports"
    // and "1 attempt since start".
    StatusPorts->setText(QStringLiteral("Monitoring %1 of %2 %3")
                             .arg(listening)
                             .arg(rows)
                             .arg(rows == 1 ? QStringLiteral("port") : QStringLiteral("ports")));
    StatusAttempts->setText(
        QStringLiteral("%1 %2 since start")
            .arg(attempts)
            .arg(attempts == 1 ? QStringLiteral("attempt") : QStringLiteral("attempts")));
    StatusAttempts->setVisible(!hinting_);
    StatusIgnored->setText(QStringLiteral("Ignore list: %1 ignored").arg(ignored));
    // The ignored count appears only when there is an ignore list or something has been ignored
    // since Start.
    StatusIgnored->setVisible(!hinting_ && (!monitor.Ignored().empty() || ignored > 0));
}

std::optional<std::size_t> MonitorWindow::SelectedRow() const
{
    // Single selection means at most one item, and the first one is used.
    const auto selected = PortsListView->selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    const int index = PortsListView->indexOfTopLevelItem(selected.first());
    // An item with no port at its index gives no row, so callers never index Ports() past its end.
    if (index < 0 || std::size_t(index) >= monitor_->Ports().size())
        return std::nullopt;
    return std::size_t(index);
}

// Compares addresses, so a record is found at its current position after removals made while a
// dialog was open. If it was removed, the result is nullopt and the caller drops the command.
std::optional<std::size_t> MonitorWindow::IndexOf(const PortWatch *watch) const
{
    for (std::size_t i = 0; i < monitor_->Ports().size(); ++i)
        if (&monitor_->Ports()[i] == watch)
            return i;
    return std::nullopt;
}

void MonitorWindow::acStartMonitoringExecute()
{
    // When attached, nothing is checked here; StateChanged checks Start or Stop when the service
    // answers, and a failure is shown with no owner.
    if (mirror_) {
        // The service's answer comes a moment later; the buttons follow its
        // state.
        mirror_->Start([this](const QString &failure) {
            if (!failure.isEmpty())
                Message(nullptr, QMessageBox::NoIcon, QStringLiteral("Error"), failure,
                        QMessageBox::Ok);
        });
        return;
    }
    const StartOutcome outcome = service_->Start();
    // Start stays pressed only while something listens or there is nothing
    // to listen on yet.
    if (!monitor_->IsMonitoring())
        Actions.acStopMonitor->setChecked(true);
    // Any result other than Started is shown using StartFailureText, even if some ports did start
    // listening.
    if (outcome.Result != StartResult::Started)
        Message(nullptr, QMessageBox::NoIcon, QStringLiteral("Error"),
                ToQString(StartFailureText(outcome)), QMessageBox::Ok);
}

void MonitorWindow::acStopMonitorExecute()
{
    if (mirror_) {
        mirror_->Stop();
        return;
    }
    service_->Stop();
}

// Empty selection on show, so the address list starts unselected.
void MonitorWindow::acAddPortExecute()
{
    if (editPortForm_ == nullptr)
        return;
    editPortForm_->SelectOnShow({});
    if (editPortForm_->exec() != QDialog::Accepted)
        return;
    const auto port = editPortForm_->Port();
    // Port() gives no value when the dialog's text is not a usable port, and then nothing is
    // added. The row appears when the service reports RowsAppended.
    if (!port)
        return;
    if (mirror_)
        mirror_->AddRow(*port, editPortForm_->AddressText());
    else
        service_->AddRow(*port, editPortForm_->AddressText());
}

void MonitorWindow::acEditPortExecute()
{
    const auto row = SelectedRow();
    if (editPortForm_ == nullptr || !row)
        return;
    // Socket events may run while the dialog is open; the record is found
    // again afterwards rather than held by its position.
    const PortWatch *watch = &monitor_->Ports()[*row];
    // A port read from a file may lie outside 1..65535; such a row does not
    // listen, and the dialog shows the number as it is, for the user to fix.
    editPortForm_->edPort->setText(QString::number(watch->LocalPort));
    editPortForm_->SelectOnShow(watch->LocalAddress);
    if (editPortForm_->exec() != QDialog::Accepted)
        return;
    // The record is looked up again after the dialog closes; if it was removed meanwhile, or the
    // port is unusable, nothing is changed.
    const auto index = IndexOf(watch);
    const auto port = editPortForm_->Port();
    if (!index || !port)
        return;
    if (mirror_)
        mirror_->EditRow(*index, *port, editPortForm_->AddressText());
    else
        service_->EditRow(*index, *port, editPortForm_->AddressText());
}

void MonitorWindow::acDelPortExecute()
{
    const auto row = SelectedRow();
    if (!row)
        return;
    const PortWatch *watch = &monitor_->Ports()[*row];
    // The question names the local address of the selected row; only Ok goes on.
    const QString text = QStringLiteral("Do you really want to delete the selected port ") +
                         ToQString(watch->LocalAddress) + QStringLiteral("?");
    if (Message(this, QMessageBox::Question, QStringLiteral("Attention!!!"), text,
                QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    // Looked up again after the question, for the same reason as in acEditPortExecute.
    const auto index = IndexOf(watch);
    if (!index)
        return;
    if (mirror_)
        mirror_->RemoveRow(*index);
    else
        service_->RemoveRow(*index);
}

void MonitorWindow::acAddPortUpdate()
{
    const bool selected = SelectedRow().has_value();
    const bool reach = !mirror_ || CommandsReachService();
    Actions.acEditPort->setEnabled(selected && reach);
    Actions.acDelPort->setEnabled(selected && reach);
    // Port Log reads only the local rows, so it needs a selection but not the link.
    Actions.acViewPortLog->setEnabled(selected);
}

void MonitorWindow::acNewProjectExecute()
{
    project_->New();
}

void MonitorWindow::acOpenProjectExecute()
{
    project_->Open();
}

void MonitorWindow::acSaveProjectExecute()
{
    // When attached, the service saves and answers later; an empty failure text means it
    // succeeded.
    if (mirror_) {
        // The service writes its own file.
        mirror_->Save([this](const QString &failure) {
            if (!failure.isEmpty())
                Message(this, QMessageBox::Critical, QLatin1String(zelto::MonitorTitle), failure,
                        QMessageBox::Ok);
        });
        return;
    }
    project_->Save();
}

void MonitorWindow::acSaveProjectAsExecute()
{
    project_->SaveAs();
}

void MonitorWindow::acViewPortLogExecute()
{
    const auto row = SelectedRow();
    // Needs both the log form and a selected row, and otherwise does nothing.
    if (viewLogForm_ != nullptr && row)
        viewLogForm_->acViewPortLogExecute(monitor_->Ports()[*row]);
}

void MonitorWindow::acSystemLogExecute()
{
    const bool enabled = Actions.acSystemLog->isChecked();
    // When attached, the choice is only saved, because the service writes the system log.
    if (!mirror_)
        service_->SetSystemLogEnabled(enabled);
    KeepAlertChoice(SystemLogOption, enabled);
}

void MonitorWindow::acDesktopNoticesExecute()
{
    const bool enabled = Actions.acDesktopNotices->isChecked();
    monitor_->Alerts().Notices().SetEnabled(enabled);
    KeepAlertChoice(DesktopNoticesOption, enabled);
}

void MonitorWindow::KeepAlertChoice(const char *option, bool enabled)
{
    // The choice holds for this run either way; only keeping it can fail.
    if (!SaveAlertOption(option, enabled))
        Message(this, QMessageBox::Critical, QLatin1String(zelto::MonitorTitle),
                SetDataErrorText(QLatin1String(option)), QMessageBox::Ok);
}

void MonitorWindow::acIgnoreListExecute()
{
    // The dialog starts from the project's current list, and a cancel leaves that list as it was.
    ignoreForm_->SetList(monitor_->Ignored());
    if (ignoreForm_->exec() != QDialog::Accepted)
        return;
    // The list is part of the project: a change is one to save.
    if (mirror_)
        mirror_->SetIgnored(ignoreForm_->List());
    else
        service_->SetIgnored(ignoreForm_->List());
    // The ignored counter's visibility depends on whether the list is empty, so it is worked out
    // again.
    ShowMonitoringStatus();
}

void MonitorWindow::acLogRetentionExecute()
{
    // The dialog starts from the project's current retention, and a cancel changes nothing.
    retentionForm_->SetRetention(monitor_->Retention());
    if (retentionForm_->exec() != QDialog::Accepted)
        return;
    // Part of the project, like the ignore list.
    if (mirror_)
        mirror_->SetRetention(retentionForm_->Retention());
    else
        service_->SetRetention(retentionForm_->Retention());
}

void MonitorWindow::acViewFullLogExecute()
{
    // Both viewers read the local copy of Ports(), so they work whatever the link state.
    if (viewLogForm_ != nullptr)
        viewLogForm_->acViewFullLogExecute(monitor_->Ports());
}

void MonitorWindow::acViewSourcesExecute()
{
    sourcesForm_->acViewSourcesExecute(monitor_->Ports());
}

void MonitorWindow::acViewChartExecute()
{
    // The chart also gets the selected row, or nullopt when none is selected.
    chartForm_->acViewChartExecute(monitor_->Ports(), SelectedRow());
}

void MonitorWindow::acExitExecute()
{
    // Goes through closeEvent, with the same questions as closing the window.
    close();
}

void MonitorWindow::acAboutExecute()
{
    if (aboutForm_ != nullptr)
        aboutForm_->exec();
}

void MonitorWindow::acHowToUseExecute()
{
    // The help page is looked up relative to the program's folder and opened as a local file;
    // whether it opened is not checked.
    openUrl_(QUrl::fromLocalFile(
        FindHelpPage(zelto::MonitorHelpPage, QCoreApplication::applicationDirPath())));
}

void MonitorWindow::acHomePageExecute()
{
    openUrl_(QUrl(QLatin1String(zelto::MakerHomePage)));
}

void MonitorWindow::acMailToUsExecute()
{
    // Opens the mail client on the maker's address through the same replaceable opener.
    openUrl_(QUrl(QStringLiteral("mailto:") + QLatin1String(zelto::MakerMail)));
}

} // namespace zelto::monitor
