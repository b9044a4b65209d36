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
#include <vector>

namespace zelto::monitor {

enum class StartResult
{
    Started,          // every row listens
    SetUpError,       // the event machinery could not be set up: nothing started
    CantCreateServer, // the rows in Failed could not listen; every other row does
};

// A row Start could not listen on, and why (its ListenFailure).
struct FailedRow
{
    std::size_t Row = 0;
    std::string Address;
    std::string Reason;
};

struct StartOutcome
{
    StartResult Result = StartResult::Started;
    // SetUpError only: the system's error number.
    int Error = 0;
    // CantCreateServer only, in list order.
    std::vector<FailedRow> Failed;
};

// What the window says when Start did not start everything: what failed on
// this system, then the reason; for rows, one line per failed row
// ("Row 3, 127.0.0.1: Address already in use (port 8080)", counted from 1).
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
    // order. A row that cannot listen keeps its reason and the others go on.
    // Monitoring is on afterwards when a row listens or there is none; the
    // attempt count starts again from zero.
    StartOutcome Start();
    // Closes every row's listening socket and forgets the rows' failures.
    // Accepted connections stay open.
    void Stop();

    bool IsMonitoring() const { return monitoring_; }
    std::size_t ListeningCount() const;
    // Attempts recorded since the last Start.
    uint64_t AttemptsSinceStart() const { return attemptsSinceStart_; }
    // Attempts from sources on the ignore list since the last Start: closed
    // at once, recorded nowhere, but counted, so a list that swallows
    // everything does not go unseen.
    uint64_t IgnoredSinceStart() const { return ignoredSinceStart_; }

signals:
    // Monitoring was started or stopped: rows' states have changed.
    void MonitoringChanged();
    // An attempt was recorded in this row: its last-attempt columns and its
    // log have changed.
    void AttemptRecorded(std::size_t row);
    // An attempt from an ignored source was closed.
    void AttemptIgnored();

private:
    // An accepted connection is recorded, stamped now, in the row that owns
    // the listening socket, and announced; one from an ignored source is
    // closed at once and leaves no trace.
    void HandleEngineEvent(const EngineEvent &event);
    void CloseAll();

    // Rows close their listening sockets through the engine, so it is
    // declared first and destroyed last.
    MonitorEngine engine_;
    PortWatchList ports_;
    AttemptAlerts alerts_;
    IgnoreList ignored_;
    LogRetention retention_;
    bool monitoring_ = false;
    uint64_t attemptsSinceStart_ = 0;
    uint64_t ignoredSinceStart_ = 0;
};

} // namespace zelto::monitor
