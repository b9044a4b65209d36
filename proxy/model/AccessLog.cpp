/*
 * Writes the access log on a thread of its own. Add appends records to pending_ under mutex_, and
 * it wakes the writer only while the writer sits in its main wait. Run swaps pending_ out as a
 * batch and takes current_ from settings_ when reopen_ is set. reopen_ starts true, so the first
 * batch loads the settings. WriteBatch formats the lines, rotates the file, writes the text and
 * sends each line to the system log. Flush waits on written_ until done_ reaches the added_ count
 * taken at the call. Failed and Worked turn a spell of write failures into two notices, sent to
 * standard error and to the hear_ callback.
 */
#include "proxy/model/AccessLog.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace zelto::proxy {

namespace {

// Local4 (20) at level info (6).
constexpr int Local4Info = 20 * 8 + 6;

// Makes a key that differs for any two local days, since tm_yday stays below 1000: tm_year 125 and
// tm_yday 40 give 125040.
int LocalDay(std::time_t time)
{
    std::tm local{};
    ::localtime_r(&time, &local);
    return local.tm_year * 1000 + local.tm_yday;
}

int LocalDay(std::chrono::system_clock::time_point time)
{
    return LocalDay(std::chrono::system_clock::to_time_t(time));
}

// Writes the text; returns 0, or the error that stopped it with `done`
// bytes written.
int WriteAll(int fd, std::string_view text, std::size_t &done)
{
    done = 0;
    // A short write goes on from done, and EINTR retries. A zero result counts as ENOSPC, so the
    // loop cannot spin without progress.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return ENOSPC;
        done += std::size_t(n);
    }
    return 0;
}

uint64_t CountLines(std::string_view text)
{
    return uint64_t(std::count(text.begin(), text.end(), '\n'));
}

} // namespace

std::string AccessSystemLogDatagram(long pid, std::string_view line)
{
    std::string datagram =
        "<" + std::to_string(Local4Info) + ">ZeltoHTTPProxy[" + std::to_string(pid) + "]: ";
    datagram += line;
    return datagram;
}

AccessLog::AccessLog(AccessLogSettings settings) : settings_(std::move(settings))
{
    // thread_ is the last member, so every other member is already constructed when Run starts.
    thread_ = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "access log");
        Run();
    });
}

AccessLog::~AccessLog()
{
    {
        std::lock_guard lock(mutex_);
        // stop_ is set under the lock so the writer's wait predicates see it. The join then waits
        // until Run has written everything pending.
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void AccessLog::Add(AccessRecord record)
{
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        // A dropped record is not counted in added_, so Flush never waits for it.
        if (pending_.size() >= MaxPending) {
            ++dropped_;
            return;
        }
        pending_.push_back(std::move(record));
        ++added_;
        // Only the first Add after the writer began waiting notifies. Later ones, and those made
        // during the gather time, append silently.
        wake = std::exchange(writerWaiting_, false);
    }
    if (wake)
        wake_.notify_one();
}

void AccessLog::Reopen()
{
    {
        std::lock_guard lock(mutex_);
        reopen_ = true;
        writerWaiting_ = false;
    }
    wake_.notify_one();
}

void AccessLog::Apply(AccessLogSettings settings)
{
    {
        std::lock_guard lock(mutex_);
        settings_ = std::move(settings);
        reopen_ = true;
        writerWaiting_ = false;
    }
    wake_.notify_one();
}

void AccessLog::Flush()
{
    std::unique_lock lock(mutex_);
    // The target is the count of records added so far. done_ rises by every record the writer
    // handled, whether it was written or not, so Flush also returns after failures.
    const uint64_t target = added_;
    // A nonzero flushWaiting_ ends the writer's gather wait early.
    ++flushWaiting_;
    wake_.notify_one();
    written_.wait(lock, [&] { return done_ >= target; });
    --flushWaiting_;
}

AccessLogSettings AccessLog::Settings() const
{
    std::lock_guard lock(mutex_);
    return settings_;
}

std::string AccessLog::LastError() const
{
    std::lock_guard lock(mutex_);
    return error_;
}

uint64_t AccessLog::Dropped() const
{
    std::lock_guard lock(mutex_);
    return dropped_;
}

uint64_t AccessLog::Unwritten() const
{
    std::lock_guard lock(mutex_);
    return unwritten_;
}

void AccessLog::SetNotices(std::function<void(const AccessLogNotice &)> hear)
{
    std::lock_guard lock(mutex_);
    hear_ = std::move(hear);
}

void AccessLog::Tell(const AccessLogNotice &notice)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, notice.Text.c_str());
    std::fflush(stderr);
    // hear_ is copied under the lock and called outside it. The callback can therefore call
    // LastError or SetNotices without deadlocking on mutex_.
    std::function<void(const AccessLogNotice &)> hear;
    {
        std::lock_guard lock(mutex_);
        hear = hear_;
    }
    if (hear)
        hear(notice);
}

void AccessLog::Failed(const std::string &reason, uint64_t lines)
{
    // lostInSpell_ belongs to the writer and needs no lock. Only the first failure of a spell is
    // told: failed batches of 2, 5 and 1 lines give one notice, and Worked later reports 8 lines.
    lostInSpell_ += lines;
    {
        std::lock_guard lock(mutex_);
        error_ = current_.Path + ": " + reason;
        unwritten_ += lines;
    }
    if (std::exchange(failing_, true))
        return;
    // The reason first: a status bar too narrow for the whole still shows it.
    Tell({true, "Access log not written: " + reason + " (" + current_.Path +
                    "). Lines are counted and tried again with each new one."});
}

void AccessLog::Worked()
{
    if (!std::exchange(failing_, false))
        return;
    const uint64_t lost = std::exchange(lostInSpell_, 0);
    {
        std::lock_guard lock(mutex_);
        error_.clear();
    }
    Tell({false, "Access log written again; " + std::to_string(lost) +
                     (lost == 1 ? " line" : " lines") + " could not be written (" + current_.Path +
                     ")."});
}

void AccessLog::Run()
{
    std::vector<AccessRecord> batch;
    bool wrote = false;
    for (;;) {
        bool reopen = false;
        bool stopping = false;
        {
            std::unique_lock lock(mutex_);
            // After a batch, lines gather for a moment: while the writer is
            // not waiting, sessions append without waking it, so a busy
            // proxy costs one wake-up and one write per batch, not per line.
            if (wrote)
                wake_.wait_for(lock, GatherTime,
                               [&] { return stop_ || reopen_ || flushWaiting_ > 0; });
            // writerWaiting_ is true only around this wait, which is what lets Add skip notifying
            // at other times.
            writerWaiting_ = true;
            wake_.wait(lock, [&] { return !pending_.empty() || reopen_ || stop_; });
            writerWaiting_ = false;
            // The swap hands over the records and leaves the emptied batch vector in pending_,
            // which keeps its capacity.
            batch.swap(pending_);
            reopen = std::exchange(reopen_, false);
            // New settings take effect only here, so current_ can be read by the writer without
            // the lock.
            if (reopen)
                current_ = settings_;
            stopping = stop_;
        }
        // Closing both descriptors makes the next batch open the file and the socket anew, by
        // name.
        if (reopen) {
            file_.reset();
            systemLog_.reset();
        }
        // A wake-up for a reopen or a stop alone brings an empty batch, which WriteBatch skips.
        WriteBatch(batch);
        {
            std::lock_guard lock(mutex_);
            done_ += batch.size();
            // Stopping only once everything handed over is written.
            stopping = stopping && pending_.empty() && !reopen_;
        }
        written_.notify_all();
        // Only a round that wrote something starts the next round with the gather wait.
        wrote = !batch.empty();
        batch.clear();
        if (stopping)
            return;
    }
}

void AccessLog::OpenFile()
{
    file_.reset(::open(current_.Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640));
    struct stat status
    {
    };
    // errno comes from open or fstat. It is kept in openError_ for the notice that Failed sends
    // when lines find no open file.
    if (!file_ || ::fstat(file_.get(), &status) != 0) {
        openError_ = std::strerror(errno);
        file_.reset();
        return;
    }
    openError_.clear();
    // size_ counts the bytes already in the file and drives BySize rotation.
    size_ = status.st_size;
    // Lines already there are of the day the file was last written.
    day_ = size_ > 0 ? LocalDay(status.st_mtim.tv_sec) : -1;
    // A file opened afresh starts on a line of its own when the last
    // write left a piece (a file not rotated since).
    cutLineLeft_ = cutLineLeft_ && size_ > 0;
}

void AccessLog::Rotate()
{
    file_.reset();
    // With Keep 3: Path.3 is removed, Path.2 becomes Path.3, Path.1 becomes Path.2, Path becomes
    // Path.1, and a fresh Path is opened. A Keep below 1 acts as 1.
    const int keep = std::max(current_.Keep, 1);
    const auto old = [&](int n) { return current_.Path + "." + std::to_string(n); };
    ::unlink(old(keep).c_str());
    for (int n = keep - 1; n >= 1; --n)
        ::rename(old(n).c_str(), old(n + 1).c_str());
    ::rename(current_.Path.c_str(), old(1).c_str());
    OpenFile();
}

bool AccessLog::WriteLines(const std::string &text)
{
    std::size_t done = 0;
    // The piece of a cut line left by an earlier write is ended first, so the new text starts on a
    // line of its own.
    if (cutLineLeft_) {
        if (const int error = WriteAll(file_.get(), "\n", done); error != 0) {
            Failed(std::strerror(error), CountLines(text));
            return false;
        }
        cutLineLeft_ = false;
        ++size_;
    }
    const int error = WriteAll(file_.get(), text, done);
    if (error == 0) {
        size_ += int64_t(text.size());
        Worked();
        return true;
    }
    // The lines written whole stay; the piece of the next one goes again.
    const std::size_t whole = done == 0 ? 0 : text.rfind('\n', done - 1) + 1;
    // With text "a\nbc\n" and 3 bytes written, rfind finds position 1, so whole is 2. The stray
    // "b" is truncated away and one line counts as failed. If fstat or ftruncate fails,
    // cutLineLeft_ stays set for the next write.
    if (done > whole) {
        struct stat status
        {
        };
        cutLineLeft_ = ::fstat(file_.get(), &status) != 0 ||
                       ::ftruncate(file_.get(), status.st_size - off_t(done - whole)) != 0;
    }
    size_ += int64_t(whole);
    Failed(std::strerror(error), CountLines(std::string_view(text).substr(whole)));
    return false;
}

void AccessLog::WriteBatch(const std::vector<AccessRecord> &batch)
{
    if (batch.empty())
        return;
    const bool toFile = !current_.Path.empty();
    // A file that could not be opened is tried again with every batch.
    if (toFile && !file_)
        OpenFile();
    std::string text;
    uint64_t notOpen = 0;
    // writeOut is called before each rotation, so the lines gathered so far land in the old file.
    const auto writeOut = [&] {
        if (!text.empty())
            WriteLines(text);
        text.clear();
    };
    std::string systemLines;
    for (const AccessRecord &record : batch) {
        std::string line = AccessLogLine(record);
        if (current_.ToSystemLog) {
            systemLines += line;
            systemLines += '\n';
        }
        if (!toFile)
            continue;
        if (!file_) {
            ++notOpen;
            continue;
        }
        // before is the file size plus the text not yet written.
        const int64_t before = size_ + int64_t(text.size());
        bool rotate = false;
        if (current_.Rotation == LogRotation::Daily) {
            const int day = LocalDay(record.End);
            // day_ is -1 for a new or empty file, so that file is never rotated. Only a change of
            // day with data present rotates.
            rotate = day_ >= 0 && day != day_ && before > 0;
            day_ = day;
        } else if (current_.Rotation == LogRotation::BySize) {
            // With MaxBytes 100, before 90 and a 10-byte line, 90 + 10 + 1 exceeds 100, so the
            // file rotates.
            rotate = before > 0 && before + int64_t(line.size()) + 1 > current_.MaxBytes;
        }
        if (rotate) {
            writeOut();
            Rotate();
            // OpenFile set day_ to -1 for the emptied file, so it takes the record's day again.
            if (current_.Rotation == LogRotation::Daily)
                day_ = LocalDay(record.End);
            if (!file_) {
                ++notOpen;
                continue;
            }
        }
        text += line;
        text += '\n';
    }
    writeOut();
    // All lines that found no open file become one failure, carrying the open error.
    if (notOpen > 0)
        Failed(openError_, notOpen);
    if (!systemLines.empty())
        SendToSystemLog(systemLines);
}

void AccessLog::SendToSystemLog(const std::string &lines)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string &path = current_.SystemLogSocket;
    // The path must fit with room for the terminating zero, which the zeroed address supplies.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, path.data(), path.size());
    const long pid = long(::getpid());
    std::size_t from = 0;
    // Every line in lines ends with a line feed, as WriteBatch builds them, so find never fails
    // here.
    while (from < lines.size()) {
        const std::size_t end = lines.find('\n', from);
        const std::string datagram =
            AccessSystemLogDatagram(pid, std::string_view(lines).substr(from, end - from));
        from = end + 1;
        // One fresh connection when the daemon went away; otherwise the line
        // is lost to the system log (the file still has it).
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!systemLog_) {
                systemLog_.reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
                if (systemLog_ &&
                    ::connect(systemLog_.get(), reinterpret_cast<const sockaddr *>(&address),
                              sizeof address) != 0)
                    systemLog_.reset();
                if (!systemLog_)
                    return;
            }
            // MSG_NOSIGNAL keeps a send on a closed peer from raising SIGPIPE.
            if (::send(systemLog_.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL) >= 0)
                break;
            // The second attempt reconnects. If that connect fails, the return gives up on this
            // line and all the lines after it.
            systemLog_.reset();
        }
    }
}

} // namespace zelto::proxy
