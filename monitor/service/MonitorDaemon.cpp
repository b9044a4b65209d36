/*
 * Runs the monitor as a service process. Begin holds the state folder, reads or creates the
 * project file, hooks autosave, opens the control socket and starts listening; any step can return
 * a reason that ends the start. End stops, saves, sends waiting alerts and leaves the event loop
 * with the save's outcome, after it has dropped the control server so no window can change the
 * project. Each progress line goes out through Tell, and the destructor frees the control server,
 * host and service in that order.
 */
#include "monitor/service/MonitorDaemon.h"

#include "common/control/ControlServer.h"
#include "common/control/ServiceControl.h"
#include "common/core/ServiceLines.h"
#include "common/core/StateFolder.h"
#include "common/core/Text.h"

#include <QRemoteObjectHost>

#include <QCoreApplication>
#include <QFile>

namespace zelto::monitor {

void MonitorDaemon::Setup::FillFromEnvironment()
{
    // A state folder given explicitly is kept; only an empty one is taken from the first folder in
    // STATE_DIRECTORY.
    if (StateFolder.isEmpty())
        StateFolder = FirstFolderOf(qgetenv("STATE_DIRECTORY"));
    FillControlPath(ControlledService::Monitor, ControlPath, ControlPathGiven);
}

MonitorDaemon::MonitorDaemon(Setup setup, QObject *parent)
    : QObject(parent), setup_(std::move(setup))
{}

MonitorDaemon::~MonitorDaemon()
{
    // Windows go first: nobody attached may command the service any more.
    control_.reset();
    // service_ is made in Begin without a parent, so it is deleted here; the host goes first
    // because Publish may have put objects taken from the service on it.
    delete host_;
    delete service_;
}

void MonitorDaemon::Tell(const QString &line) const
{
    TellServiceLine(line);
}

std::optional<QString> MonitorDaemon::Begin()
{
    QString warning;
    // A reason from HoldStateFolder ends the start before anything is read; a warning alone is
    // told and the start goes on.
    if (const std::optional<QString> reason =
            HoldStateFolder(setup_.StateFolder, QStringLiteral("zelto-idsd"), lock_, &warning))
        return reason;
    if (!warning.isEmpty())
        Tell(warning);

    service_ = new MonitorService;
    PortMonitor &monitor = service_->Monitor();
    // The log socket comes from setup_, which defaults to DefaultSystemLogSocket.
    monitor.Alerts().Log().SetSocketPath(FromQString(setup_.SystemLogSocket));
    // Notices belong to a desktop; a service has none.
    monitor.Alerts().Notices().SetEnabled(false);

    const QString path =
        setup_.StateFolder + QLatin1Char('/') + QLatin1String(ServiceProjectFileName);
    const std::string file = QFile::encodeName(path).toStdString();
    // An existing project is read. A missing one is made by saving the empty service under that
    // name, so a failed save ends the start before anything listens.
    if (QFile::exists(path)) {
        const FileResult read = service_->Open(file);
        // A file that is there but could not be read keeps the service from
        // running: the first save would replace what it holds.
        if (!read.Ok && !read.Notice && !read.Partial)
            return QStringLiteral("%1: %2").arg(path, OneLine(ToQString(read.Text)));
        // A partial read or one with a notice still runs, but its text is told.
        if (!read.Ok || read.Notice)
            Tell(path + QStringLiteral(": ") + OneLine(ToQString(read.Text)));
    } else {
        service_->SetFileName(file);
        const FileResult made = service_->Save();
        if (!made.Ok)
            return QStringLiteral("%1: %2").arg(path, OneLine(ToQString(made.Text)));
        Tell(QStringLiteral("Made the empty project ") + path);
    }
    Tell(QStringLiteral("%1 rows, %2 ignore list entries in %3")
             .arg(monitor.Ports().size())
             .arg(monitor.Ignored().Texts().size())
             .arg(path));

    // An autosave that fails does not stop the service; its text is only told.
    connect(service_, &MonitorService::AutoSaveFailed, this, [this](const FileResult &result) {
        Tell(QStringLiteral("Autosave failed: ") + ToQString(result.Text));
    });
    service_->SetAutoSave(setup_.AutoSave);

    // Control opens before monitoring, so a control socket that was asked for and cannot be made
    // ends the start before any port listens.
    if (const std::optional<QString> reason = OpenControl())
        return reason;
    return StartMonitoring();
}

std::optional<QString> MonitorDaemon::StartMonitoring()
{
    const StartOutcome outcome = service_->Start();
    // Only a set-up error ends the start; rows that fail on their own are named and the rest keep
    // monitoring.
    if (outcome.Result == StartResult::SetUpError)
        return OneLine(ToQString(StartFailureText(outcome)));
    // One line a row that does not listen, in the words its State column
    // has in the window.
    for (const FailedRow &failed : outcome.Failed)
        Tell(QStringLiteral("Row %1, %2: %3")
                 .arg(failed.Row + 1)
                 .arg(ToQString(failed.Address), ToQString(failed.Reason)));
    const PortMonitor &monitor = service_->Monitor();
    const std::size_t rows = monitor.Ports().size();
    // An empty project may run with nothing listening, but rows that all fail may not: 3 rows with
    // 0 listening give "none of the 3 rows can listen".
    if (rows > 0 && monitor.ListeningCount() == 0)
        return QStringLiteral("none of the %1 rows can listen").arg(rows);
    // With 2 of 3 rows listening this tells "Monitoring 2 of 3 ports"; a project of one row says
    // "port".
    Tell(QStringLiteral("Monitoring %1 of %2 %3")
             .arg(monitor.ListeningCount())
             .arg(rows)
             .arg(rows == 1 ? QStringLiteral("port") : QStringLiteral("ports")));
    return std::nullopt;
}

std::optional<QString> MonitorDaemon::OpenControl()
{
    // Without a control path Begin goes on with host_ and control_ left null.
    if (setup_.ControlPath.isEmpty())
        return std::nullopt;
    host_ = NewControlHost();
    // Publish runs before OpenServiceControl, so the objects are on the host by the time windows
    // can attach.
    if (setup_.Publish)
        setup_.Publish(*service_, *host_);
    return OpenServiceControl(
        {setup_.ControlPath, setup_.ControlPathGiven, setup_.AdminGroup,
         QString::fromUtf8(MonitorRefusalSentence), QLatin1String(MonitorControlProtocol)},
        host_, this, [this](const QString &line) { Tell(line); }, control_);
}

void MonitorDaemon::End()
{
    // ended_ makes a second End do nothing; with no service, as when Begin failed before making
    // one, there is nothing to stop or save.
    if (ended_ || !service_)
        return;
    ended_ = true;
    // Windows let go first: nothing may change while the file is written.
    control_.reset();
    // Listening stops before the save, so the written file holds a settled project.
    service_->Stop();
    const FileResult saved = service_->Save();
    if (saved.Ok)
        Tell(QStringLiteral("Saved ") +
             QFile::decodeName(QByteArray::fromStdString(service_->FileName())));
    else
        Tell(QStringLiteral("Could not save: ") + OneLine(ToQString(saved.Text)));
    // Alerts still waiting are sent after the save and before the event loop ends.
    service_->SendWaitingAlerts();
    Tell(QStringLiteral("Stopped."));
    QCoreApplication::exit(saved.Ok ? 0 : 1);
}

} // namespace zelto::monitor
