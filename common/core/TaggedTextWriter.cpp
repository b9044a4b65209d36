#include "common/core/TaggedTextWriter.h"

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

} // namespace

struct TaggedTextWriter::Impl
{
    QSaveFile safeFile;
    // In place: the target itself, its bytes before Commit() touched it, and
    // whether it has been truncated since.
    QFile target;
    bool inPlace = false;
    std::optional<QByteArray> previous;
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
    if (impl_->touched && impl_->previous && file.isOpen() && file.resize(0) && file.seek(0)) {
        const QByteArray &old = *impl_->previous;
        qint64 done = 0;
        while (done < old.size()) {
            const qint64 n = file.write(old.constData() + done, old.size() - done);
            if (n <= 0)
                break;
            done += n;
        }
        ::fsync(file.handle());
    }
    file.close();
}

bool TaggedTextWriter::Open(const std::string &path)
{
    buffer_.clear();
    failed_ = false;
    error_.clear();
    impl_->writes = 0;
    impl_->inPlace = false;
    impl_->previous.reset();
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
    if (!file.resize(0) || !file.seek(0)) {
        fail(file.errorString().toStdString());
        return false;
    }
    impl_->touched = true;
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
    return true;
}

} // namespace zelto
