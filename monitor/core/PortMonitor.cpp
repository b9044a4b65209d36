/*
 * Turns start and stop requests into one listening socket per row, and turns the engine's accept
 * events into recorded attempts. The constructor routes every engine event into HandleEngineEvent.
 * Start tries every row and gathers the failures rather than stopping at the first. An accepted
 * connection is closed and counted when its source is ignored. Otherwise it is recorded in the row
 * that owns the listening socket, counted, announced through alerts_, and reported with
 * AttemptRecorded.
 */
#include "monitor/core/PortMonitor.h"

namespace zelto::monitor {

std::string StartFailureText(const StartOutcome &outcome)
{
    switch (outcome.Result) {
    case StartResult::Started:
        break;
    case StartResult::SetUpError:
        return "Can't set up socket monitoring\n" + SystemErrorText(outcome.Error);
    case StartResult::CantCreateServer: {
        std::string text = "Can't create server";
        // Rows are counted from 0 in FailedRow and shown counted from 1, so a failure at index 2
        // prints "Row 3, ...".
        for (const FailedRow &failed : outcome.Failed)
            text += "\nRow " + std::to_string(failed.Row + 1) + ", " + failed.Address + ": " +
                    failed.Reason;
        return text;
    }
    }
    return {};
}

PortMonitor::PortMonitor(QObject *parent) : QObject(parent)
{
    engine_.SetEventSink([this](const EngineEvent &event) { HandleEngineEvent(event); });
}

PortMonitor::~PortMonitor() = default;

StartOutcome PortMonitor::Start()
{
    // This return comes before CloseAll, so sockets and failures from an earlier Start stay as
    // they were. monitoring_ is unchanged and no signal is emitted.
    if (!engine_.IsReady())
        return {StartResult::SetUpError, engine_.SetUpError(), {}};
    // CloseAll also clears every ListenFailure, so the empty check below sees only this Start's
    // failures.
    CloseAll();
    StartOutcome outcome;
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        PortWatch &watch = ports_[i];
        // A refusal from ListenProblem is kept as the row's failure, and the engine is never asked
        // for that row.
        if (auto problem = ListenProblem(watch.LocalAddress, watch.LocalPort)) {
            watch.ListenFailure = std::move(*problem);
        } else {
            int error = 0;
            watch.Socket = engine_.Listen(watch.LocalAddress, watch.LocalPort, &error);
            if (!watch.Socket.valid())
                watch.ListenFailure = SocketErrorLine(error, watch.LocalPort);
        }
        if (!watch.ListenFailure.empty())
            outcome.Failed.push_back({i, watch.LocalAddress, watch.ListenFailure});
    }
    if (!outcome.Failed.empty())
        outcome.Result = StartResult::CantCreateServer;
    // Rows that all failed leave monitoring off, with their reasons shown.
    monitoring_ = ports_.empty() || ListeningCount() > 0;
    attemptsSinceStart_ = 0;
    ignoredSinceStart_ = 0;
    emit MonitoringChanged();
    return outcome;
}

void PortMonitor::CloseAll()
{
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        ports_[i].Socket.reset();
        ports_[i].ListenFailure.clear();
    }
}

void PortMonitor::Stop()
{
    CloseAll();
    monitoring_ = false;
    emit MonitoringChanged();
}

std::size_t PortMonitor::ListeningCount() const
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < ports_.size(); ++i)
        count += ports_[i].Socket.valid() ? 1 : 0;
    return count;
}

void PortMonitor::HandleEngineEvent(const EngineEvent &event)
{
    if (event.Kind != SocketEvent::Accepted)
        return;
    // The ignore check comes before the row lookup, so an ignored attempt is counted even on a
    // socket that no row owns. A negative Connection means there is nothing to close.
    if (ignored_.Matches(event.Peer.Address)) {
        if (event.Connection >= 0)
            engine_.CloseConnection(event.Connection);
        ++ignoredSinceStart_;
        emit AttemptIgnored();
        return;
    }
    const auto row = ports_.FindBySocket(event.Socket);
    // An accept on a socket that no row owns is dropped without being counted or signalled.
    if (!row)
        return;
    PortWatch &watch = ports_[*row];
    const WallClockTime now = WallClockNow();
    RecordAttempt(watch, now, event.Peer.Address, event.Peer.Port);
    ++attemptsSinceStart_;
    // The announcement is built from the row's fields after RecordAttempt, so it carries the
    // remote address as text and the port as set there.
    alerts_.Announce({now, watch.RemoteAddress, watch.RemotePort, watch.LocalAddress,
                      TcpPortOf(watch.LocalPort)});
    emit AttemptRecorded(*row);
}

} // namespace zelto::monitor
