/*
 * Keeps a window's read-only copy of the service's project in step over a remote-object link.
 * Attach goes through ServiceLink; when its node is ready, Attached acquires the replica, asks for
 * a full snapshot once it is initialized, and then applies each pushed batch. Apply and ApplyRows
 * map the service's row ids onto the copy's list positions through ids_, emit the copy's own row
 * and attempt signals so views follow, and keep the counts in state_. Commands go out only while
 * attached, name rows by id, and every refusal or lost answer ends as CommandFailed.
 */
#include "monitor/service/MonitorMirror.h"

#include "monitor/core/IgnoreList.h"
#include "monitor/core/LogRetention.h"
#include "monitor/service/MonitorDaemon.h"
#include "monitor/service/MonitorService.h"
#include "rep_MonitorControl_merged.h"

#include <QRemoteObjectNode>

#include <algorithm>

namespace zelto::monitor {

namespace {

// Short enough for the status bar: the window keeps its last state meanwhile.
const QString LostText =
    QStringLiteral("The port monitor service stopped; attaching again when it is back.");
// Told whenever a command cannot go out or its answer is lost.
const QString NotCarriedOut =
    QStringLiteral("The port monitor service did not carry out the change: the connection to "
                   "it was lost. Try again once the window is attached.");

// Copies one wire row into a watch. The log is replaced only when the row carries one, as in a
// snapshot or for a newly added row; otherwise the copy's log stays and grows through each batch's
// attempts.
void Fill(PortWatch &watch, const WireRow &row)
{
    watch.LocalPort = row.LocalPort;
    watch.LocalAddress = row.LocalAddress;
    // Cleared first, so a row whose last connection is gone on the service shows none here.
    watch.LastConnect.reset();
    if (row.LastConnect)
        watch.LastConnect = WallClockTime(std::chrono::milliseconds(*row.LastConnect));
    watch.RemoteAddress = row.RemoteAddress;
    watch.RemotePort = row.RemotePort;
    watch.RemotePortShown = row.RemotePortShown;
    if (!row.Log)
        return;
    watch.Log.clear();
    for (const LogEntry &entry : *row.Log) {
        // A text entry carries an index into LogTexts instead of its text; an index outside the
        // list drops the entry, e.g. Value 2 with two texts is skipped.
        if (!entry.IsText())
            watch.Log.Append(entry.When(), entry.From(), entry.Port);
        else if (std::size_t(entry.Value) < row.LogTexts.size())
            watch.Log.AppendText(row.LogTexts[std::size_t(entry.Value)]);
    }
}

} // namespace

MonitorMirror::MonitorMirror(const QString &socketPath, QObject *parent)
    : QObject(parent), socketPath_(socketPath), copy_(new MonitorService(this))
{
    // The copy only shows: the service alerts and saves.
    copy_->SetSystemLogEnabled(false);
    link_ = new ServiceLink(socketPath, QLatin1String(MonitorControlProtocol),
                            QLatin1String(MonitorRefusalSentence), LostText, this);
    connect(link_, &ServiceLink::Changed, this, &MonitorMirror::LinkChanged);
    connect(link_, &ServiceLink::NodeReady, this, &MonitorMirror::Attached);
    // The replica dies with the node, and StateChanged lets views notice that Monitoring and
    // StateText now report as unattached.
    connect(link_, &ServiceLink::NodeGone, this, [this] {
        replica_.reset();
        emit StateChanged();
    });
}

MonitorMirror::~MonitorMirror()
{
    // The replica is let go in the body, ahead of the QObject children such as the link that are
    // deleted with this object.
    replica_.reset();
}

void MonitorMirror::Attach()
{
    link_->Attach();
}

void MonitorMirror::Attached(QRemoteObjectNode *node)
{
    // Each attach takes a new replica; reset releases the one from an earlier attach.
    replica_.reset(node->acquire<MonitorControlReplica>(QStringLiteral("Monitor")));
    MonitorControlReplica *replica = replica_.get();
    // The snapshot is asked for only once the replica is initialized, and only a full batch that
    // decodes marks the link attached.
    connect(replica, &MonitorControlReplica::initialized, this, [this, replica] {
        WhenAnswered(replica->snapshot(), [this](const QVariant &value) {
            const std::optional<MonitorBatch> batch = DecodeMonitorBatch(value.toByteArray());
            // A batch that is not full cannot stand for the whole project, so it is refused like
            // one that does not decode.
            if (!batch || !batch->Full) {
                link_->SetUnreadable(QStringLiteral("The port monitor service sent what this "
                                                    "window cannot read."));
                return;
            }
            Apply(*batch);
            link_->SetAttached();
            emit StateChanged();
        });
    });
    // Batches that come before the snapshot is in are part of it.
    connect(replica, &MonitorControlReplica::changed, this, [this](const QByteArray &bytes) {
        if (!link_->IsAttached())
            return;
        // A batch that does not decode is dropped without a word, unlike a bad snapshot, which
        // marks the link unreadable.
        if (const std::optional<MonitorBatch> batch = DecodeMonitorBatch(bytes))
            Apply(*batch);
    });
}

std::string MonitorMirror::StateText(std::size_t row) const
{
    // Empty while not attached, so a lost link shows no stale states.
    return row < states_.size() && link_->IsAttached() ? states_[row] : std::string();
}

void MonitorMirror::ApplyRows(const std::vector<WireRow> &rows)
{
    PortWatchList &ports = copy_->Monitor().Ports();
    // Rows go away anywhere and come only at the end, so what is left of the
    // copy's rows is the start of the service's list.
    for (std::size_t i = ids_.size(); i-- > 0;) {
        const bool kept = std::any_of(rows.begin(), rows.end(),
                                      [&](const WireRow &row) { return row.Id == ids_[i]; });
        if (!kept) {
            ids_.erase(ids_.begin() + std::ptrdiff_t(i));
            ports.Remove(i);
            emit copy_->RowRemoved(i);
        }
    }
    // first is how many copy rows survived; every row past it is appended.
    const std::size_t first = ports.size();
    // states_ matches the service's list position for position, rows still to be appended
    // included.
    states_.assign(rows.size(), std::string());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const WireRow &row = rows[i];
        states_[i] = row.State;
        // A surviving row at the same position is updated in place, log and all when the row
        // carries one.
        if (i < first && ids_[i] == row.Id) {
            Fill(ports[i], row);
            emit copy_->RowChanged(i);
            continue;
        }
        // Out of step (never, unless damaged): start over with what is here.
        while (ports.size() > i) {
            ports.Remove(ports.size() - 1);
            ids_.pop_back();
            emit copy_->RowRemoved(ports.size());
        }
        auto watch = std::make_unique<PortWatch>();
        Fill(*watch, row);
        ports.Append(std::move(watch));
        ids_.push_back(row.Id);
    }
    // One RowsAppended covers every new row, starting at the first new index.
    if (ports.size() > first)
        emit copy_->RowsAppended(first);
}

void MonitorMirror::Apply(const MonitorBatch &batch)
{
    if (batch.Full) {
        // The service may have started again: its numbers start over.
        copy_->Clear();
        ids_.clear();
        states_.clear();
    }
    if (batch.Rows)
        ApplyRows(*batch.Rows);
    PortMonitor &monitor = copy_->Monitor();
    if (batch.Ignored) {
        // The copy's list is built anew and replaces the old one whole; entries that do not parse
        // are left out.
        IgnoreList list;
        for (const std::string &text : *batch.Ignored)
            if (const IgnoreEntryParse parse = ParseIgnoreEntry(text); parse.Range)
                list.Add(*parse.Range);
        // A batch without IgnoredUnread leaves the unread list empty.
        list.AssignUnread(batch.IgnoredUnread.value_or(std::vector<std::string>()));
        monitor.Ignored() = std::move(list);
        emit copy_->IgnoredChanged();
    }
    if (batch.Retention) {
        // A retention that does not parse leaves the copy's as it was and emits nothing.
        if (const std::optional<LogRetention> retention = ParseRetention(*batch.Retention)) {
            monitor.Retention() = *retention;
            emit copy_->RetentionChanged();
        }
    }
    for (const WireAttempt &attempt : batch.Attempts) {
        // Attempts name their row by id; an attempt for a row the copy no longer holds is dropped.
        const auto found = std::find(ids_.begin(), ids_.end(), attempt.Row);
        if (found == ids_.end())
            continue;
        const auto row = std::size_t(found - ids_.begin());
        PortWatch &watch = monitor.Ports()[row];
        RecordAttempt(watch, attempt.Entry.When(), attempt.Entry.From(), attempt.Entry.Port);
        // The window's desktop notice; the copy writes no system log line.
        monitor.Alerts().Announce({attempt.Entry.When(), watch.RemoteAddress, watch.RemotePort,
                                   watch.LocalAddress, TcpPortOf(watch.LocalPort)});
        emit copy_->AttemptRecorded(row);
    }
    // The batch is compared with the last one's values before they are overwritten; a full batch
    // always counts as a change, so views refresh after a snapshot.
    const bool stateChanged = batch.Full || batch.Monitoring != state_.Monitoring ||
                              batch.Listening != state_.Listening ||
                              batch.AttemptsSinceStart != state_.AttemptsSinceStart ||
                              batch.IgnoredSinceStart != state_.IgnoredSinceStart;
    state_.Monitoring = batch.Monitoring;
    state_.Listening = batch.Listening;
    state_.AttemptsSinceStart = batch.AttemptsSinceStart;
    state_.IgnoredSinceStart = batch.IgnoredSinceStart;
    // The file name and modified flag are taken from every batch, whether they changed or not.
    copy_->SetFileName(batch.FileName);
    copy_->SetModified(batch.Modified);
    // Any rows list counts as a change, since the rows' states travel only with it.
    if (stateChanged || batch.Rows)
        emit StateChanged();
}

void MonitorMirror::WhenAnswered(QRemoteObjectPendingCall call,
                                 std::function<void(const QVariant &value)> answered)
{
    // When the link reports the call as failed, the window gets NotCarriedOut through
    // CommandFailed.
    link_->WhenAnswered(std::move(call), std::move(answered),
                        [this] { emit CommandFailed(NotCarriedOut); });
}

bool MonitorMirror::Sendable()
{
    // Both are needed: the replica exists from Attached on, but the link counts as attached only
    // after the snapshot is applied.
    if (link_->IsAttached() && replica_)
        return true;
    emit CommandFailed(NotCarriedOut);
    return false;
}

void MonitorMirror::Send(const MonitorCommand &command)
{
    if (!Sendable())
        return;
    // The service answers an empty string when it carried out the command, otherwise its refusal.
    WhenAnswered(replica_->command(EncodeMonitorCommand(command)), [this](const QVariant &value) {
        const QString refusal = value.toString();
        if (!refusal.isEmpty())
            emit CommandFailed(refusal);
    });
}

void MonitorMirror::AddRow(int32_t localPort, const std::string &localAddress)
{
    MonitorCommand command;
    command.What = MonitorCommand::AddRow;
    command.LocalPort = localPort;
    command.LocalAddress = localAddress;
    Send(command);
}

void MonitorMirror::EditRow(std::size_t row, int32_t localPort, const std::string &localAddress)
{
    MonitorCommand command;
    command.What = MonitorCommand::EditRow;
    // The list position is turned into the service's row id; a position out of range sends id 0,
    // which the service refuses unless one of its rows has that id.
    command.Row = row < ids_.size() ? ids_[row] : 0;
    command.LocalPort = localPort;
    command.LocalAddress = localAddress;
    Send(command);
}

void MonitorMirror::RemoveRow(std::size_t row)
{
    MonitorCommand command;
    command.What = MonitorCommand::RemoveRow;
    // Same translation from position to id as EditRow.
    command.Row = row < ids_.size() ? ids_[row] : 0;
    Send(command);
}

void MonitorMirror::SetIgnored(const IgnoreList &ignored)
{
    MonitorCommand command;
    command.What = MonitorCommand::SetIgnored;
    for (const IgnoreRange &range : ignored.Ranges())
        command.Ignored.push_back(IgnoreEntryText(range));
    command.IgnoredUnread = ignored.Unread();
    Send(command);
}

void MonitorMirror::SetRetention(const LogRetention &retention)
{
    MonitorCommand command;
    command.What = MonitorCommand::SetRetention;
    command.Retention = RetentionText(retention);
    Send(command);
}

void MonitorMirror::Start(std::function<void(const QString &failure)> done)
{
    if (!Sendable())
        return;
    // done runs only when the service answers; a command that cannot be sent or whose answer is
    // lost goes to CommandFailed instead.
    WhenAnswered(replica_->start(),
                 [done = std::move(done)](const QVariant &value) { done(value.toString()); });
}

void MonitorMirror::Stop()
{
    // stop waits for no answer; its effect comes back with the next batch.
    if (Sendable())
        replica_->stop();
}

void MonitorMirror::Save(std::function<void(const QString &failure)> done)
{
    if (!Sendable())
        return;
    WhenAnswered(replica_->save(),
                 [done = std::move(done)](const QVariant &value) { done(value.toString()); });
}

} // namespace zelto::monitor
