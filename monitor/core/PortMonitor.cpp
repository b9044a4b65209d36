#include "monitor/core/PortMonitor.h"

namespace zelto::monitor {

PortMonitor::PortMonitor(QObject *parent) : QObject(parent)
{
    engine_.SetEventSink(
        [this](int socket, int event, int error) { HandleSocketEvent(socket, event, error); });
}

PortMonitor::~PortMonitor() = default;

StartOutcome PortMonitor::Start()
{
    if (!engine_.IsReady())
        return {StartResult::InitError, 0};
    Stop();
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        PortWatch &watch = ports_[i];
        int error = 0;
        watch.Socket = engine_.Listen(watch.LocalAddress, watch.LocalPort, &error);
        if (!watch.Socket.valid())
            return {StartResult::CantCreateServer, i, error,
                    int32_t(uint32_t(watch.LocalPort) & 0xFFFFu)};
    }
    return {};
}

void PortMonitor::Stop()
{
    for (std::size_t i = 0; i < ports_.size(); ++i)
        ports_[i].Socket.reset();
}

void PortMonitor::HandleSocketEvent(int socket, int event, int error)
{
    if (event == SocketEventClose) {
        engine_.CloseAccepted(socket);
        return;
    }
    if (event != SocketEventAccept || error != 0)
        return;
    const auto peer = engine_.Accept(socket);
    const auto row = ports_.FindBySocket(socket);
    if (!peer || !row)
        return;
    RecordAttempt(ports_[*row], NowStamp(), peer->Address, peer->Port);
    emit AttemptRecorded(*row);
}

} // namespace zelto::monitor
