#pragma once
// What zelto-idsd does around its MonitorService: the state folder held
// against a second service, the project monitor.zids read before anything
// listens (made empty at the first start, never overwritten when it could
// not be read), monitoring at once with every row that cannot listen named,
// the control socket windows attach through, saves on the system's stop and
// every few minutes while the project changed, and every step told on
// standard error for the journal.

#include "common/core/UniqueFd.h"
#include "monitor/core/SystemLog.h"
#include "monitor/service/MonitorService.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QRemoteObjectHost;

namespace zelto {
class ControlServer;
}

namespace zelto::monitor {

// The project's file in the state folder.
inline constexpr const char *ServiceProjectFileName = "monitor.zids";
// What windows and the service must agree on to talk.
inline constexpr const char *MonitorControlProtocol = "monitor-1";
// What a person outside the service's group is told.
inline constexpr const char *MonitorRefusalSentence =
    "You are not allowed to manage the port monitor service on this machine: ask to be added to "
    "the group zelto-admin";

class MonitorDaemon : public QObject
{
    Q_OBJECT
public:
    struct Setup
    {
        QString StateFolder;
        // Empty: no control socket.
        QString ControlPath;
        // The path was asked for: a socket that cannot be made stops the
        // start. The default one only warns (a run by hand, without /run).
        bool ControlPathGiven = false;
        QString AdminGroup = QStringLiteral("zelto-admin");
        // Where the system log lines go (the log daemon's socket).
        QString SystemLogSocket = QLatin1String(DefaultSystemLogSocket);
        // How often a modified project is saved.
        std::chrono::milliseconds AutoSave = std::chrono::minutes(5);
        // Puts the objects windows see on the control host before it
        // listens; none: the host carries nothing yet.
        std::function<void(MonitorService &service, QRemoteObjectHost &host)> Publish;
        // What the command line left open, from systemd's variables
        // (STATE_DIRECTORY, RUNTIME_DIRECTORY) and the control socket's own
        // (ZELTO_IDS_CONTROL).
        void FillFromEnvironment();
    };

    explicit MonitorDaemon(Setup setup, QObject *parent = nullptr);
    ~MonitorDaemon() override;

    // Everything up to monitoring; the reason when the service cannot run.
    std::optional<QString> Begin();
    // Stops, saves and ends the event loop: 0, or 1 when the save failed.
    void End();

    MonitorService &Service() { return *service_; }

private:
    void Tell(const QString &line) const;
    // The socket windows attach through; a reason when the start must stop.
    std::optional<QString> OpenControl();
    // Starts monitoring and names each row that does not listen; a reason
    // when nothing can be monitored at all.
    std::optional<QString> StartMonitoring();

    Setup setup_;
    UniqueFd lock_;
    MonitorService *service_ = nullptr;
    QRemoteObjectHost *host_ = nullptr;
    std::unique_ptr<ControlServer> control_;
    bool ended_ = false;
};

} // namespace zelto::monitor
