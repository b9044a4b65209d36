#pragma once
// One port monitor project at work: its rows, ignore list, log retention and
// alert settings (in a PortMonitor that listens and records), the file the
// project belongs to and whether it changed since that file was written,
// saves with the retention applied, and a save every few minutes while it is
// modified. The window drives one in its own process; zelto-idsd runs one as
// the machine's service. Every change goes through here and is signalled, so
// that a view or a control channel can follow it. Runs on the thread that
// made it, with an event loop.

#include "common/core/FileResult.h"
#include "monitor/core/PortMonitor.h"
#include "monitor/core/WallClock.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

class QTimer;

namespace zelto::monitor {

// A project file as read, before it becomes a service's.
struct ProjectContent
{
    PortWatchList Ports;
    IgnoreList Ignored;
    LogRetention Retention;
    FileResult Result;
};

// Reads `path`; touches nothing shared, so it may run on any thread (a big
// log takes seconds).
ProjectContent ReadProjectContent(const std::string &path);

class MonitorService : public QObject
{
    Q_OBJECT
public:
    explicit MonitorService(QObject *parent = nullptr);
    ~MonitorService() override;
    MonitorService(const MonitorService &) = delete;
    MonitorService &operator=(const MonitorService &) = delete;

    // The rows, the engine, the ignore list, the retention and the alerts.
    // Read freely; change the project through the methods below, which keep
    // the modified state.
    PortMonitor &Monitor() { return *monitor_; }
    const PortMonitor &Monitor() const { return *monitor_; }

    // The project's file; empty while it has none.
    const std::string &FileName() const { return fileName_; }
    // The file the next Save writes (Save as; the origin of a copy).
    void SetFileName(std::string path);
    // Something the file keeps (a row, the ignore list, the retention, an
    // attempt recorded) changed since it was last read or written whole.
    bool Modified() const { return modified_; }
    void SetModified(bool modified);

    // No rows, no ignore list, logs kept whole, no file, not modified.
    // Monitoring stays as it was.
    void Clear();
    // After Clear: the content read from the project's own file (FileName).
    // A file not read whole is kept aside before the first save replaces it.
    // Not modified. Returns the read's result.
    FileResult TakeFileContent(ProjectContent content);
    // After Clear: a copy's content (a recovery copy) as the project of
    // `origin` (empty: none). Modified, since `origin` does not hold it.
    FileResult TakeCopyContent(ProjectContent content, std::string origin);
    // Clear, then the file at `path` read on this thread and taken.
    FileResult Open(const std::string &path);
    // Writes the project to FileName, which it needs: the logs are cut by
    // the retention first, and a file not read whole is kept aside first
    // (nothing is written when that fails). Not modified after a whole write.
    FileResult Save();
    // Writes the project as it is to `path` (a recovery copy); the file name
    // and the modified state stay.
    FileResult WriteCopy(const std::string &path) const;

    // Saves every `interval` while modified and named; zero: never (the
    // window's own project is saved when the user says).
    void SetAutoSave(std::chrono::milliseconds interval);
    // The time a save applies the retention at (tests).
    void SetClock(std::function<WallClockTime()> clock) { clock_ = std::move(clock); }

    // The project's changes; each one is to be saved.
    void AddRow(int32_t localPort, const std::string &localAddress);
    void EditRow(std::size_t row, int32_t localPort, const std::string &localAddress);
    void RemoveRow(std::size_t row);
    void SetIgnored(IgnoreList ignored);
    void SetRetention(LogRetention retention);

    // System log lines for recorded attempts: on unless turned off. A
    // program setting, not the project's.
    void SetSystemLogEnabled(bool enabled);

    // As PortMonitor::Start and Stop.
    StartOutcome Start();
    void Stop();

    // At the end: the system log lines still waiting are sent, for
    // `wait` at most; how many could not be is said on standard error.
    // Returns that number.
    std::size_t SendWaitingAlerts(std::chrono::milliseconds wait = SystemLogEndWait);
    static constexpr std::chrono::seconds SystemLogEndWait{3};

signals:
    void ModifiedChanged(bool modified);
    void FileNameChanged(const QString &path);
    // Every row is gone (before Clear returns).
    void RowsCleared();
    // Rows from `first` on are new.
    void RowsAppended(std::size_t first);
    // A row's port or address was edited.
    void RowChanged(std::size_t row);
    void RowRemoved(std::size_t row);
    void IgnoredChanged();
    void RetentionChanged();
    // An attempt was recorded in this row (the project is modified by then).
    void AttemptRecorded(std::size_t row);
    // The project was written whole to its file.
    void Saved(const QString &path);
    // An autosave that failed, for whoever can tell someone.
    void AutoSaveFailed(const zelto::FileResult &result);

private:
    std::size_t Append(ProjectContent &content);
    void AutoSave();

    PortMonitor *monitor_;
    QTimer *autoSaveTimer_;
    std::string fileName_;
    // The file read that the program holds only part of: kept aside before
    // the first save replaces it.
    std::string keepAside_;
    std::function<WallClockTime()> clock_ = WallClockNow;
    bool modified_ = false;
};

} // namespace zelto::monitor
