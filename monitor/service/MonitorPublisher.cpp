/*
 * Serves the service's project to attached windows as the source side of the remote interface.
 * Service signals set dirty flags, queue each new attempt with its row id and start a single-shot
 * pacer, so many changes within one interval leave as one changed batch from Push. ids_ gives each
 * row an id in list order; windows name rows by these ids in commands, and IndexOf turns them back
 * into positions. snapshot flushes what is pending and returns a full batch; command, start, stop
 * and save answer with an empty string on success, otherwise a reason.
 */
#include "monitor/service/MonitorPublisher.h"

#include "common/core/Text.h"
#include "monitor/core/IgnoreList.h"
#include "monitor/core/LogRetention.h"
#include "monitor/service/MonitorService.h"

#include <algorithm>

namespace zelto::monitor {

namespace {

// With withLog the log is copied too, each text entry's text moved into LogTexts and its Value
// replaced by that index: a log of text, attempt, text gives two LogTexts and Values 0 and 1 on
// the text entries.
WireRow RowOf(RowId id, const PortWatch &watch, bool withLog)
{
    WireRow row;
    row.Id = id;
    row.LocalPort = watch.LocalPort;
    row.LocalAddress = watch.LocalAddress;
    row.State = ListenStateText(watch);
    if (watch.LastConnect)
        row.LastConnect = watch.LastConnect->time_since_epoch().count();
    row.RemoteAddress = watch.RemoteAddress;
    row.RemotePort = watch.RemotePort;
    row.RemotePortShown = watch.RemotePortShown;
    if (withLog) {
        std::vector<LogEntry> log;
        log.reserve(watch.Log.size());
        for (std::size_t i = 0; i < watch.Log.size(); ++i) {
            LogEntry entry = watch.Log[i];
            if (entry.IsText()) {
                entry.Value = int64_t(row.LogTexts.size());
                row.LogTexts.emplace_back(watch.Log.TextOf(watch.Log[i]));
            }
            log.push_back(entry);
        }
        row.Log = std::move(log);
    }
    return row;
}

} // namespace

MonitorPublisher::MonitorPublisher(MonitorService &service, QObject *parent)
    : MonitorControlSimpleSource(parent), service_(service)
{
    pacer_ = new QTimer(this);
    pacer_->setSingleShot(true);
    // Single-shot: the first change starts it and later changes ride along until it fires.
    pacer_->setInterval(BatchIntervalMs);
    connect(pacer_, &QTimer::timeout, this, &MonitorPublisher::Push);
    // Rows already in the project get ids from next_ in list order.
    for (std::size_t i = 0; i < service_.Monitor().Ports().size(); ++i)
        ids_.push_back(next_++);

    const auto rowsChanged = [this] {
        rowsChanged_ = true;
        Schedule();
    };
    // Cleared rows lose their ids, while next_ only counts up, so an id from this publisher is not
    // handed out twice.
    connect(&service_, &MonitorService::RowsCleared, this, [this, rowsChanged] {
        ids_.clear();
        rowsChanged();
    });
    // Appended rows are marked fresh, so the next batch carries their whole logs.
    connect(&service_, &MonitorService::RowsAppended, this, [this, rowsChanged](std::size_t first) {
        for (std::size_t i = first; i < service_.Monitor().Ports().size(); ++i) {
            ids_.push_back(next_);
            fresh_.push_back(next_++);
        }
        rowsChanged();
    });
    // The id is erased at the removed position, keeping ids_ aligned with the list.
    connect(&service_, &MonitorService::RowRemoved, this, [this, rowsChanged](std::size_t row) {
        if (row < ids_.size())
            ids_.erase(ids_.begin() + std::ptrdiff_t(row));
        rowsChanged();
    });
    connect(&service_, &MonitorService::RowChanged, this, rowsChanged);
    connect(&service_.Monitor(), &PortMonitor::MonitoringChanged, this, rowsChanged);
    connect(&service_, &MonitorService::IgnoredChanged, this, [this] {
        ignoredChanged_ = true;
        Schedule();
    });
    connect(&service_, &MonitorService::RetentionChanged, this, [this] {
        retentionChanged_ = true;
        Schedule();
    });
    connect(&service_, &MonitorService::ModifiedChanged, this, &MonitorPublisher::Schedule);
    connect(&service_, &MonitorService::FileNameChanged, this, &MonitorPublisher::Schedule);
    connect(&service_.Monitor(), &PortMonitor::AttemptIgnored, this, &MonitorPublisher::Schedule);
    // Only the log's last entry is queued, as the attempt just recorded; a row without an id or
    // with an empty log is skipped.
    connect(&service_, &MonitorService::AttemptRecorded, this, [this](std::size_t row) {
        const PortWatchList &ports = service_.Monitor().Ports();
        if (row >= ports.size() || row >= ids_.size() || ports[row].Log.empty())
            return;
        attempts_.push_back({ids_[row], ports[row].Log[ports[row].Log.size() - 1]});
        Schedule();
    });
}

void MonitorPublisher::Schedule()
{
    // Restarting a running timer would push the batch back; leaving it keeps the first change's
    // deadline, so a steady stream still leaves once an interval.
    if (!pacer_->isActive())
        pacer_->start();
}

std::vector<WireRow> MonitorPublisher::Rows(bool withLogs)
{
    const PortWatchList &ports = service_.Monitor().Ports();
    std::vector<WireRow> rows;
    rows.reserve(ports.size());
    // Both bounds keep the loop to rows that have ids.
    for (std::size_t i = 0; i < ports.size() && i < ids_.size(); ++i) {
        const bool fresh = std::find(fresh_.begin(), fresh_.end(), ids_[i]) != fresh_.end();
        // Logs go only in full batches or for fresh rows; other rows' logs grow through the
        // attempts list.
        rows.push_back(RowOf(ids_[i], ports[i], withLogs || fresh));
    }
    return rows;
}

MonitorBatch MonitorPublisher::Collect(bool full)
{
    PortMonitor &monitor = service_.Monitor();
    MonitorBatch batch;
    batch.Full = full;
    batch.Monitoring = monitor.IsMonitoring();
    batch.Listening = uint32_t(monitor.ListeningCount());
    batch.AttemptsSinceStart = monitor.AttemptsSinceStart();
    batch.IgnoredSinceStart = monitor.IgnoredSinceStart();
    batch.Modified = service_.Modified();
    batch.FileName = service_.FileName();

    // States change without a signal of their own (a row that stops
    // listening at Start), so each batch compares them.
    std::vector<std::string> states;
    for (std::size_t i = 0; i < monitor.Ports().size(); ++i)
        states.push_back(ListenStateText(monitor.Ports()[i]));
    // The rows go out when flagged, when any state text differs from the last sent, or in a full
    // batch; the states are kept either way for the next comparison.
    if (full || rowsChanged_ || states != sentStates_)
        batch.Rows = Rows(full);
    sentStates_ = std::move(states);
    // Ignore entries and retention are sent only when changed or in a full batch, so most batches
    // leave them empty.
    if (full || ignoredChanged_) {
        std::vector<std::string> texts;
        for (const IgnoreRange &range : monitor.Ignored().Ranges())
            texts.push_back(IgnoreEntryText(range));
        batch.Ignored = std::move(texts);
        batch.IgnoredUnread = monitor.Ignored().Unread();
    }
    if (full || retentionChanged_)
        batch.Retention = RetentionText(monitor.Retention());
    return batch;
}

void MonitorPublisher::Push()
{
    // Stopping the pacer cancels a timeout still pending when snapshot calls Push directly.
    pacer_->stop();
    MonitorBatch batch = Collect(false);
    // The moved-from vector is cleared after the move, so the next attempts start from an empty
    // list.
    batch.Attempts = std::move(attempts_);
    attempts_.clear();
    fresh_.clear();
    // Every flag is cleared only after Collect has read them.
    rowsChanged_ = ignoredChanged_ = retentionChanged_ = false;
    emit changed(EncodeMonitorBatch(batch));
}

QByteArray MonitorPublisher::snapshot()
{
    // What is pending goes to the windows already attached first, so that the
    // snapshot and the batches after it join without a gap.
    Push();
    // The full batch carries every row's log, so it needs none of the attempts just pushed.
    return EncodeMonitorBatch(Collect(true));
}

std::optional<std::size_t> MonitorPublisher::IndexOf(RowId id) const
{
    const auto found = std::find(ids_.begin(), ids_.end(), id);
    if (found == ids_.end())
        return std::nullopt;
    return std::size_t(found - ids_.begin());
}

QString MonitorPublisher::command(QByteArray bytes)
{
    const std::optional<MonitorCommand> command = DecodeMonitorCommand(bytes);
    if (!command)
        return QStringLiteral("The port monitor service could not read the command.");
    // An id no longer in ids_ gets this answer, so an edit or removal never lands on a different
    // row.
    const QString gone = QStringLiteral("This row is no longer in the port monitor service.");
    switch (command->What) {
    case MonitorCommand::AddRow:
        service_.AddRow(command->LocalPort, command->LocalAddress);
        break;
    case MonitorCommand::EditRow:
    case MonitorCommand::RemoveRow: {
        const std::optional<std::size_t> row = IndexOf(command->Row);
        if (!row)
            return gone;
        if (command->What == MonitorCommand::EditRow)
            service_.EditRow(*row, command->LocalPort, command->LocalAddress);
        else
            service_.RemoveRow(*row);
        break;
    }
    case MonitorCommand::SetIgnored: {
        IgnoreList list;
        for (const std::string &text : command->Ignored) {
            const IgnoreEntryParse parse = ParseIgnoreEntry(text);
            // One entry that does not parse refuses the whole list, and the service's list stays
            // as it was.
            if (!parse.Range)
                return ToQString(parse.Refusal);
            list.Add(*parse.Range);
        }
        list.AssignUnread(command->IgnoredUnread);
        service_.SetIgnored(std::move(list));
        break;
    }
    case MonitorCommand::SetRetention: {
        const std::optional<LogRetention> retention = ParseRetention(command->Retention);
        if (!retention)
            return QStringLiteral("The port monitor service could not read the retention.");
        service_.SetRetention(*retention);
        break;
    }
    }
    // An empty answer means carried out; the change itself reaches windows in a later batch
    // through the service's signals.
    return {};
}

QString MonitorPublisher::start()
{
    const StartOutcome outcome = service_.Start();
    // Rows may stop listening at Start without a signal, so a batch is scheduled to compare their
    // states.
    Schedule();
    return outcome.Result == StartResult::Started ? QString()
                                                  : ToQString(StartFailureText(outcome));
}

void MonitorPublisher::stop()
{
    service_.Stop();
    // Stopping changes states and counts, which the next batch carries.
    Schedule();
}

QString MonitorPublisher::save()
{
    const FileResult result = service_.Save();
    // The modified flag that a save clears goes out with the next batch.
    Schedule();
    return result.Ok ? QString() : ToQString(result.Text);
}

} // namespace zelto::monitor
