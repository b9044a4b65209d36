/*
 * Starts and stops listening over the port list through the engine, and routes one socket event to
 * the row that owns it. StartMonitoring resets every row's socket through StopMonitoring before
 * asking the engine for one listener per row. HandleSocketEvent finds the row by its listening
 * socket and records the accepted peer there with RecordAttempt.
 */
#include "monitor/core/MonitorUnit.h"

namespace zelto::monitor {

StartOutcome StartMonitoring(PortWatchList &ports, MonitorEngine &engine)
{
    if (!engine.IsReady())
        return {StartResult::InitError, 0};
    // Resetting first keeps a repeated start from leaving earlier listeners open. Rows before a
    // failure stay listening: with three rows and row 1 failing, row 0 listens, row 2 is never
    // tried, and the outcome is {CantCreateServer, 1}.
    StopMonitoring(ports);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        PortWatch &watch = ports[i];
        watch.Socket = engine.Listen(watch.LocalAddress, watch.LocalPort);
        if (!watch.Socket.valid())
            return {StartResult::CantCreateServer, i};
    }
    return {};
}

void StopMonitoring(PortWatchList &ports)
{
    for (std::size_t i = 0; i < ports.size(); ++i)
        ports[i].Socket.reset();
}

std::optional<std::size_t> HandleSocketEvent(PortWatchList &ports, MonitorEngine &engine,
                                             int socket, int event, int error,
                                             const DateTimeStamp &now)
{
    if (event == SocketEventClose) {
        engine.CloseAccepted(socket);
        return std::nullopt;
    }
    // An accept that reports an error, or any other event kind, is ignored and records nothing.
    if (event != SocketEventAccept || error != 0)
        return std::nullopt;
    const auto peer = engine.Accept(socket);
    const auto row = ports.FindBySocket(socket);
    // An accept on a socket that no row owns is not recorded.
    if (!peer || !row)
        return std::nullopt;
    RecordAttempt(ports[*row], now, peer->Address, peer->Port);
    return row;
}

} // namespace zelto::monitor
