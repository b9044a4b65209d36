/*
 * Connects to the service's local socket, reads its one-line greeting into a read buffer capped at
 * one handshake line, answers it, and then hands the socket to a remote-objects node. answerTimer_
 * bounds the wait for the greeting, and retryTimer_ runs Attach again. Every attempt that fails
 * before attaching goes through End, and a loss after attaching goes through Lost; wanted_ decides
 * whether either one retries. The socket handlers compare their socket with socket_, so signals
 * from a socket already dropped do nothing.
 */
#include "common/control/ControlClient.h"

#include "common/control/ControlHandshake.h"

#include <QLocalSocket>
#include <QRemoteObjectNode>

namespace zelto {

ControlClient::ControlClient(const QString &socketPath, const QString &protocolVersion,
                             const QString &refusalSentence, QObject *parent)
    : QObject(parent), path_(socketPath), version_(protocolVersion), refusal_(refusalSentence)
{
    retryTimer_.setSingleShot(true);
    retryTimer_.setInterval(2000);
    // A retry restarts the answer deadline; if that deadline fires, End reports NoService and
    // schedules the next retry.
    connect(&retryTimer_, &QTimer::timeout, this, &ControlClient::Attach);
    answerTimer_.setSingleShot(true);
    connect(&answerTimer_, &QTimer::timeout, this, [this] {
        End(Outcome::NoService, QStringLiteral("The service at %1 does not answer").arg(path_));
    });
}

ControlClient::~ControlClient()
{
    // No signals to a caller that is going away with us.
    blockSignals(true);
    // blockSignals above keeps the Detached signal that Detach would send from reaching anyone.
    Detach();
}

void ControlClient::SetRetryInterval(std::chrono::milliseconds interval)
{
    retryTimer_.setInterval(interval);
}

void ControlClient::Attach()
{
    wanted_ = true;
    retryTimer_.stop();
    // An attempt or connection is already under way; this call only renews wanted_ and cancels a
    // pending retry.
    if (socket_)
        return;
    socket_ = new QLocalSocket(this);
    QLocalSocket *socket = socket_;
    // Until the greeting is read, a peer that is no service cannot make the
    // window buffer more than a line.
    socket->setReadBufferSize(MaxHandshakeLine);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (socket == socket_ && !node_)
            ReadGreeting();
    });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
        if (socket == socket_)
            Lost();
    });
    connect(socket, &QLocalSocket::errorOccurred, this,
            [this, socket](QLocalSocket::LocalSocketError error) {
                // Once the node exists, a broken connection is handled through disconnected and
                // Lost, not here.
                if (socket != socket_ || node_)
                    return;
                // A refusal arrives with the close: read it first.
                if (socket->canReadLine()) {
                    ReadGreeting();
                    return;
                }
                if (error == QLocalSocket::SocketAccessError)
                    End(Outcome::Refused, refusal_);
                else if (error == QLocalSocket::PeerClosedError)
                    End(Outcome::NoService,
                        QStringLiteral("The service at %1 closed the connection").arg(path_));
                else
                    End(Outcome::NoService, QStringLiteral("No service answers at %1: %2")
                                                .arg(path_, socket->errorString()));
            });
    // The deadline starts before connecting, so it covers both a connect that stalls and a
    // greeting that never comes.
    answerTimer_.start(answerDeadline_);
    socket->connectToServer(path_);
}

void ControlClient::Detach()
{
    wanted_ = false;
    retryTimer_.stop();
    answerTimer_.stop();
    const bool wasAttached = node_ != nullptr;
    DropSocket();
    if (wasAttached)
        emit Detached();
}

void ControlClient::ReadGreeting()
{
    if (!socket_->canReadLine()) {
        // The read buffer is capped at MaxHandshakeLine, so a full buffer with no line feed means
        // no greeting line can ever arrive.
        if (socket_->bytesAvailable() >= MaxHandshakeLine)
            End(Outcome::NoService,
                QStringLiteral("Something that is no service answers at %1").arg(path_));
        return;
    }
    const auto greeting = ParseServiceGreeting(socket_->readLine(MaxHandshakeLine + 1));
    if (!greeting) {
        End(Outcome::NoService,
            QStringLiteral("Something that is no service answers at %1").arg(path_));
        return;
    }
    if (!greeting->Admitted) {
        End(Outcome::Refused, greeting->Refusal);
        return;
    }
    if (greeting->Version != version_) {
        End(Outcome::WrongVersion,
            QStringLiteral("The service speaks control version %1 and this program version "
                           "%2: install the same release of both")
                .arg(greeting->Version, version_));
        return;
    }
    // The answer goes out before the node takes the socket, so the service reads it ahead of any
    // remote-objects traffic. Removing the buffer cap lets the node read without limit.
    answerTimer_.stop();
    socket_->write(PeerGreeting(version_));
    socket_->setReadBufferSize(0);
    node_ = new QRemoteObjectNode(this);
    node_->addClientSideConnection(socket_);
    outcome_ = Outcome::Attached;
    text_.clear();
    // AttemptEnded comes first, so LastOutcome already reads Attached when the Attached handlers
    // run.
    emit AttemptEnded(outcome_, text_);
    emit Attached(node_);
}

void ControlClient::Lost()
{
    // A refusal can arrive together with the close, so a complete line is still read as the
    // greeting.
    if (!node_) {
        if (socket_->canReadLine()) {
            ReadGreeting();
            return;
        }
        // Closed before the greeting: nobody we could attach to.
        End(Outcome::NoService,
            QStringLiteral("The service at %1 closed the connection").arg(path_));
        return;
    }
    // DropSocket only schedules the node's deletion, so Detached handlers can still delete their
    // replicas.
    DropSocket();
    outcome_ = Outcome::NoService;
    text_ = QStringLiteral("The service at %1 went away").arg(path_);
    emit Detached();
    if (wanted_)
        retryTimer_.start();
}

void ControlClient::End(Outcome outcome, const QString &text)
{
    answerTimer_.stop();
    DropSocket();
    outcome_ = outcome;
    text_ = text;
    // Only NoService can change by waiting; Refused and WrongVersion clear wanted_ and stop the
    // retries.
    if (outcome == Outcome::NoService && wanted_)
        retryTimer_.start();
    else
        wanted_ = false;
    emit AttemptEnded(outcome, text);
}

void ControlClient::DropSocket()
{
    if (node_) {
        // Deleted after the Detached handlers have let go of their replicas.
        node_->deleteLater();
        node_ = nullptr;
    }
    if (!socket_)
        return;
    // socket_ is cleared before abort, so any disconnected or error signal that abort raises fails
    // the socket == socket_ test and is ignored.
    QLocalSocket *socket = std::exchange(socket_, nullptr);
    socket->abort();
    socket->deleteLater();
}

} // namespace zelto
