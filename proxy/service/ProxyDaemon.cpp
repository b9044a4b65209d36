#include "proxy/service/ProxyDaemon.h"

#include "common/control/ControlServer.h"
#include "common/core/StateFolder.h"
#include "common/core/Text.h"
#include "proxy/model/AdminText.h"
#include "proxy/service/ProxyMirror.h"
#include "proxy/service/ProxyPublisher.h"

#include <QRemoteObjectHost>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

#include <cstdio>

namespace zelto::proxy {

namespace {

QString OneLine(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1Char(' '));
}

} // namespace

void ProxyDaemon::Setup::FillFromEnvironment()
{
    if (StateFolder.isEmpty())
        StateFolder = FirstFolderOf(qgetenv("STATE_DIRECTORY"));
    if (LogsFolder.isEmpty())
        LogsFolder = FirstFolderOf(qgetenv("LOGS_DIRECTORY"));
    if (LogsFolder.isEmpty())
        LogsFolder = StateFolder;
    if (ControlPath.isEmpty()) {
        const QString own = QString::fromLocal8Bit(qgetenv("ZELTO_PROXY_CONTROL"));
        const QString runtime = FirstFolderOf(qgetenv("RUNTIME_DIRECTORY"));
        if (!own.isEmpty()) {
            ControlPath = own;
            ControlPathGiven = true;
        } else if (!runtime.isEmpty()) {
            ControlPath = runtime + QStringLiteral("/control");
            ControlPathGiven = true;
        } else {
            ControlPath = QStringLiteral("/run/zelto-proxy/control");
        }
    }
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
    std::fprintf(stderr, "%s\n", OneLine(line).toLocal8Bit().constData());
    std::fflush(stderr);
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
            Tell(QStringLiteral("Cannot start: ") + message);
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
    control_ = std::make_unique<ControlServer>(
        setup_.ControlPath, setup_.AdminGroup,
        QString::fromUtf8(ProxyRefusalSentence)
            .replace(QLatin1String("zelto-admin"), setup_.AdminGroup),
        QLatin1String(ProxyControlProtocol), host_);
    // Its lines come through here, once, in the daemon's own words.
    QLoggingCategory::setFilterRules(QStringLiteral("zelto.control=false"));
    connect(control_.get(), &ControlServer::Logged, this, &ProxyDaemon::Tell);
    if (const std::optional<QString> error = control_->Listen()) {
        control_.reset();
        if (setup_.ControlPathGiven)
            return QStringLiteral("the control socket: ") + *error;
        Tell(QStringLiteral("No control socket, so no window can attach: ") + *error);
        return std::nullopt;
    }
    Tell(QStringLiteral("Windows of the group %1 attach through %2")
             .arg(setup_.AdminGroup, setup_.ControlPath));
    return std::nullopt;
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
