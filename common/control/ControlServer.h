#pragma once
// The service's end of its control socket. It listens on a local socket that
// only the service's user, root and the admin group may open (mode 0660,
// group set to the admin group where it can), checks each peer's credentials
// as the kernel reports them, greets it (ControlHandshake.h), and hands an
// admitted peer of the same version to the Qt Remote Objects host, which
// carries the service's objects from then on. Everything runs on the thread
// that made it; nothing a peer does can block it or make it buffer without
// bound.

#include "common/control/ControlAccess.h"
#include "common/core/UniqueFd.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <sys/types.h>

#include <chrono>
#include <optional>

class QLocalSocket;
class QRemoteObjectHost;
class QRemoteObjectHostBase;
class QSocketNotifier;

namespace zelto {

// A host for a ControlServer: no address of its own (it carries objects only
// over the connections the server hands it), and objects may be remoted on it
// before any window attaches, which a host made without an address refuses.
QRemoteObjectHost *NewControlHost(QObject *parent = nullptr);

class ControlServer : public QObject
{
    Q_OBJECT

public:
    // `host` (NewControlHost makes one) must outlive the server. `protocolVersion` is one word;
    // peers must name the same.
    ControlServer(const QString &socketPath, const QString &adminGroup,
                  const QString &refusalSentence, const QString &protocolVersion,
                  QRemoteObjectHostBase *host, QObject *parent = nullptr);
    // Closes every connection and removes the socket file, unless another
    // server has put its own there since.
    ~ControlServer() override;
    ControlServer(const ControlServer &) = delete;
    ControlServer &operator=(const ControlServer &) = delete;

    // Starts listening, or says in one line why it cannot: another server
    // answers on the path, the path is not a socket, the system refused.
    // A socket file nobody answers on is replaced.
    std::optional<QString> Listen();

    // A connection whose unsent bytes pass this (the window stopped reading)
    // is closed; its window attaches again. 4 MiB unless set.
    void SetBacklogLimit(qint64 bytes) { backlogLimit_ = bytes; }
    // How long a peer has to answer the greeting. 5 s unless set.
    void SetGreetingDeadline(std::chrono::milliseconds deadline) { greetingDeadline_ = deadline; }

    // Connections handed to the host and still open.
    int AttachedCount() const;

signals:
    // Each line the server writes to the log (refusals, cuts, attaches).
    void Logged(const QString &line);

private:
    enum class Stage
    {
        Refusing, // told the sentence; closing
        Greeting, // waits for the peer's greeting
        Attached, // carried by the host
    };
    struct Connection
    {
        PeerCredentials Peer;
        Stage At = Stage::Greeting;
    };

    void Accept();
    void Greet(int fd);
    void ReadPeerGreeting(QLocalSocket *socket);
    void Drop(QLocalSocket *socket, const QString &why);
    void Forget(QLocalSocket *socket);
    void CheckBacklogs();
    void Log(const QString &line);
    QString Who(const PeerCredentials &peer) const;

    const QString path_;
    const QString adminGroup_;
    const QString refusal_;
    const QString version_;
    QRemoteObjectHostBase *const host_;
    qint64 backlogLimit_ = 4 * 1024 * 1024;
    std::chrono::milliseconds greetingDeadline_{5000};

    UniqueFd listenFd_;
    QSocketNotifier *notifier_ = nullptr;
    // The socket file this server made, to remove only that one at the end.
    dev_t fileDevice_ = 0;
    ino_t fileInode_ = 0;
    QHash<QLocalSocket *, Connection> connections_;
    QTimer backlogTimer_;
    bool crowdedLogged_ = false;
};

} // namespace zelto
