#pragma once
// Starting and stopping monitoring over the port list, and what one socket
// event does to it. The main window only shows messages and row texts.

#include "monitor/core/MonitorEngineUnit.h"
#include "monitor/core/PortWatchUnit.h"

#include <optional>

namespace zelto::monitor {

enum class StartResult
{
    Started,          // every row listens
    InitError,        // the event machinery is missing: nothing started
    CantCreateServer, // the row at FailedRow could not listen; later rows were not tried
};

struct StartOutcome
{
    StartResult Result = StartResult::Started;
    std::size_t FailedRow = 0;
};

// Closes the listening sockets still open, then opens one per row in list
// order and stops at the first row that cannot listen.
StartOutcome StartMonitoring(PortWatchList &ports, MonitorEngine &engine);

// Closes every row's listening socket. Accepted connections stay open.
void StopMonitoring(PortWatchList &ports);

// One event from the engine. An accept event without error accepts the
// connection and records it in the row that owns the listening socket; a
// close event closes the accepted connection. Returns the row recorded in.
std::optional<std::size_t> HandleSocketEvent(PortWatchList &ports, MonitorEngine &engine,
                                             int socket, int event, int error,
                                             const DateTimeStamp &now);

} // namespace zelto::monitor
