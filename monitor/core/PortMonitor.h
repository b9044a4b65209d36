#pragma once
// The port monitor's working core: the port list and the engine that listens
// for it. It turns the engine's events into log lines in their rows and says
// which row changed; the main window only shows rows and runs dialogs. Runs
// on the thread of its event loop (the GUI thread); nothing is locked.

#include "monitor/core/MonitorEngine.h"
#include "monitor/core/PortWatchList.h"

#include <QObject>

#include <cstddef>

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
    // CantCreateServer: the system's error number and the port (the low 16
    // bits of the row's LocalPort) of the step that failed.
    int Error = 0;
    int32_t Port = 0;
};

class PortMonitor : public QObject
{
    Q_OBJECT

public:
    explicit PortMonitor(QObject *parent = nullptr);
    ~PortMonitor() override;

    PortWatchList &Ports() { return ports_; }
    const PortWatchList &Ports() const { return ports_; }
    MonitorEngine &Engine() { return engine_; }

    // Closes the listening sockets still open, then opens one per row in list
    // order and stops at the first row that cannot listen.
    StartOutcome Start();
    // Closes every row's listening socket. Accepted connections stay open.
    void Stop();

    // One event from the engine. An accept event without error accepts the
    // connection and records it, stamped now, in the row that owns the
    // listening socket; a close event closes the accepted connection.
    void HandleSocketEvent(int socket, int event, int error);

signals:
    // An attempt was recorded in this row: its last-attempt columns and its
    // log have changed.
    void AttemptRecorded(std::size_t row);

private:
    // Rows close their listening sockets through the engine, so it is
    // declared first and destroyed last.
    MonitorEngine engine_;
    PortWatchList ports_;
};

} // namespace zelto::monitor
