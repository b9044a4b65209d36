#pragma once
// What zelto-proxyd does around its ProxyService: the state folder held
// against a second service, the settings read before anything listens (and
// never overwritten when they could not be read), listening at once, the
// control socket windows attach through, saves on the system's stop and
// every few minutes, and every step told on standard error for the journal.

#include "common/core/UniqueFd.h"
#include "proxy/service/ProxyService.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QRemoteObjectHost;
class QTimer;

namespace zelto {
class ControlServer;
}

namespace zelto::proxy {

class ProxyControlSource;

class ProxyDaemon : public QObject
{
    Q_OBJECT
public:
    struct Setup
    {
        QString StateFolder;
        // Empty: the state folder.
        QString LogsFolder;
        // Empty: no control socket.
        QString ControlPath;
        // The path was asked for: a socket that cannot be made stops the
        // start. The default one only warns (a run by hand, without /run).
        bool ControlPathGiven = false;
        QString AdminGroup = QStringLiteral("zelto-admin");
        // What the command line left open, from systemd's variables
        // (STATE_DIRECTORY, LOGS_DIRECTORY, RUNTIME_DIRECTORY) and the
        // control socket's own (ZELTO_PROXY_CONTROL).
        void FillFromEnvironment();
    };

    explicit ProxyDaemon(Setup setup, QObject *parent = nullptr);
    ~ProxyDaemon() override;

    // Everything up to listening; the reason when the service cannot run.
    // A listener that cannot listen after all ends the event loop with 1.
    std::optional<QString> Begin();
    // Saves and ends the event loop: 0, or 1 when the save failed.
    void End();
    // The access log's file opened again by its name.
    void Reopen();

    ProxyService &Service() { return *service_; }

private:
    void Tell(const QString &line) const;
    std::optional<QString> HoldStateFolder();
    void WatchListening();

    Setup setup_;
    UniqueFd lock_;
    ProxyService *service_ = nullptr;
    QRemoteObjectHost *host_ = nullptr;
    ProxyControlSource *source_ = nullptr;
    std::unique_ptr<ControlServer> control_;
    QTimer *listenWatch_ = nullptr;
    bool listening_ = false;
    bool ended_ = false;
};

} // namespace zelto::proxy
