#include "monitor/core/PortMonitor.h"

namespace zelto::monitor {

std::string StartFailureText(const StartOutcome &outcome)
{
    switch (outcome.Result) {
    case StartResult::Started:
        break;
    case StartResult::SetUpError:
        return "Can't set up socket monitoring\n" + SystemErrorText(outcome.Error);
    case StartResult::CantCreateServer:
        return "Can't create server\n" + SocketErrorLine(outcome.Error, outcome.Port);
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
    if (!engine_.IsReady())
        return {StartResult::SetUpError, 0, engine_.SetUpError()};
    Stop();
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        PortWatch &watch = ports_[i];
        int error = 0;
        watch.Socket = engine_.Listen(watch.LocalAddress, watch.LocalPort, &error);
        if (!watch.Socket.valid())
            return {StartResult::CantCreateServer, i, error, TcpPortOf(watch.LocalPort)};
    }
    return {};
}

void PortMonitor::Stop()
{
    for (std::size_t i = 0; i < ports_.size(); ++i)
        ports_[i].Socket.reset();
}

void PortMonitor::HandleEngineEvent(const EngineEvent &event)
{
    if (event.Kind != SocketEvent::Accepted)
        return;
    if (ignored_.Matches(event.Peer.Address)) {
        if (event.Connection >= 0)
            engine_.CloseConnection(event.Connection);
        return;
    }
    const auto row = ports_.FindBySocket(event.Socket);
    if (!row)
        return;
    PortWatch &watch = ports_[*row];
    const WallClockTime now = WallClockNow();
    RecordAttempt(watch, now, event.Peer.Address, event.Peer.Port);
    alerts_.Announce({now, watch.RemoteAddress, watch.RemotePort, watch.LocalAddress,
                      TcpPortOf(watch.LocalPort)});
    emit AttemptRecorded(*row);
}

} // namespace zelto::monitor
