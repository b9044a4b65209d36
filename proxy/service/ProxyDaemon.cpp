#include "proxy/service/ProxyDaemon.h"

#include "common/control/ControlServer.h"
#include "common/control/ServiceControl.h"
#include "common/core/ServiceLines.h"
#include "common/core/StateFolder.h"
#include "common/core/Text.h"
#include "proxy/model/AdminText.h"
#include "proxy/service/ProxyMirror.h"
#include "proxy/service/ProxyPublisher.h"

#include <QRemoteObjectHost>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace zelto::proxy {

void ProxyDaemon::Setup::FillFromEnvironment()
{
    if (StateFolder.isEmpty())
        StateFolder = FirstFolderOf(qgetenv("STATE_DIRECTORY"));
    if (LogsFolder.isEmpty())
        LogsFolder = FirstFolderOf(qgetenv("LOGS_DIRECTORY"));
    if (LogsFolder.isEmpty())
        LogsFolder = StateFolder;
    FillControlPath(ControlledService::Proxy, ControlPath, ControlPathGiven);
}

ProxyDaemon::ProxyDaemon(Setup setup, QObject *parent) : QObject(parent), setup_(std::move(setup))
{}

ProxyDaemon::~ProxyDaemon()
{
    // Windows go first: nobody attached may command the service any more.
    control_.reset();
    delete publisher_;
    delete host_;
    delete service_;
}

void ProxyDaemon::Tell(const QString &line) const
{
    TellServiceLine(line);
}

std::optional<QString> ProxyDaemon::HoldStateFolder()
{
    QString warning;
    std::optional<QString> reason =
        zelto::HoldStateFolder(setup_.StateFolder, QStringLiteral("zelto-proxyd"), lock_, &warning);
    if (!warning.isEmpty())
        Tell(warning);
    return reason;
}

std::optional<QString> ProxyDaemon::Begin()
{
    if (const std::optional<QString> reason = HoldStateFolder())
        return reason;
    const QString folder = setup_.StateFolder;
    const std::string settingsFile = FromQString(folder + QStringLiteral("/settings.xml"));
    if (!setup_.LogsFolder.isEmpty())
        QDir().mkpath(setup_.LogsFolder);
    service_ = new ProxyService({settingsFile, settingsFile},
                                OptionsPlace{folder + QStringLiteral("/options.ini")},
                                FromQString(setup_.LogsFolder));
    service_->LoadOptions();
    // The administrator finds every option with its default to edit. A
    // service's access log is rotated by logrotate, as other daemons' are
    // (the package's /etc/logrotate.d/zelto-proxy), so the proxy does not
    // rotate it too unless told to.
    if (!QFileInfo::exists(folder + QStringLiteral("/options.ini"))) {
        ProxyOptions first = service_->Options();
        first.AccessLogRotation = LogRotation::None;
        if (!service_->SetOptions(first))
            Tell(QStringLiteral("options.ini could not be written in ") + folder);
    }

    const FileResult read = service_->LoadSettings();
    // Nothing usable in a file that is there: running would admit everyone
    // and the next save would overwrite what could not be read.
    if (read.Unusable)
        return QStringLiteral("%1: %2").arg(ToQString(settingsFile), OneLine(ToQString(read.Text)));
    if (!read.Ok || read.Notice)
        Tell(ToQString(settingsFile) + QStringLiteral(": ") + ToQString(read.Text));
    std::vector<std::string> ips;
    for (const UserState &user : service_->Lists()->UserStates())
        ips.push_back(user.Fields.IP);
    Tell(QStringLiteral("%1 users, %2 web policy entries. %3")
             .arg(ips.size())
             .arg(service_->Lists()->Policy().size())
             .arg(ToQString(AdmissionHint(ips))));

    connect(service_, &ProxyService::ListenerFailed, this, [this](const QString &message) {
        if (!listening_) {
            // Not listening yet: the start failed; nothing was changed, and
            // nothing is saved over the file.
            // The system's reason is the message's last line.
            Tell(QStringLiteral("Cannot start: ") + message.section(QLatin1Char('\n'), -1));
            ended_ = true;
            QCoreApplication::exit(1);
            return;
        }
        Tell(QStringLiteral("The proxy stopped listening: ") + message);
    });
    connect(service_, &ProxyService::AccessLogNoticed, this,
            [this](bool, const QString &text) { Tell(text); });
    connect(service_, &ProxyService::AutoSaveFailed, this, [this](const FileResult &result) {
        Tell(QStringLiteral("Autosave failed: ") + ToQString(result.Text));
    });

    if (const std::optional<QString> reason = OpenControl())
        return reason;
    if (const std::optional<QString> error = service_->Start())
        return *error;
    WatchListening();
    return std::nullopt;
}

std::optional<QString> ProxyDaemon::OpenControl()
{
    if (setup_.ControlPath.isEmpty())
        return std::nullopt;
    host_ = NewControlHost();
    publisher_ = new ProxyPublisher(*service_);
    host_->enableRemoting(publisher_, QStringLiteral("Proxy"));
    return OpenServiceControl(
        {setup_.ControlPath, setup_.ControlPathGiven, setup_.AdminGroup,
         QString::fromUtf8(ProxyRefusalSentence), QLatin1String(ProxyControlProtocol)},
        host_, this, [this](const QString &line) { Tell(line); }, control_);
}

void ProxyDaemon::WatchListening()
{
    // The listener's thread binds a moment after Start.
    listenWatch_ = new QTimer(this);
    listenWatch_->setInterval(20);
    connect(listenWatch_, &QTimer::timeout, this, [this] {
        const std::string at = service_->ListeningAt();
        if (at.empty())
            return;
        listenWatch_->stop();
        listening_ = true;
        Tell(QStringLiteral("Listening on ") + ToQString(at));
    });
    listenWatch_->start();
}

void ProxyDaemon::Reopen()
{
    if (!service_)
        return;
    service_->ReopenAccessLog();
    Tell(QStringLiteral("The access log is opened again."));
}

void ProxyDaemon::End()
{
    if (ended_ || !service_)
        return;
    ended_ = true;
    // Windows let go first: nothing may change while the file is written.
    control_.reset();
    service_->Stop();
    const FileResult saved = service_->Save();
    if (saved.Ok)
        Tell(QStringLiteral("Saved ") + ToQString(service_->Settings().Files().Save));
    else
        Tell(QStringLiteral("Could not save: ") + ToQString(saved.Text));
    if (!service_->Shutdown(std::chrono::seconds(2), std::chrono::seconds(10)))
        Tell(QStringLiteral("Some requests did not end in time."));
    Tell(QStringLiteral("Stopped."));
    QCoreApplication::exit(saved.Ok ? 0 : 1);
}

} // namespace zelto::proxy
