#pragma once
// The port monitor's working state: the ordered list of watched ports, each
// with its last attempt, its listening socket while monitoring runs, and its
// connection log. Row texts of the port list come from here.

#include "monitor/core/ConnectionLog.h"
#include "monitor/core/MonitorEngine.h"
#include "monitor/core/WallClock.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelto::monitor {

inline constexpr std::size_t MaxAddressLength = 255;

struct PortWatch
{
    int32_t LocalPort = 0;
    std::string LocalAddress;
    // The last attempt's time; none while the port has seen no attempt.
    std::optional<WallClockTime> LastConnect;
    int32_t RemotePort = 0;
    std::string RemoteAddress;
    ListeningSocket Socket;
    // Why the last Start could not listen on this row ("<reason> (port N)");
    // empty while it listens or monitoring is stopped.
    std::string ListenFailure;
    ConnectionLog Log;
    // "From port" shows RemotePort: after an attempt, or for a port read from
    // a project file. A port just added shows it empty.
    bool RemotePortShown = false;
};

enum PortColumn
{
    ColumnIP,
    ColumnPort,
    ColumnLastConnect,
    ColumnFromIP,
    ColumnFromPort
};
inline constexpr int PortColumnCount = 5;

// "IP", "Port", "Last connect", "From (IP)", "From port".
const std::array<const char *, PortColumnCount> &PortColumnCaptions();

// The five column texts of a row. "Last connect" is empty while the port has
// seen no attempt.
std::array<std::string, PortColumnCount> RowTexts(const PortWatch &watch);

// The row's state beside its columns: "Listening", the reason it could not
// listen, or nothing while monitoring is stopped.
inline constexpr const char *ListeningText = "Listening";
std::string ListenStateText(const PortWatch &watch);

// Sets the last-attempt fields and appends the attempt to the log.
void RecordAttempt(PortWatch &watch, WallClockTime time, const IpAddress &address, uint16_t port);

} // namespace zelto::monitor
