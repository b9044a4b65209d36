#pragma once
// The records an attached window and zelto-idsd exchange: batches of what
// changed in the project (rows, their states and counts, the ignore list,
// the retention, each attempt as a typed record) and the window's commands.
// Decoders refuse bytes they cannot read whole, never guess.

#include "monitor/core/ConnectionLog.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelto::monitor {

// A row's number in the service, stable while the row lives.
using RowId = uint64_t;

struct WireRow
{
    RowId Id = 0;
    int32_t LocalPort = 0;
    std::string LocalAddress;
    // "Listening", why not, or nothing while stopped.
    std::string State;
    // The row's whole log: in a snapshot, and for rows the window has not
    // seen; none otherwise.
    std::optional<std::vector<LogEntry>> Log;
    std::vector<std::string> LogTexts; // the texts of the log's text entries
    // The last attempt as the row's columns show it.
    std::optional<int64_t> LastConnect; // ms of WallClockTime
    std::string RemoteAddress;
    int32_t RemotePort = 0;
    bool RemotePortShown = false;
};

struct WireAttempt
{
    RowId Row = 0;
    LogEntry Entry; // never a text entry
};

struct MonitorBatch
{
    bool Full = false;
    // Sent in every batch: small.
    bool Monitoring = false;
    uint32_t Listening = 0;
    uint64_t AttemptsSinceStart = 0;
    uint64_t IgnoredSinceStart = 0;
    bool Modified = false;
    std::string FileName;
    // Every row in list order, when the rows or their states changed.
    std::optional<std::vector<WireRow>> Rows;
    std::optional<std::vector<std::string>> Ignored; // entries as shown, then unread
    std::optional<std::vector<std::string>> IgnoredUnread;
    std::optional<std::string> Retention; // RetentionText
    // Attempts since the last batch, in the order they were recorded.
    std::vector<WireAttempt> Attempts;
};

struct MonitorCommand
{
    enum Kind : uint8_t
    {
        AddRow,
        EditRow,
        RemoveRow,
        SetIgnored,
        SetRetention,
    };
    Kind What = AddRow;
    RowId Row = 0;
    int32_t LocalPort = 0;
    std::string LocalAddress;
    std::vector<std::string> Ignored;
    std::vector<std::string> IgnoredUnread;
    std::string Retention;
};

QByteArray EncodeMonitorBatch(const MonitorBatch &batch);
std::optional<MonitorBatch> DecodeMonitorBatch(const QByteArray &bytes);
QByteArray EncodeMonitorCommand(const MonitorCommand &command);
std::optional<MonitorCommand> DecodeMonitorCommand(const QByteArray &bytes);

} // namespace zelto::monitor
