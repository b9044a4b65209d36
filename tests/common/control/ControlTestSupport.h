#pragma once
// What the control tests share: a service with the probe object on a socket
// in a temporary folder, a window's client, and the control_peer program run
// as a real process at either end.

#include "common/control/ControlClient.h"
#include "common/control/ControlServer.h"
#include "tests/common/control/ControlProbe.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QRemoteObjectHost>
#include <QRemoteObjectNode>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <memory>

namespace testsupport {

inline const QString ControlVersion = QStringLiteral("1");
inline const QString RefusalSentence =
    QStringLiteral("You are not allowed to manage the proxy service on this machine: ask to be "
                   "added to the group zelto-admin");

// A service as a program sets one up: a host without an address, the probe
// remoted on it, and a control server in front.
struct ProbeService
{
    explicit ProbeService(const QString &path, const QString &version = ControlVersion,
                          const QString &adminGroup = QStringLiteral("zelto-admin"))
        : Host(zelto::NewControlHost()),
          Server(path, adminGroup, RefusalSentence, version, Host.get())
    {
        Host->enableRemoting(&Probe, QStringLiteral("Probe"));
    }

    std::unique_ptr<QRemoteObjectHost> Host;
    ControlProbe Probe;
    zelto::ControlServer Server;
};

// A window's client with the probe's replica, acquired on every attach.
struct ProbeWindow
{
    explicit ProbeWindow(const QString &path, const QString &version = ControlVersion)
        : Client(path, version, QStringLiteral("caller's refusal"))
    {
        Client.SetRetryInterval(std::chrono::milliseconds(50));
        QObject::connect(
            &Client, &zelto::ControlClient::Attached, &Client, [this](QRemoteObjectNode *node) {
                ++Attaches;
                Replica.reset(node->acquire<ControlProbeReplica>(QStringLiteral("Probe")));
            });
        QObject::connect(&Client, &zelto::ControlClient::AttemptEnded, &Client,
                         [this] { ++Attempts; });
        QObject::connect(&Client, &zelto::ControlClient::Detached, &Client, [this] {
            ++Detaches;
            Replica.reset();
        });
    }

    bool Ready() const { return Replica && Replica->isInitialized(); }

    zelto::ControlClient Client;
    std::unique_ptr<ControlProbeReplica> Replica;
    int Attempts = 0;
    int Attaches = 0;
    int Detaches = 0;
};

// control_peer (see ControlPeer.cpp) as a child process; `modifier` runs in
// the child before it starts the program.
class PeerProcess
{
public:
    explicit PeerProcess(const QStringList &arguments,
                         const std::function<void()> &modifier = nullptr)
    {
        process_.setProgram(QStringLiteral(ZELTO_CONTROL_PEER));
        process_.setArguments(arguments);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (modifier)
            process_.setChildProcessModifier(modifier);
        process_.start();
        process_.waitForStarted();
    }
    ~PeerProcess()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    // Every line the child printed so far.
    QStringList Lines()
    {
        output_ += QString::fromUtf8(process_.readAllStandardOutput());
        QStringList lines = output_.split(QLatin1Char('\n'));
        lines.removeLast(); // the unfinished one
        return lines;
    }
    bool WaitForLine(const QString &line, int count = 1)
    {
        return WaitUntil([&] { return Lines().count(line) >= count; });
    }
    void Signal(int signal) { ::kill(pid_t(process_.processId()), signal); }
    // Ends it as a crash would: no clean-up of its socket file.
    void Kill()
    {
        process_.kill();
        process_.waitForFinished();
    }
    bool Finished() { return process_.state() == QProcess::NotRunning; }

private:
    QProcess process_;
    QString output_;
};

} // namespace testsupport
