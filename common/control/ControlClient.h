#pragma once
// The window's end of a service's control socket: attaches, answers the
// service's greeting, and gives the caller a Qt Remote Objects node to
// acquire replicas over. When the service goes away (stopped, restarted, or
// it cut a window that fell behind) the client says so and attaches again by
// itself once the service answers.

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

class QLocalSocket;
class QRemoteObjectNode;

namespace zelto {

class ControlClient : public QObject
{
    Q_OBJECT

public:
    enum class Outcome
    {
        NoService,    // no socket, nobody answers, or not a service of ours
        Refused,      // not allowed to manage the service
        WrongVersion, // the service speaks another protocol version
        Attached,
    };
    Q_ENUM(Outcome)

    // `refusalSentence` is what Refused says when the socket file itself may
    // not be opened (the service then never sees the attempt); otherwise the
    // service's own sentence is given.
    ControlClient(const QString &socketPath, const QString &protocolVersion,
                  const QString &refusalSentence, QObject *parent = nullptr);
    ~ControlClient() override;
    ControlClient(const ControlClient &) = delete;
    ControlClient &operator=(const ControlClient &) = delete;

    // Starts an attempt; AttemptEnded tells how it went. After NoService, and
    // after every detach, the client tries again on its own every retry
    // interval; Refused and WrongVersion end the trying (they do not change
    // by waiting).
    void Attach();
    // Closes the connection and stops trying.
    void Detach();

    // 2 s unless set.
    void SetRetryInterval(std::chrono::milliseconds interval);
    // How long a service that took the connection has to greet. 5 s unless set.
    void SetAnswerDeadline(std::chrono::milliseconds deadline) { answerDeadline_ = deadline; }

    Outcome LastOutcome() const { return outcome_; }
    // The sentence that goes with the last outcome (empty when attached).
    QString LastText() const { return text_; }
    // The node to acquire replicas over, while attached; null otherwise.
    QRemoteObjectNode *Node() const { return node_; }

signals:
    void AttemptEnded(zelto::ControlClient::Outcome outcome, const QString &text);
    // Acquire replicas over `node` here. It lives until Detached returns:
    // replicas acquired over it must be deleted in Detached.
    void Attached(QRemoteObjectNode *node);
    void Detached();

private:
    void ReadGreeting();
    void Lost();
    void End(Outcome outcome, const QString &text);
    void DropSocket();

    const QString path_;
    const QString version_;
    const QString refusal_;
    std::chrono::milliseconds answerDeadline_{5000};
    QTimer retryTimer_;
    QTimer answerTimer_;
    QLocalSocket *socket_ = nullptr;
    QRemoteObjectNode *node_ = nullptr;
    Outcome outcome_ = Outcome::NoService;
    QString text_;
    bool wanted_ = false; // Attach was called and Detach was not
};

} // namespace zelto
