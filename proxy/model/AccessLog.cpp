#include "proxy/model/AccessLog.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace zelto::proxy {

namespace {

// Local4 (20) at level info (6).
constexpr int Local4Info = 20 * 8 + 6;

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

bool WriteAll(int fd, const std::string &text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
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
    thread_ = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "access log");
        Run();
    });
}

AccessLog::~AccessLog()
{
    {
        std::lock_guard lock(mutex_);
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
        if (pending_.size() >= MaxPending) {
            ++dropped_;
            return;
        }
        pending_.push_back(std::move(record));
        ++added_;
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
    const uint64_t target = added_;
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
            writerWaiting_ = true;
            wake_.wait(lock, [&] { return !pending_.empty() || reopen_ || stop_; });
            writerWaiting_ = false;
            batch.swap(pending_);
            reopen = std::exchange(reopen_, false);
            if (reopen)
                current_ = settings_;
            stopping = stop_;
        }
        if (reopen) {
            file_.reset();
            systemLog_.reset();
        }
        WriteBatch(batch);
        {
            std::lock_guard lock(mutex_);
            done_ += batch.size();
            // Stopping only once everything handed over is written.
            stopping = stopping && pending_.empty() && !reopen_;
        }
        written_.notify_all();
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
    if (!file_ || ::fstat(file_.get(), &status) != 0) {
        const std::string error = current_.Path + ": " + std::strerror(errno);
        file_.reset();
        std::lock_guard lock(mutex_);
        error_ = error;
        return;
    }
    size_ = status.st_size;
    // Lines already there are of the day the file was last written.
    day_ = size_ > 0 ? LocalDay(status.st_mtim.tv_sec) : -1;
    std::lock_guard lock(mutex_);
    error_.clear();
}

void AccessLog::Rotate()
{
    file_.reset();
    const int keep = std::max(current_.Keep, 1);
    const auto old = [&](int n) { return current_.Path + "." + std::to_string(n); };
    ::unlink(old(keep).c_str());
    for (int n = keep - 1; n >= 1; --n)
        ::rename(old(n).c_str(), old(n + 1).c_str());
    ::rename(current_.Path.c_str(), old(1).c_str());
    OpenFile();
}

void AccessLog::WriteBatch(const std::vector<AccessRecord> &batch)
{
    if (batch.empty())
        return;
    const bool toFile = !current_.Path.empty();
    if (toFile && !file_)
        OpenFile();
    std::string text;
    const auto writeOut = [&] {
        if (text.empty())
            return;
        if (file_ && WriteAll(file_.get(), text)) {
            size_ += int64_t(text.size());
        } else if (file_) {
            const std::string error = current_.Path + ": " + std::strerror(errno);
            std::lock_guard lock(mutex_);
            error_ = error;
        }
        text.clear();
    };
    std::string systemLines;
    for (const AccessRecord &record : batch) {
        std::string line = AccessLogLine(record);
        if (current_.ToSystemLog) {
            systemLines += line;
            systemLines += '\n';
        }
        if (!file_)
            continue;
        const int64_t before = size_ + int64_t(text.size());
        bool rotate = false;
        if (current_.Rotation == LogRotation::Daily) {
            const int day = LocalDay(record.End);
            rotate = day_ >= 0 && day != day_ && before > 0;
            day_ = day;
        } else if (current_.Rotation == LogRotation::BySize) {
            rotate = before > 0 && before + int64_t(line.size()) + 1 > current_.MaxBytes;
        }
        if (rotate) {
            writeOut();
            Rotate();
            if (current_.Rotation == LogRotation::Daily)
                day_ = LocalDay(record.End);
        }
        text += line;
        text += '\n';
    }
    writeOut();
    if (!systemLines.empty())
        SendToSystemLog(systemLines);
}

void AccessLog::SendToSystemLog(const std::string &lines)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string &path = current_.SystemLogSocket;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, path.data(), path.size());
    const long pid = long(::getpid());
    std::size_t from = 0;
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
            if (::send(systemLog_.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL) >= 0)
                break;
            systemLog_.reset();
        }
    }
}

} // namespace zelto::proxy
