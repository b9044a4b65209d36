/*
 * Keeps a window-side copy of a proxy service's lists over a remote-object link, and turns the
 * window's edits into commands for the service. ServiceLink owns the connection. When it reports a
 * node, Attached acquires the "Proxy" replica and asks for a full snapshot, and only once that
 * snapshot is applied does it mark the link attached; from then on, pushed batches go through
 * Apply. Apply maps the service's record numbers to local shared records in both directions, so
 * the window's models keep the same pointers across batches and commands can name records by
 * number. Every command checks the link first and reports a failure through CommandFailed.
 */
#include "proxy/service/ProxyMirror.h"

#include "common/core/Text.h"
#include "rep_ProxyControl_merged.h"

#include <QRemoteObjectNode>

namespace zelto::proxy {

namespace {

// Short enough for the status bar: the window keeps its last state meanwhile.
const QString LostText =
    QStringLiteral("The proxy service stopped; attaching again when it is back.");
// Used in three cases: a command given while no replica is attached, a call whose answer never
// comes, and an answer that cannot be decoded.
const QString NotCarriedOut =
    QStringLiteral("The proxy service did not carry out the change: the connection to it was "
                   "lost. Try again once the window is attached.");

} // namespace

ProxyMirror::ProxyMirror(const QString &socketPath, QObject *parent)
    : QObject(parent), socketPath_(socketPath)
{
    link_ = new ServiceLink(socketPath, QLatin1String(ProxyControlProtocol),
                            QLatin1String(ProxyRefusalSentence), LostText, this);
    connect(link_, &ServiceLink::Changed, this, &ProxyMirror::LinkChanged);
    connect(link_, &ServiceLink::NodeReady, this, &ProxyMirror::Attached);
    // The replica belongs to the lost node, so it is dropped here; Running, ListeningAt and
    // RequestsRunning then give false, empty text and zero until a new snapshot is in.
    connect(link_, &ServiceLink::NodeGone, this, [this] {
        replica_.reset();
        emit StateChanged();
    });
}

ProxyMirror::~ProxyMirror()
{
    replica_.reset();
}

void ProxyMirror::Attach()
{
    link_->Attach();
}

void ProxyMirror::Attached(QRemoteObjectNode *node)
{
    // Each new node gets a fresh replica; resetting destroys the one from the earlier connection
    // along with its signal connections.
    replica_.reset(node->acquire<ProxyControlReplica>(QStringLiteral("Proxy")));
    ProxyControlReplica *replica = replica_.get();
    connect(replica, &ProxyControlReplica::initialized, this, [this, replica] {
        WhenAnswered(replica->snapshot(), [this](const QVariant &value) {
            const std::optional<ListsBatch> batch = DecodeBatch(value.toByteArray());
            // Only a full batch can start the copy. Anything else, or bytes that do not decode,
            // leaves the link unreadable and never attached, so the changed handler keeps ignoring
            // batches.
            if (!batch || !batch->Full) {
                link_->SetUnreadable(
                    QStringLiteral("The proxy service sent what this window cannot read."));
                return;
            }
            Apply(*batch);
            // The link is marked attached only after Apply, so the changed handler starts with the
            // first batch after the snapshot.
            link_->SetAttached();
            emit StateChanged();
        });
    });
    // Batches that come before the snapshot is in are part of it.
    connect(replica, &ProxyControlReplica::changed, this, [this](const QByteArray &bytes) {
        // Dropping these loses nothing: the service pushes its pending changes before it builds
        // the snapshot. Bytes that do not decode are skipped as well.
        if (!link_->IsAttached())
            return;
        if (const std::optional<ListsBatch> batch = DecodeBatch(bytes))
            Apply(*batch);
    });
    connect(replica, &ProxyControlReplica::runningChanged, this, &ProxyMirror::StateChanged);
    connect(replica, &ProxyControlReplica::listeningAtChanged, this, &ProxyMirror::StateChanged);
    connect(replica, &ProxyControlReplica::requestsRunningChanged, this,
            &ProxyMirror::StateChanged);
    connect(replica, &ProxyControlReplica::listenerFailed, this, &ProxyMirror::ListenerFailed);
    connect(replica, &ProxyControlReplica::accessLogNoticed, this, &ProxyMirror::AccessLogNoticed);
}

bool ProxyMirror::Running() const
{
    // False before the snapshot is applied and after the node is gone, whatever the replica last
    // held.
    return link_->IsAttached() && replica_ && replica_->running();
}

QString ProxyMirror::ListeningAt() const
{
    return link_->IsAttached() && replica_ ? replica_->listeningAt() : QString();
}

int ProxyMirror::RequestsRunning() const
{
    return link_->IsAttached() && replica_ ? replica_->requestsRunning() : 0;
}

void ProxyMirror::Apply(const ListsBatch &batch)
{
    // Requests are ended in the lists before the maps are cleared, because no later batch could
    // end them. With users_ and entries_ emptied, every number in this batch gets a new record
    // object.
    if (batch.Full) {
        // The service may have started again: its numbers start over.
        for (const auto &[id, request] : requests_)
            lists_->EndRequest(request);
        requests_.clear();
        users_.clear();
        userIds_.clear();
        entries_.clear();
        entryIds_.clear();
    }
    if (batch.Users) {
        std::unordered_map<RecordId, UserPtr> users;
        std::vector<MirroredUser> mirrored;
        mirrored.reserve(batch.Users->size());
        for (const WireUser &wire : *batch.Users) {
            const auto found = users_.find(wire.Id);
            // A number already known keeps its record object, so models and dialogs holding that
            // pointer see the new values. A new number gets a fresh record, and numbers missing
            // from the batch are dropped along with the old map.
            UserPtr user = found != users_.end() ? found->second : std::make_shared<ProxyUser>();
            users[wire.Id] = user;
            mirrored.push_back({user, wire.Account, wire.Days, wire.TailOnly});
        }
        users_ = std::move(users);
        userIds_.clear();
        for (const auto &[id, user] : users_)
            userIds_[user.get()] = id;
        // Days may be empty (unchanged), one day with TailOnly (only the last day changed), or the
        // whole list; MirrorUsers gets them as they came.
        lists_->MirrorUsers(mirrored);
    }
    if (batch.Policy || batch.Rules) {
        std::vector<MirroredEntry> mirrored;
        if (batch.Policy) {
            std::unordered_map<RecordId, PolicyPtr> entries;
            for (const WireEntry &wire : *batch.Policy) {
                const auto found = entries_.find(wire.Id);
                PolicyPtr entry =
                    found != entries_.end() ? found->second : std::make_shared<PolicyEntry>();
                entries[wire.Id] = entry;
                mirrored.push_back({entry, wire.Value});
            }
            entries_ = std::move(entries);
            entryIds_.clear();
            for (const auto &[id, entry] : entries_)
                entryIds_[entry.get()] = id;
        } else {
            // Only the rules changed: the entries already mirrored are passed again with their
            // current values, so MirrorPolicy gets a whole set.
            for (const PolicyState &state : lists_->PolicyStates())
                mirrored.push_back({state.Entry, state.Value});
        }
        // In the same way, a batch without rules keeps the rules already in place.
        lists_->MirrorPolicy(mirrored, batch.Rules ? *batch.Rules : lists_->Rules());
    }
    if (batch.Options) {
        options_ = *batch.Options;
        emit OptionsChanged();
    }
    // Started comes before Running and Ended. A request can start and end within one batch, and
    // its final byte counts sit in Running, so they are applied before EndRequest.
    for (const WireRequest &wire : batch.Started) {
        auto request = std::make_shared<ActiveRequest>();
        request->ClientIP = wire.ClientIP;
        request->RequestHost = wire.Host;
        request->RequestURL = wire.URL;
        // Number 0, or any number not in users_, leaves the request without a user.
        if (const auto user = users_.find(wire.User); user != users_.end())
            request->User = user->second;
        requests_[wire.Id] = request;
        lists_->StartRequest(request, std::nullopt);
    }
    for (const WireBytes &bytes : batch.Running) {
        // Numbers of requests this copy never saw start are ignored.
        if (const auto found = requests_.find(bytes.Id); found != requests_.end()) {
            found->second->Uploaded = bytes.Uploaded;
            found->second->Downloaded = bytes.Downloaded;
        }
    }
    for (RecordId id : batch.Ended) {
        if (const auto found = requests_.find(id); found != requests_.end()) {
            lists_->EndRequest(found->second);
            requests_.erase(found);
        }
    }
}

void ProxyMirror::WhenAnswered(QRemoteObjectPendingCall call,
                               std::function<void(const QVariant &value)> answered)
{
    // The link calls the third function when the call fails, so every command failure ends up as
    // CommandFailed.
    link_->WhenAnswered(std::move(call), std::move(answered),
                        [this] { emit CommandFailed(NotCarriedOut); });
}

void ProxyMirror::Send(ListCommand command)
{
    // Without an attached replica, the command is refused at once rather than queued.
    if (!link_->IsAttached() || !replica_) {
        emit CommandFailed(NotCarriedOut);
        return;
    }
    // An empty answer means the service carried out the command; any other text is its refusal and
    // is passed on unchanged.
    WhenAnswered(replica_->command(EncodeCommand(command)), [this](const QVariant &value) {
        const QString refusal = value.toString();
        if (!refusal.isEmpty())
            emit CommandFailed(refusal);
    });
}

RecordId ProxyMirror::IdOf(const UserPtr &user) const
{
    const auto found = userIds_.find(user.get());
    // A record that did not come from the service gives 0. The command still goes out with that
    // number, and the service's own lookup decides the answer.
    return found == userIds_.end() ? 0 : found->second;
}

RecordId ProxyMirror::IdOf(const PolicyPtr &entry) const
{
    const auto found = entryIds_.find(entry.get());
    return found == entryIds_.end() ? 0 : found->second;
}

void ProxyMirror::Start()
{
    if (!link_->IsAttached() || !replica_) {
        emit CommandFailed(NotCarriedOut);
        return;
    }
    // The service answers with its start error or empty text; an error is raised as
    // ListenerFailed, the same signal a listener failure pushed by the service uses.
    WhenAnswered(replica_->start(), [this](const QVariant &value) {
        const QString error = value.toString();
        if (!error.isEmpty())
            emit ListenerFailed(error);
    });
}

void ProxyMirror::Stop()
{
    if (!link_->IsAttached() || !replica_) {
        emit CommandFailed(NotCarriedOut);
        return;
    }
    // The reply is not awaited; the change shows through the replica's running property and
    // StateChanged.
    replica_->stop();
}

void ProxyMirror::SetOptions(const ProxyOptions &options)
{
    ListCommand command;
    command.What = ListCommand::SetOptions;
    command.Options = options;
    Send(std::move(command));
}

void ProxyMirror::Save(std::function<void(const FileResult &)> done)
{
    if (!link_->IsAttached() || !replica_) {
        emit CommandFailed(NotCarriedOut);
        return;
    }
    // done runs only with a decoded result. A failed call or unreadable answer becomes
    // CommandFailed instead, and done is then never called.
    WhenAnswered(replica_->save(), [this, done = std::move(done)](const QVariant &value) {
        const std::optional<FileResult> result = DecodeFileResult(value.toByteArray());
        if (!result) {
            emit CommandFailed(NotCarriedOut);
            return;
        }
        done(*result);
    });
}

void ProxyMirror::AddUser(const UserFields &fields)
{
    ListCommand command;
    command.What = ListCommand::AddUser;
    command.Fields = fields;
    Send(std::move(command));
}

void ProxyMirror::SetFields(const UserPtr &user, const UserFields &fields,
                            const std::vector<UnreadValue> &stillUnread)
{
    ListCommand command;
    command.What = ListCommand::SetFields;
    command.Id = IdOf(user);
    command.Fields = fields;
    command.StillUnread = stillUnread;
    Send(std::move(command));
}

void ProxyMirror::RemoveUser(const UserPtr &user)
{
    // Aggregate order: the command kind, then the record number, then four remaining fields left
    // empty.
    Send({ListCommand::RemoveUser, IdOf(user), {}, {}, {}, {}});
}

void ProxyMirror::ToggleEnabled(const UserPtr &user)
{
    Send({ListCommand::ToggleEnabled, IdOf(user), {}, {}, {}, {}});
}

void ProxyMirror::ResetTraffic(const UserPtr &user)
{
    Send({ListCommand::ResetTraffic, IdOf(user), {}, {}, {}, {}});
}

void ProxyMirror::ClearHistory(const UserPtr &user)
{
    Send({ListCommand::ClearHistory, IdOf(user), {}, {}, {}, {}});
}

void ProxyMirror::AddPolicy(const PolicyEntry &entry)
{
    ListCommand command;
    command.What = ListCommand::AddPolicy;
    command.Entry = entry;
    Send(std::move(command));
}

void ProxyMirror::SetPolicy(const PolicyPtr &entry, const PolicyEntry &value)
{
    ListCommand command;
    command.What = ListCommand::SetPolicy;
    command.Id = IdOf(entry);
    command.Entry = value;
    Send(std::move(command));
}

void ProxyMirror::RemovePolicy(const PolicyPtr &entry)
{
    Send({ListCommand::RemovePolicy, IdOf(entry), {}, {}, {}, {}});
}

void ProxyMirror::FetchHistory(const UserPtr &user, std::function<void(UrlHistory)> done)
{
    if (!link_->IsAttached() || !replica_) {
        emit CommandFailed(NotCarriedOut);
        return;
    }
    // A number the service no longer knows comes back as an empty history, not as a failure.
    WhenAnswered(replica_->history(IdOf(user)),
                 [this, done = std::move(done)](const QVariant &value) {
                     std::optional<UrlHistory> history = DecodeHistory(value.toByteArray());
                     if (!history) {
                         emit CommandFailed(NotCarriedOut);
                         return;
                     }
                     done(std::move(*history));
                 });
}

} // namespace zelto::proxy
