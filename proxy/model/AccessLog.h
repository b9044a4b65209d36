#pragma once
// The access log: one line per finished request (AccessRecord.h), written by a
// thread of its own. Sessions hand their record over and go on; the file, its
// rotation and the system log are this thread's business alone.

#include "common/core/UniqueFd.h"
#include "proxy/model/AccessRecord.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelto::proxy {

enum class LogRotation
{
    None,   // left to logrotate (SIGHUP reopens the file)
    BySize, // when the file would pass MaxBytes
    Daily   // at the first line of a new local day (by the line's own time)
};

struct AccessLogSettings
{
    std::string Path; // empty: no file
    LogRotation Rotation = LogRotation::None;
    int64_t MaxBytes = 10 << 20;
    // Old files kept on rotation: Path.1 (the newest) to Path.Keep.
    int Keep = 5;
    // Each line to the system log as well (facility local4, level info).
    bool ToSystemLog = false;
    // Where the log daemon listens.
    std::string SystemLogSocket = "/dev/log";
};

// What the log says about its file: that writing it failed (the file and the
// reason), or that it works again (with how many lines could not be
// written meanwhile). Each is said once per spell of trouble.
struct AccessLogNotice
{
    bool Failing = false;
    std::string Text;
};

// The system log's datagram for one line: "<166>ZeltoHTTPProxy[pid]: line"
// (local4.info; the daemon adds its own time).
std::string AccessSystemLogDatagram(long pid, std::string_view line);

class AccessLog
{
public:
    // Starts the writer; the file opens with the first line.
    explicit AccessLog(AccessLogSettings settings);
    // Writes what was added, then stops.
    ~AccessLog();
    AccessLog(const AccessLog &) = delete;
    AccessLog &operator=(const AccessLog &) = delete;

    // Hands a record over; never waits for the disk. Beyond MaxPending records
    // not yet written, records are dropped and counted.
    void Add(AccessRecord record);
    // The file is closed and opened again (by its name) before the next
    // line: after logrotate has moved it away.
    void Reopen();
    // New settings from the next line on (the file reopened).
    void Apply(AccessLogSettings settings);
    // Returns once everything added before the call is written (or could not
    // be).
    void Flush();
    // Who hears of trouble with the file (besides standard error, which
    // always does): called on the log's own thread, so it must not wait for
    // another.
    void SetNotices(std::function<void(const AccessLogNotice &)> hear);

    AccessLogSettings Settings() const;
    // The last failure to open or write the file, empty when none.
    std::string LastError() const;
    uint64_t Dropped() const;
    // Lines that could not be written to the file, in all.
    uint64_t Unwritten() const;

    static constexpr std::size_t MaxPending = 200000;
    // How long lines gather after a batch before the next is written.
    static constexpr std::chrono::milliseconds GatherTime{10};

private:
    void Run();
    void WriteBatch(const std::vector<AccessRecord> &batch);
    // Writes whole lines or none: what a failed write left of a line is cut
    // off again. True when everything was written.
    bool WriteLines(const std::string &text);
    void OpenFile();
    // These lines were not written, for this reason; the first failure of a
    // spell is told.
    void Failed(const std::string &reason, uint64_t lines);
    // Writing works (again): the end of a spell of failures is told.
    void Worked();
    void Tell(const AccessLogNotice &notice);
    void Rotate();
    void SendToSystemLog(const std::string &lines);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    // Guarded by mutex_.
    std::vector<AccessRecord> pending_;
    AccessLogSettings settings_;
    bool reopen_ = true;
    bool stop_ = false;
    bool writerWaiting_ = false;
    int flushWaiting_ = 0;
    uint64_t added_ = 0;
    uint64_t done_ = 0;
    uint64_t dropped_ = 0;
    uint64_t unwritten_ = 0;
    std::string error_;
    std::function<void(const AccessLogNotice &)> hear_;
    // The writer's own.
    AccessLogSettings current_;
    UniqueFd file_;
    int64_t size_ = 0;
    int day_ = -1;          // local day number of the open file's lines
    std::string openError_; // why the file could not be opened
    bool failing_ = false;  // the last try to open or write failed
    uint64_t lostInSpell_ = 0;
    // The end of a cut line could not be taken back: the next line starts
    // on a line of its own.
    bool cutLineLeft_ = false;
    UniqueFd systemLog_;
    std::thread thread_;
};

} // namespace zelto::proxy
