/*
 * Holds one project around a PortMonitor it owns, with the file name, the modified flag and a path
 * to keep aside, and signals each change. Loading runs Clear, then TakeFileContent or
 * TakeCopyContent, both through Append, which appends rows and replaces the ignore list and
 * retention; Open chains these on the calling thread. Save cuts logs by the retention at the
 * injectable clock's time before writing. Recorded attempts and edits set the one modified flag
 * that the autosave timer checks.
 */
#include "monitor/service/MonitorService.h"

#include "common/core/Text.h"
#include "monitor/core/ProjectFile.h"

#include <QFile>
#include <QTimer>

#include <cstdio>

namespace zelto::monitor {

namespace {

QString PathText(const std::string &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

} // namespace

ProjectContent ReadProjectContent(const std::string &path)
{
    // Fills a fresh ProjectContent through LoadProject's out-parameters, touching no service; the
    // result is later passed by value to TakeFileContent or TakeCopyContent.
    ProjectContent content;
    content.Result = LoadProject(content.Ports, path, &content.Ignored, &content.Retention);
    return content;
}

MonitorService::MonitorService(QObject *parent)
    : QObject(parent), monitor_(new PortMonitor(this)), autoSaveTimer_(new QTimer(this))
{
    qRegisterMetaType<zelto::FileResult>("zelto::FileResult");
    autoSaveTimer_->setObjectName(QStringLiteral("AutoSaveTimer"));
    connect(autoSaveTimer_, &QTimer::timeout, this, &MonitorService::AutoSave);
    // The log is what the monitor is for: a recorded attempt is an unsaved
    // change like an edited row.
    connect(monitor_, &PortMonitor::AttemptRecorded, this, [this](std::size_t row) {
        SetModified(true);
        emit AttemptRecorded(row);
    });
}

MonitorService::~MonitorService() = default;

void MonitorService::SetFileName(std::string path)
{
    // Equal paths return early, so Clear on an unnamed project emits no FileNameChanged.
    if (path == fileName_)
        return;
    fileName_ = std::move(path);
    emit FileNameChanged(PathText(fileName_));
}

void MonitorService::SetModified(bool modified)
{
    if (modified == modified_)
        return;
    modified_ = modified;
    emit ModifiedChanged(modified_);
}

void MonitorService::Clear()
{
    emit RowsCleared();
    monitor_->Ports().Clear();
    // Unread entries count too: a list holding only unread ones is still cleared and signalled.
    if (!monitor_->Ignored().empty() || !monitor_->Ignored().Unread().empty()) {
        monitor_->Ignored().Clear();
        emit IgnoredChanged();
    }
    if (!(monitor_->Retention() == LogRetention())) {
        monitor_->Retention() = LogRetention();
        emit RetentionChanged();
    }
    keepAside_.clear();
    SetFileName({});
    SetModified(false);
}

std::size_t MonitorService::Append(ProjectContent &content)
{
    // first is the old row count: after Clear it is 0, so RowsAppended(0) covers every row read;
    // with 3 rows there and 2 read, rows 3 and 4 are new. Modified is left to the caller.
    const std::size_t first = monitor_->Ports().size();
    monitor_->Ports().AppendAll(std::move(content.Ports));
    monitor_->Ignored() = std::move(content.Ignored);
    monitor_->Retention() = content.Retention;
    emit IgnoredChanged();
    emit RetentionChanged();
    if (monitor_->Ports().size() > first)
        emit RowsAppended(first);
    return first;
}

FileResult MonitorService::TakeFileContent(ProjectContent content)
{
    Append(content);
    // keepAside_ takes the current fileName_, so the file name must already be the path that was
    // read, as Open sets it.
    if (content.Result.Partial || content.Result.Unusable)
        keepAside_ = fileName_;
    return content.Result;
}

FileResult MonitorService::TakeCopyContent(ProjectContent content, std::string origin)
{
    Append(content);
    SetFileName(std::move(origin));
    SetModified(true);
    return content.Result;
}

FileResult MonitorService::Open(const std::string &path)
{
    Clear();
    // Named before the content is taken, because TakeFileContent copies fileName_ into keepAside_.
    SetFileName(path);
    return TakeFileContent(ReadProjectContent(path));
}

FileResult MonitorService::Save()
{
    if (fileName_.empty())
        return FileError("The project has no file to be saved in.");
    // The original is copied aside once, since keepAside_ is then cleared; after Save as to
    // another path it no longer matches, and the new path is written with no copy.
    if (!keepAside_.empty() && keepAside_ == fileName_) {
        const FileResult kept = KeepOriginalAside(fileName_);
        if (!kept.Ok)
            return kept;
        keepAside_.clear();
    }
    // Retention cuts the live rows' logs, which stay cut in memory whatever the write's result.
    ApplyRetention(monitor_->Ports(), monitor_->Retention(), clock_());
    const FileResult result =
        SaveProject(monitor_->Ports(), fileName_, monitor_->Ignored(), monitor_->Retention());
    // A failed write leaves Modified set, so the autosave timer tries again on its next tick.
    if (result.Ok) {
        SetModified(false);
        emit Saved(PathText(fileName_));
    }
    return result;
}

FileResult MonitorService::WriteCopy(const std::string &path) const
{
    return SaveProject(monitor_->Ports(), path, monitor_->Ignored(), monitor_->Retention());
}

void MonitorService::SetAutoSave(std::chrono::milliseconds interval)
{
    if (interval.count() <= 0)
        autoSaveTimer_->stop();
    else
        autoSaveTimer_->start(int(interval.count()));
}

void MonitorService::AutoSave()
{
    if (!modified_ || fileName_.empty())
        return;
    const FileResult result = Save();
    if (!result.Ok)
        emit AutoSaveFailed(result);
}

void MonitorService::AddRow(int32_t localPort, const std::string &localAddress)
{
    SetModified(true);
    monitor_->Ports().Add(localPort, localAddress);
    emit RowsAppended(monitor_->Ports().size() - 1);
}

void MonitorService::EditRow(std::size_t row, int32_t localPort, const std::string &localAddress)
{
    // An index out of range changes nothing, emits nothing and leaves Modified as it was.
    if (row >= monitor_->Ports().size())
        return;
    PortWatch &edited = monitor_->Ports()[row];
    edited.LocalPort = localPort;
    // The stored address may be shorter than the one passed: it is cut to MaxAddressLength.
    edited.LocalAddress = CutText(localAddress, MaxAddressLength);
    SetModified(true);
    emit RowChanged(row);
}

void MonitorService::RemoveRow(std::size_t row)
{
    if (row >= monitor_->Ports().size())
        return;
    monitor_->Ports().Remove(row);
    SetModified(true);
    emit RowRemoved(row);
}

void MonitorService::SetIgnored(IgnoreList ignored)
{
    // Both the ranges and the unread entries must match for the call to be a no-op that leaves
    // Modified alone.
    if (ignored.Ranges() == monitor_->Ignored().Ranges() &&
        ignored.Unread() == monitor_->Ignored().Unread())
        return;
    monitor_->Ignored() = std::move(ignored);
    SetModified(true);
    emit IgnoredChanged();
}

void MonitorService::SetRetention(LogRetention retention)
{
    if (retention == monitor_->Retention())
        return;
    monitor_->Retention() = retention;
    SetModified(true);
    emit RetentionChanged();
}

void MonitorService::SetSystemLogEnabled(bool enabled)
{
    monitor_->Alerts().SetSystemLogEnabled(enabled);
}

StartOutcome MonitorService::Start()
{
    return monitor_->Start();
}

void MonitorService::Stop()
{
    monitor_->Stop();
}

std::size_t MonitorService::SendWaitingAlerts(std::chrono::milliseconds wait)
{
    // wait becomes a steady_clock deadline from now: with the default 3 seconds, SendWaiting gets
    // now + 3 s.
    const std::size_t unsent =
        monitor_->Alerts().Log().SendWaiting(std::chrono::steady_clock::now() + wait);
    if (unsent == 0)
        return 0;
    // Says line for one and lines otherwise, and flushes so the message is out at once.
    std::fprintf(stderr, "%s: %zu system log %s could not be sent before the end.\n",
                 SystemLogIdentity, unsent, unsent == 1 ? "line" : "lines");
    std::fflush(stderr);
    return unsent;
}

} // namespace zelto::monitor
