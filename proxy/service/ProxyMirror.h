#pragma once
// The window's side of an attached proxy service: a copy of the service's
// lists that follows the batches it pushes, which the window's models, charts
// and dialogs read as they read a proxy of their own; and the commands,
// which go to the service (ListEdits), whose changes then come back with the
// next batch. Attaches again by itself when the service comes back.

#include "common/control/ServiceLink.h"
#include "proxy/model/ListEdits.h"
#include "proxy/model/ProxyLists.h"
#include "proxy/model/ProxyOptions.h"
#include "proxy/service/ControlWire.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <unordered_map>

class QRemoteObjectNode;
class QRemoteObjectPendingCall;
class ProxyControlReplica;

namespace zelto::proxy {

// The version both ends of the proxy's control channel speak.
inline constexpr const char *ProxyControlProtocol = "proxy-1";
// What a person outside the service's group is told.
inline constexpr const char *ProxyRefusalSentence =
    "You are not allowed to manage the proxy service on this machine: ask to be added to the "
    "group zelto-admin";

class ProxyMirror : public QObject, public ListEdits
{
    Q_OBJECT
public:
    using Link = ServiceLink::State;

    explicit ProxyMirror(const QString &socketPath, QObject *parent = nullptr);
    ~ProxyMirror() override;

    // Starts attaching; Changed tells how it went.
    void Attach();
    Link State() const { return link_->Current(); }
    QString LinkText() const { return link_->Text(); }
    const QString &SocketPath() const { return socketPath_; }

    const std::shared_ptr<ProxyLists> &Lists() const { return lists_; }
    const ProxyOptions &Options() const { return options_; }
    bool Running() const;
    QString ListeningAt() const;
    int RequestsRunning() const;

    // Commands to the service. Their answers come later; a failure comes as
    // CommandFailed (nothing is lost without a word).
    void Start();
    void Stop();
    void SetOptions(const ProxyOptions &options);
    void Save(std::function<void(const FileResult &)> done);

    void AddUser(const UserFields &fields) override;
    void SetFields(const UserPtr &user, const UserFields &fields,
                   const std::vector<UnreadValue> &stillUnread) override;
    void RemoveUser(const UserPtr &user) override;
    void ToggleEnabled(const UserPtr &user) override;
    void ResetTraffic(const UserPtr &user) override;
    void ClearHistory(const UserPtr &user) override;
    void AddPolicy(const PolicyEntry &entry) override;
    void SetPolicy(const PolicyPtr &entry, const PolicyEntry &value) override;
    void RemovePolicy(const PolicyPtr &entry) override;
    void FetchHistory(const UserPtr &user, std::function<void(UrlHistory)> done) override;

signals:
    // The link changed (State, LinkText).
    void LinkChanged();
    // Running, where it listens, or the requests running changed.
    void StateChanged();
    void OptionsChanged();
    void ListenerFailed(const QString &message);
    void AccessLogNoticed(bool failing, const QString &text);
    void CommandFailed(const QString &text);

private:
    void Attached(QRemoteObjectNode *node);
    void Apply(const ListsBatch &batch);
    void Send(ListCommand command);
    RecordId IdOf(const UserPtr &user) const;
    RecordId IdOf(const PolicyPtr &entry) const;
    // Calls `answered` with the call's result once it is in; a call that
    // fails says so (CommandFailed).
    void WhenAnswered(QRemoteObjectPendingCall call,
                      std::function<void(const QVariant &value)> answered);

    QString socketPath_;
    ServiceLink *link_ = nullptr;
    std::unique_ptr<ProxyControlReplica> replica_;
    std::shared_ptr<ProxyLists> lists_ = std::make_shared<ProxyLists>();
    ProxyOptions options_;
    // The service's records by its numbers, and back.
    std::unordered_map<RecordId, UserPtr> users_;
    std::unordered_map<const ProxyUser *, RecordId> userIds_;
    std::unordered_map<RecordId, PolicyPtr> entries_;
    std::unordered_map<const PolicyEntry *, RecordId> entryIds_;
    std::unordered_map<RecordId, RequestPtr> requests_;
};

} // namespace zelto::proxy
