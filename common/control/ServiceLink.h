#pragma once
// A window's link to its service, for a copy that follows the service: which
// state the link is in (and the sentence that goes with it), a fresh
// Qt Remote Objects node at every attach, and the answers of the service's
// slots. A copy says when its first snapshot is in (SetAttached): only then
// does the link count as attached.

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

class QRemoteObjectNode;
class QRemoteObjectPendingCall;

namespace zelto {

class ControlClient;

class ServiceLink : public QObject
{
    Q_OBJECT
public:
    enum class State
    {
        Trying, // no answer yet
        NoService,
        Refused,  // Text() says why
        Attached, // the copy follows the service
        Lost,     // was attached; tries again by itself
    };

    // `lostText`: what the window says while the service it was attached to
    // is gone.
    ServiceLink(const QString &socketPath, const QString &protocolVersion,
                const QString &refusalSentence, const QString &lostText, QObject *parent = nullptr);

    // Starts attaching; Changed tells how it went.
    void Attach();
    State Current() const { return state_; }
    QString Text() const { return text_; }
    bool IsAttached() const { return state_ == State::Attached; }

    // The copy has taken its first snapshot.
    void SetAttached();
    // The service sent what this window cannot read: like a refusal.
    void SetUnreadable(const QString &text);

    // Calls `answered` with the call's result once it is in, or `failed`
    // when the call failed (the service went meanwhile).
    void WhenAnswered(QRemoteObjectPendingCall call,
                      std::function<void(const QVariant &value)> answered,
                      std::function<void()> failed);

signals:
    void Changed();
    // A new connection: acquire the replicas over `node`.
    void NodeReady(QRemoteObjectNode *node);
    // The connection ended: let the replicas go.
    void NodeGone();

private:
    void Set(State state, const QString &text);

    ControlClient *client_ = nullptr;
    QString lostText_;
    State state_ = State::Trying;
    QString text_;
    bool everAttached_ = false;
};

} // namespace zelto
