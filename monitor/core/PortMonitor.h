#pragma once
// The port monitor's working core: the port list and the engine that listens
// for it. It turns the engine's events into log lines in their rows and says
// which row changed; the main window only shows rows and runs dialogs. Runs
// on the thread of its event loop (the GUI thread); nothing is locked.

#include "monitor/core/AttemptAlerts.h"
#include "monitor/core/IgnoreList.h"
#include "monitor/core/LogRetention.h"
#include "monitor/core/MonitorEngine.h"
#include "monitor/core/PortWatchList.h"

#include <QObject>

#include <cstddef>
#include <string>

namespace zelto::monitor {

enum class StartResult
{
    Started,          // every row listens
    SetUpError,       // the event machinery could not be set up: nothing started
    CantCreateServer, // the row at FailedRow could not listen; later rows were not tried
};

struct StartOutcome
{
    StartResult Result = StartResult::Started;
    std::size_t FailedRow = 0;
    // The system's error number; for CantCreateServer also the port the row
    // listens on (TcpPortOf its LocalPort).
    int Error = 0;
    uint16_t Port = 0;
};

// What the window says when Start did not start everything: what failed on
// this system, then the system's reason.
std::string StartFailureText(const StartOutcome &outcome);

class PortMonitor : public QObject
{
    Q_OBJECT

public:
    explicit PortMonitor(QObject *parent = nullptr);
    ~PortMonitor() override;

    PortWatchList &Ports() { return ports_; }
    const PortWatchList &Ports() const { return ports_; }
    MonitorEngine &Engine() { return engine_; }
    // Where each recorded attempt goes beyond its row.
    AttemptAlerts &Alerts() { return alerts_; }
    // The project's sources whose attempts are closed at once and not
    // recorded. Kept with the port list in the project file.
    IgnoreList &Ignored() { return ignored_; }
    const IgnoreList &Ignored() const { return ignored_; }
    // How much of the logs the project keeps when it is saved.
    LogRetention &Retention() { return retention_; }

    // Closes the listening sockets still open, then opens one per row in list
    // order and stops at the first row that cannot listen.
    StartOutcome Start();
    // Closes every row's listening socket. Accepted connections stay open.
    void Stop();

signals:
    // An attempt was recorded in this row: its last-attempt columns and its
    // log have changed.
    void AttemptRecorded(std::size_t row);

private:
    // An accepted connection is recorded, stamped now, in the row that owns
    // the listening socket, and announced; one from an ignored source is
    // closed at once and leaves no trace.
    void HandleEngineEvent(const EngineEvent &event);

    // Rows close their listening sockets through the engine, so it is
    // declared first and destroyed last.
    MonitorEngine engine_;
    PortWatchList ports_;
    AttemptAlerts alerts_;
    IgnoreList ignored_;
    LogRetention retention_;
};

} // namespace zelto::monitor
