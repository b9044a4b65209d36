#include "common/core/TaggedTextWriter.h"

#include "common/core/InPlaceCopies.h"
#include "common/core/TaggedText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zelto {

namespace {

TaggedTextWriter::WriteFault &writeFault()
{
    static TaggedTextWriter::WriteFault fault;
    return fault;
}

bool &stopAfterTruncate()
{
    static bool stop = false;
    return stop;
}

} // namespace

struct TaggedTextWriter::Impl
{
    QSaveFile safeFile;
    // In place: the target itself, its bytes before Commit() touched it, and
    // whether it has been truncated since.
    QFile target;
    bool inPlace = false;
    std::optional<QByteArray> previous;
    // The copy of `previous` in the user's data folder while the file is cut.
    std::string copyPath;
    bool touched = false;
    int writes = 0;

    QFileDevice &file() { return inPlace ? static_cast<QFileDevice &>(target) : safeFile; }
};

TaggedTextWriter::TaggedTextWriter() : impl_(std::make_unique<Impl>()) {}

// QSaveFile removes its temporary file when destroyed without commit(); in
// place, nothing reaches the file before Commit().
TaggedTextWriter::~TaggedTextWriter() = default;

void TaggedTextWriter::SetWriteFaultForTesting(WriteFault fault)
{
    writeFault() = std::move(fault);
}

void TaggedTextWriter::SetStopAfterTruncateForTesting(bool stop)
{
    stopAfterTruncate() = stop;
}

bool TaggedTextWriter::InPlace() const
{
    return impl_->inPlace;
}

void TaggedTextWriter::fail(std::string text)
{
    if (failed_)
        return;
    failed_ = true;
    error_ = std::move(text);
    buffer_.clear();
    if (!impl_->inPlace) {
        impl_->safeFile.cancelWriting();
        return;
    }
    // Best effort: the old bytes go back if the file was cut, and whatever
    // happens the failure reported stays the first one. (A file already
    // closed was written and synced whole; only closing it failed.)
    QFile &file = impl_->target;
    bool restored = !impl_->touched;
    if (impl_->touched && impl_->previous && file.isOpen() && file.resize(0) && file.seek(0)) {
        const QByteArray &old = *impl_->previous;
        qint64 done = 0;
        while (done < old.size()) {
            const qint64 n = file.write(old.constData() + done, old.size() - done);
            if (n <= 0)
                break;
            done += n;
        }
        restored = done == old.size() && ::fsync(file.handle()) == 0;
    }
    file.close();
    // A file not written back whole keeps its copy for the next start.
    if (restored && !impl_->copyPath.empty())
        DropInPlaceCopy(impl_->copyPath);
}

bool TaggedTextWriter::Open(const std::string &path)
{
    buffer_.clear();
    failed_ = false;
    error_.clear();
    impl_->writes = 0;
    impl_->inPlace = false;
    impl_->previous.reset();
    impl_->copyPath.clear();
    impl_->touched = false;
    impl_->safeFile.setFileName(ToPath(path));
    const QFileInfo info(impl_->safeFile.fileName());
    if (info.isDir()) {
        failed_ = true;
        error_ = "Is a directory";
        return false;
    }
    if (!impl_->safeFile.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error_ = impl_->safeFile.errorString().toStdString();
        if (!openInPlace(info)) {
            failed_ = true;
            return false;
        }
        error_.clear();
        return true;
    }
    // Our own buffer is the only one, so every byte passes the write loop
    // below and a short write can never go unnoticed.
    buffer_.reserve(BufferSize);
    return true;
}

bool TaggedTextWriter::openInPlace(const QFileInfo &info)
{
    if (!info.isFile())
        return false;
    QFile &file = impl_->target;
    file.setFileName(info.filePath());
    // Open without truncating: the file stays as it is until Commit().
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
    }
    impl_->inPlace = true;
    return true;
}

bool TaggedTextWriter::writeOut(const char *data, std::size_t size)
{
    ++impl_->writes;
    if (const auto &fault = writeFault()) {
        if (auto text = fault(impl_->writes)) {
            fail(std::move(*text));
            return false;
        }
    }
    // A short write is legal; only a write that moves nothing has failed, and
    // then the file carries the reason (a short write alone sets no error).
    QFileDevice &file = impl_->file();
    std::size_t done = 0;
    while (done < size) {
        const qint64 n = file.write(data + done, qint64(size - done));
        if (n <= 0) {
            fail(file.errorString().toStdString());
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

bool TaggedTextWriter::flushBuffer()
{
    if (failed_)
        return false;
    if (buffer_.empty())
        return true;
    if (!writeOut(buffer_.data(), buffer_.size()))
        return false;
    buffer_.clear();
    return true;
}

bool TaggedTextWriter::WriteLine(std::string_view text)
{
    if (failed_)
        return false;
    buffer_.append(text);
    buffer_.append("\r\n");
    // In place, the whole file waits for Commit(), so it is cut only there.
    if (!impl_->inPlace && buffer_.size() >= BufferSize)
        return flushBuffer();
    return true;
}

bool TaggedTextWriter::Commit()
{
    if (failed_)
        return false;
    if (impl_->inPlace)
        return commitInPlace();
    if (!flushBuffer())
        return false;
    // QSaveFile flushes, syncs and renames; on failure it leaves the target alone.
    if (!impl_->safeFile.commit()) {
        failed_ = true;
        error_ = impl_->safeFile.errorString().toStdString();
        return false;
    }
    return true;
}

bool TaggedTextWriter::commitInPlace()
{
    QFile &file = impl_->target;
    if (file.isReadable()) {
        QByteArray old = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            fail(file.errorString().toStdString());
            return false;
        }
        impl_->previous = std::move(old);
    }
    // Cut, the file would hold nothing if the program died now: its old
    // bytes wait in the data folder until the new ones are on disk.
    if (impl_->previous && !impl_->previous->isEmpty()) {
        std::string error;
        const auto copy = KeepInPlaceCopy(
            FromPath(file.fileName()), *impl_->previous,
            QByteArray::fromRawData(buffer_.data(), qsizetype(buffer_.size())), &error);
        if (!copy) {
            fail("Can't keep a copy of the file while it is written: " + error);
            return false;
        }
        impl_->copyPath = *copy;
    }
    if (!file.resize(0) || !file.seek(0)) {
        fail(file.errorString().toStdString());
        return false;
    }
    impl_->touched = true;
    if (stopAfterTruncate()) {
        // As if the program were killed here: nothing written back.
        failed_ = true;
        error_ = "stopped after the truncate";
        file.close();
        return false;
    }
    for (std::size_t at = 0; at < buffer_.size(); at += BufferSize)
        if (!writeOut(buffer_.data() + at, std::min(BufferSize, buffer_.size() - at)))
            return false;
    if (::fsync(file.handle()) != 0) {
        fail(std::strerror(errno));
        return false;
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        fail(file.errorString().toStdString());
        return false;
    }
    buffer_.clear();
    if (!impl_->copyPath.empty())
        DropInPlaceCopy(impl_->copyPath);
    return true;
}

} // namespace zelto
