/*
 * Wraps a ControlClient and turns its signals into a link state and a sentence for the window. The
 * client's Attached and Detached signals are passed on as NodeReady and NodeGone. Attempt outcomes
 * become NoService, Refused or Lost. Attached is set only when the copy calls SetAttached after
 * its first snapshot. WhenAnswered turns a pending remote call into exactly one of two callbacks.
 */
#include "common/control/ServiceLink.h"

#include "common/control/ControlClient.h"

#include <QRemoteObjectNode>
#include <QRemoteObjectPendingCallWatcher>

namespace zelto {

ServiceLink::ServiceLink(const QString &socketPath, const QString &protocolVersion,
                         const QString &refusalSentence, const QString &lostText, QObject *parent)
    : QObject(parent), lostText_(lostText)
{
    client_ = new ControlClient(socketPath, protocolVersion, refusalSentence, this);
    connect(client_, &ControlClient::Attached, this, &ServiceLink::NodeReady);
    connect(client_, &ControlClient::Detached, this, [this] {
        emit NodeGone();
        Set(State::Lost, lostText_);
    });
    connect(client_, &ControlClient::AttemptEnded, this,
            [this](ControlClient::Outcome outcome, const QString &text) {
                switch (outcome) {
                case ControlClient::Outcome::NoService:
                    // After one full attach, a missing service reads as Lost with the fixed lost
                    // text rather than the client's sentence, so the window keeps saying the
                    // service went away.
                    if (everAttached_)
                        Set(State::Lost, lostText_);
                    else
                        Set(State::NoService, text);
                    break;
                case ControlClient::Outcome::Refused:
                case ControlClient::Outcome::WrongVersion:
                    Set(State::Refused, text);
                    break;
                case ControlClient::Outcome::Attached:
                    break; // attached once the copy has its snapshot
                }
            });
}

void ServiceLink::Attach()
{
    client_->Attach();
}

void ServiceLink::SetAttached()
{
    everAttached_ = true;
    Set(State::Attached, {});
}

void ServiceLink::SetUnreadable(const QString &text)
{
    Set(State::Refused, text);
}

void ServiceLink::Set(State state, const QString &text)
{
    // An unchanged state and text emit nothing, so each retry that ends the same way signals
    // Changed only once.
    if (state == state_ && text == text_)
        return;
    state_ = state;
    text_ = text;
    emit Changed();
}

void ServiceLink::WhenAnswered(QRemoteObjectPendingCall call,
                               std::function<void(const QVariant &value)> answered,
                               std::function<void()> failed)
{
    auto *watcher = new QRemoteObjectPendingCallWatcher(call, this);
    connect(watcher, &QRemoteObjectPendingCallWatcher::finished, this,
            [answered = std::move(answered),
             failed = std::move(failed)](QRemoteObjectPendingCallWatcher *done) {
                // The watcher is parented to the link and freed after its callback through
                // deleteLater. If the link is destroyed first, the watcher goes with it and
                // neither callback runs.
                done->deleteLater();
                if (done->error() != QRemoteObjectPendingCall::NoError)
                    failed();
                else
                    answered(done->returnValue());
            });
}

} // namespace zelto
