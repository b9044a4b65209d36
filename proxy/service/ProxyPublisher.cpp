/*
 * Serves a running ProxyService to attached windows through the ProxyControl remote source. It
 * numbers the service's users, policy entries and requests, hands a window a full snapshot on
 * request, pushes change batches to all windows, and carries their commands back onto the lists.
 * ChangePacer refreshes and period renewals trigger Push; a timer and the running signal refresh
 * the running, address and request-count properties. Collect remembers what it last sent
 * (revisions, per-user days, encoded policy and options), so a batch holds only what changed.
 * Request starts and ends come from the lists' activity events, which only non-full collections
 * take.
 */
#include "proxy/service/ProxyPublisher.h"

#include "common/core/Text.h"
#include "proxy/service/ProxyService.h"
#include "proxy/views/ChangePacer.h"

namespace zelto::proxy {

namespace {

// How often the state a window shows in its status bar is looked at while
// the lists are quiet (the listener binds a moment after Start).
constexpr int StateCheckMs = 500;

// Copied under the user's own lock, so the day list is read whole while traffic may be added to
// it.
std::vector<DayTraffic> DaysOf(const ProxyUser &user)
{
    std::lock_guard lock(user.DaysMutex);
    return user.Days;
}

} // namespace

ProxyPublisher::ProxyPublisher(ProxyService &service, QObject *parent)
    : ProxyControlSimpleSource(parent), service_(service)
{
    // Turns on the activity events that Collect takes; the destructor turns them off again.
    service_.Lists()->WatchActivity(true);
    pacer_ = new ChangePacer(service_.Lists(), ChangePacer::DefaultInterval, this);
    connect(pacer_, &ChangePacer::Refresh, this, &ProxyPublisher::Push);
    connect(&service_, &ProxyService::RunningChanged, this, &ProxyPublisher::ShowState);
    connect(&service_, &ProxyService::ListenerFailed, this, &ProxyPublisher::listenerFailed);
    connect(&service_, &ProxyService::AccessLogNoticed, this, &ProxyPublisher::accessLogNoticed);
    connect(&service_, &ProxyService::PeriodsRenewed, this, &ProxyPublisher::Push);
    stateTimer_ = new QTimer(this);
    connect(stateTimer_, &QTimer::timeout, this, &ProxyPublisher::ShowState);
    stateTimer_->start(StateCheckMs);
    // What is running now is known from here on.
    Collect(true);
    // The full collection above is thrown away. What it leaves behind are the first baselines and
    // record numbers, so the first Push sends only what changed after construction.
    ShowState();
}

ProxyPublisher::~ProxyPublisher()
{
    service_.Lists()->WatchActivity(false);
}

void ProxyPublisher::ShowState()
{
    setRunning(service_.Running());
    setListeningAt(ToQString(service_.ListeningAt()));
    // The count is the requests learnt from activity events and still in running_; it is not asked
    // of the service.
    setRequestsRunning(int(running_.size()));
}

RecordId ProxyPublisher::IdOf(const UserPtr &user)
{
    const auto found = userIds_.find(user.get());
    // A record at the address of one deleted before is another record.
    if (found != userIds_.end() && users_[found->second].lock() == user)
        return found->second;
    // Users, entries and requests all draw from next_, so a number is never given twice. A reused
    // address gets a new number, and the old number finds only an expired pointer, which UserOf
    // turns into null.
    const RecordId id = next_++;
    userIds_[user.get()] = id;
    users_[id] = user;
    return id;
}

RecordId ProxyPublisher::IdOf(const PolicyPtr &entry)
{
    const auto found = entryIds_.find(entry.get());
    if (found != entryIds_.end() && entries_[found->second].lock() == entry)
        return found->second;
    const RecordId id = next_++;
    entryIds_[entry.get()] = id;
    entries_[id] = entry;
    return id;
}

UserPtr ProxyPublisher::UserOf(RecordId id) const
{
    const auto found = users_.find(id);
    // Null for a number never given and for one whose record has been deleted; command then
    // answers that the record is gone.
    return found == users_.end() ? nullptr : found->second.lock();
}

PolicyPtr ProxyPublisher::EntryOf(RecordId id) const
{
    const auto found = entries_.find(id);
    return found == entries_.end() ? nullptr : found->second.lock();
}

ListsBatch ProxyPublisher::Collect(bool full)
{
    ProxyLists &lists = *service_.Lists();
    ListsBatch batch;
    batch.Full = full;

    const uint64_t edits = lists.EditRevision();
    const uint64_t usage = lists.UsageRevision();
    // Users and policy are rebuilt only for a snapshot, or when the edit or usage revision moved
    // since the last collection.
    if (full || edits != sentEdits_ || usage != sentUsage_) {
        sentEdits_ = edits;
        sentUsage_ = usage;
        std::vector<WireUser> users;
        std::unordered_map<RecordId, SentDays> sent;
        for (const UserState &state : lists.UserStates()) {
            WireUser user;
            user.Id = IdOf(state.User);
            user.Account.Name = state.Fields.Name;
            user.Account.IP = state.Fields.IP;
            user.Account.MaxTraffic = state.Fields.MaxTraffic;
            user.Account.TrafficType = state.Fields.TrafficType;
            user.Account.Enabled = state.Fields.Enabled;
            user.Account.Period = state.Fields.Period;
            user.Account.CurrentTraffic = state.CurrentTraffic;
            user.Account.PeriodStart = state.PeriodStart;
            user.Account.Unread = state.Unread;
            std::vector<DayTraffic> days = DaysOf(*state.User);
            // What a window already holds is summed up by the day count and the last day. Example:
            // 30 days sent, and the last grows from 5 to 6 MB, so only that day goes, with
            // TailOnly. A 31st day sends all 31, and no change sends no days.
            const SentDays now{days.size(), days.empty() ? DayTraffic{} : days.back()};
            const auto before = sentDays_.find(user.Id);
            if (full || before == sentDays_.end() || before->second.Count != now.Count) {
                user.Days = std::move(days);
            } else if (!(before->second.Last == now.Last)) {
                user.Days = std::vector<DayTraffic>{now.Last};
                user.TailOnly = true;
            }
            sent[user.Id] = now;
            users.push_back(std::move(user));
        }
        // Users no longer listed drop out of the remembered days.
        sentDays_ = std::move(sent);
        batch.Users = std::move(users);

        std::vector<WireEntry> entries;
        for (const PolicyState &state : lists.PolicyStates())
            entries.push_back({IdOf(state.Entry), state.Value});
        ListsBatch policyPart;
        policyPart.Policy = std::move(entries);
        policyPart.Rules = lists.Rules();
        // Policy and rules are compared by their encoding with the bytes last sent, so an
        // unchanged set stays out of the batch.
        const QByteArray policyBytes = EncodeBatch(policyPart);
        if (full || policyBytes != sentPolicy_) {
            sentPolicy_ = policyBytes;
            batch.Policy = std::move(policyPart.Policy);
            batch.Rules = std::move(policyPart.Rules);
        }
    }
    ListsBatch optionsPart;
    optionsPart.Options = service_.Options();
    // Options are compared on every collection, even when the lists' revisions did not move.
    const QByteArray optionsBytes = EncodeBatch(optionsPart);
    if (full || optionsBytes != sentOptions_) {
        sentOptions_ = optionsBytes;
        batch.Options = std::move(optionsPart.Options);
    }

    // A window that starts over learns the requests running now; the
    // others learn what started and ended since the last batch.
    if (full) {
        // In a snapshot, Push has just taken the pending events, so running_ holds the requests
        // running now.
        for (const auto &[id, request] : running_) {
            batch.Started.push_back({id, request->ClientIP, request->RequestHost,
                                     request->RequestURL,
                                     request->User ? IdOf(request->User) : RecordId(0)});
        }
    }
    // Only batches take the lists' events: a snapshot for one window must
    // not take them from the others.
    if (!full) {
        for (const ActivityEvent &event : lists.TakeActivity()) {
            const ActiveRequest *key = event.Request.get();
            if (event.What == ActivityEvent::Started) {
                // Each started request gets a fresh number from the same counter the records use.
                const RecordId id = next_++;
                requestIds_[key] = id;
                running_[id] = event.Request;
                batch.Started.push_back(
                    {id, event.Request->ClientIP, event.Request->RequestHost,
                     event.Request->RequestURL,
                     event.Request->User ? IdOf(event.Request->User) : RecordId(0)});
            } else if (const auto found = requestIds_.find(key); found != requestIds_.end()) {
                // An ended request's final counts go into Running ahead of Ended. An end for a
                // request never seen starting is skipped.
                batch.Running.push_back({found->second, event.Request->Uploaded.load(),
                                         event.Request->Downloaded.load()});
                batch.Ended.push_back(found->second);
                running_.erase(found->second);
                requestIds_.erase(found);
            }
        }
    }
    // The counts of every running request go out in each batch, changed or not.
    for (const auto &[id, request] : running_)
        batch.Running.push_back({id, request->Uploaded.load(), request->Downloaded.load()});
    return batch;
}

void ProxyPublisher::Push()
{
    const ListsBatch batch = Collect(false);
    ShowState();
    // Nothing is emitted for a batch with nothing in it, but ShowState runs either way.
    if (!batch.Empty())
        emit changed(EncodeBatch(batch));
}

QByteArray ProxyPublisher::snapshot()
{
    // Whatever is pending goes to the windows already attached first, so
    // that the snapshot and the batches after it join without a gap.
    Push();
    return EncodeBatch(Collect(true));
}

QString ProxyPublisher::command(QByteArray bytes)
{
    const std::optional<ListCommand> command = DecodeCommand(bytes);
    // The window treats any non-empty answer as a refusal and an empty one as done.
    if (!command)
        return QStringLiteral("The proxy service could not read the command.");
    ProxyLists &lists = *service_.Lists();
    const QString gone = QStringLiteral("This record is no longer in the proxy service's lists.");
    switch (command->What) {
    case ListCommand::AddUser:
        lists.AddUser(command->Fields);
        break;
    case ListCommand::AddPolicy:
        lists.AddPolicy(std::make_shared<PolicyEntry>(command->Entry));
        break;
    case ListCommand::SetOptions:
        // The new options are in force even when writing them failed; the answer says so.
        if (!service_.SetOptions(command->Options))
            return QStringLiteral("The options apply, but could not be written to the proxy "
                                  "service's state folder.");
        break;
    case ListCommand::SetPolicy:
    case ListCommand::RemovePolicy: {
        const PolicyPtr entry = EntryOf(command->Id);
        if (!entry)
            return gone;
        if (command->What == ListCommand::SetPolicy)
            lists.SetPolicy(entry, command->Entry);
        else
            lists.RemovePolicy(entry);
        break;
    }
    // Every other kind names a user. An unknown or deleted one is answered as gone before anything
    // changes.
    default: {
        const UserPtr user = UserOf(command->Id);
        if (!user)
            return gone;
        switch (command->What) {
        case ListCommand::SetFields:
            lists.SetFields(user, command->Fields, command->StillUnread);
            break;
        case ListCommand::RemoveUser:
            lists.RemoveUser(user);
            break;
        case ListCommand::ToggleEnabled:
            lists.ToggleEnabled(user);
            break;
        case ListCommand::ResetTraffic:
            lists.ResetTraffic(user);
            break;
        case ListCommand::ClearHistory:
            lists.ClearHistory(user);
            break;
        default:
            break;
        }
    }
    }
    return {};
}

QByteArray ProxyPublisher::history(quint64 user)
{
    const UserPtr record = UserOf(user);
    // An unknown number answers with an empty history, not an error.
    return EncodeHistory(record ? service_.Lists()->History(record) : UrlHistory());
}

QByteArray ProxyPublisher::save()
{
    return EncodeFileResult(service_.Save());
}

QString ProxyPublisher::start()
{
    const std::optional<QString> error = service_.Start();
    // ShowState runs at once, so the running property follows the start without waiting for the
    // timer.
    ShowState();
    return error.value_or(QString());
}

void ProxyPublisher::stop()
{
    service_.Stop();
    ShowState();
}

} // namespace zelto::proxy
