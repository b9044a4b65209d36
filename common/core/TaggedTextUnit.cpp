/*
 * Implements the tag helpers, the line reader, the writer, the FileResult makers and
 * SaveTaggedLines, which joins them. The writer first tries a QSaveFile beside the target. If that
 * will not open, openInPlace opens the existing file itself, and Impl::file() then sends each
 * physical write to that QFile. WriteLine gathers lines in buffer_: normally flushBuffer hands it
 * to writeOut every BufferSize bytes, but in place it waits whole for Commit. fail keeps only the
 * first error, then cancels the temporary file or writes the old bytes back, and the test write
 * fault is one static shared by all writers.
 */
#include "common/core/TaggedTextUnit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zelto {

namespace {

constexpr char CtrlZ = 26;

char upperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// A folded copy, so each comparison below allocates; only a-z change.
std::string upperAscii(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) { return upperAscii(c); });
    return out;
}

// Compared as unsigned, so bytes 128 and above are never blank and survive trimming.
bool isBlank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

QString toPath(const std::string &path)
{
    return QString::fromLocal8Bit(path);
}
std::string fromPath(const QString &path)
{
    return path.toLocal8Bit().toStdString();
}

// A function-local static, empty until SetWriteFaultForTesting sets it; writeOut skips an empty
// one.
TaggedTextWriter::WriteFault &writeFault()
{
    static TaggedTextWriter::WriteFault fault;
    return fault;
}

} // namespace

bool SameTextAscii(std::string_view a, std::string_view b)
{
    // The size test comes first, so lines of different length are never copied.
    return a.size() == b.size() && upperAscii(a) == upperAscii(b);
}

bool ExtractTagValue(std::string_view line, std::string_view name, std::string &value)
{
    const std::string upperName = upperAscii(name);
    const std::string open = "<" + upperName + ">";
    // A line shorter than the tag is clamped by substr and then fails the comparison. For
    // "<User>bob</USER>" with name "user", rest is "bob</USER>", its last 7 bytes match "</USER>",
    // and the value is "bob".
    if (upperAscii(line.substr(0, open.size())) != open)
        return false;
    std::string_view rest = line.substr(open.size());
    const std::string close = "</" + upperName + ">";
    if (rest.size() >= close.size() && upperAscii(rest.substr(rest.size() - close.size())) == close)
        rest.remove_suffix(close.size());
    value.assign(rest);
    return true;
}

std::string OneLineValue(std::string_view value)
{
    std::string out(value);
    for (char &c : out)
        if (c == '\r' || c == '\n' || c == CtrlZ)
            c = ' ';
    return out;
}

std::string WithFullStop(std::string text)
{
    if (text.empty() || text.back() != '.')
        text += '.';
    return text;
}

bool IsReadOnlyFile(const std::string &path)
{
    const QFileInfo info(toPath(path));
    return info.exists() && !(info.permissions() & QFileDevice::WriteOwner);
}

std::string AbsolutePath(const std::string &path)
{
    return fromPath(QDir::toNativeSeparators(QFileInfo(toPath(path)).absoluteFilePath()));
}

std::string CurrentFolder()
{
    return fromPath(QDir::toNativeSeparators(QDir::currentPath()));
}

// ---------------------------------------------------------------------------

TaggedTextReader TaggedTextReader::FromBytes(std::string bytes)
{
    TaggedTextReader reader;
    reader.setData(std::move(bytes));
    return reader;
}

void TaggedTextReader::setData(std::string bytes)
{
    data_ = std::move(bytes);
    pos_ = 0;
    // Nothing after a Ctrl-Z is ever read.
    end_ = std::min(data_.find(CtrlZ), data_.size());
}

TaggedTextReader::OpenStatus TaggedTextReader::Open(const std::string &path)
{
    setData({});
    error_.clear();
    QFile file(toPath(path));
    const QFileInfo info(file);
    // Only a plain file has an end: a pipe would wait for a writer for ever
    // and a device may never stop giving bytes.
    if (info.isDir()) {
        error_ = "Is a directory";
        return OpenStatus::CannotOpen;
    }
    if (info.exists() && !info.isFile()) {
        error_ = "Not a regular file";
        return OpenStatus::CannotOpen;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        error_ = file.errorString().toStdString();
        return OpenStatus::CannotOpen;
    }
    std::string bytes;
    char chunk[64 * 1024];
    for (;;) {
        const qint64 n = file.read(chunk, sizeof chunk);
        if (n < 0) {
            error_ = file.errorString().toStdString();
            return OpenStatus::ReadError;
        }
        if (n == 0)
            break;
        bytes.append(chunk, std::size_t(n));
    }
    setData(std::move(bytes));
    return OpenStatus::Ok;
}

void TaggedTextReader::ReadLine(bool &endOfFile, std::string &line)
{
    line.clear();
    // Ends at the next LF or at end_, whichever comes first; the CRs are left out while the bytes
    // are copied.
    const std::size_t lf = data_.find('\n', pos_);
    const std::size_t stop = std::min(lf, end_);
    for (std::size_t i = pos_; i < stop; ++i)
        if (data_[i] != '\r')
            line += data_[i];
    // Only a found LF is consumed; at a Ctrl-Z or the physical end, pos_ stays on end_, so AtEnd
    // turns true.
    pos_ = (stop == lf) ? stop + 1 : stop;
    pos_ = std::min(pos_, end_);

    // Trims bytes 0..32 from both ends after the CRs are gone, so "  a\r\n" gives "a".
    std::size_t first = 0;
    while (first < line.size() && isBlank(line[first]))
        ++first;
    std::size_t last = line.size();
    while (last > first && isBlank(line[last - 1]))
        --last;
    line = line.substr(first, last - first);

    endOfFile = AtEnd();
}

// ---------------------------------------------------------------------------

struct TaggedTextWriter::Impl
{
    // Used whenever the target's folder takes a new file; the target is touched only by its
    // commit().
    QSaveFile safeFile;
    // In place: the target itself, its bytes before Commit() touched it, and
    // whether it has been truncated since.
    QFile target;
    bool inPlace = false;
    // Filled only when the target is readable at Commit; without it fail cannot write the file
    // back.
    std::optional<QByteArray> previous;
    // Set once the file has been truncated; fail restores nothing before that.
    bool touched = false;
    // Physical writes since Open, starting at 1, as passed to the write fault.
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
    // Later failures leave the first error text in place.
    if (failed_)
        return;
    failed_ = true;
    error_ = std::move(text);
    // Cleared so that nothing still queued is written after a failure.
    buffer_.clear();
    if (!impl_->inPlace) {
        // The target was never touched; dropping the temporary file is all there is to undo.
        impl_->safeFile.cancelWriting();
        return;
    }
    // Best effort: the old bytes go back if the file was cut, and whatever
    // happens the failure reported stays the first one. (A file already
    // closed was written and synced whole; only closing it failed.)
    QFile &file = impl_->target;
    // The old bytes go back only when the file was cut, they were read, and the file is still open
    // and can be cut and rewound again. After a successful close in commitInPlace, isOpen is false
    // and nothing is rewritten.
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
    // Resets every field, so one writer can be opened again for another path.
    buffer_.clear();
    failed_ = false;
    error_.clear();
    impl_->writes = 0;
    impl_->inPlace = false;
    impl_->previous.reset();
    impl_->touched = false;
    impl_->safeFile.setFileName(toPath(path));
    const QFileInfo info(impl_->safeFile.fileName());
    if (info.isDir()) {
        failed_ = true;
        error_ = "Is a directory";
        return false;
    }
    if (!impl_->safeFile.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error_ = impl_->safeFile.errorString().toStdString();
        // error_ holds QSaveFile's reason; when the in-place fallback also fails, that reason is
        // the one reported.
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
    // Only an existing plain file can be written in place; a missing path or anything else keeps
    // QSaveFile's error.
    if (!info.isFile())
        return false;
    QFile &file = impl_->target;
    file.setFileName(info.filePath());
    // Open without truncating: the file stays as it is until Commit().
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        // For a file that may be written but not read. Append keeps WriteOnly from truncating it
        // at open. isReadable is then false, so commitInPlace keeps no old copy.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
    }
    impl_->inPlace = true;
    return true;
}

bool TaggedTextWriter::writeOut(const char *data, std::size_t size)
{
    // Counted before the fault is asked, so the first physical write is number 1.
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
    // Cleared only after every byte was written, so a failed flush leaves nothing half-dropped.
    buffer_.clear();
    return true;
}

bool TaggedTextWriter::WriteLine(std::string_view text)
{
    if (failed_)
        return false;
    buffer_.append(text);
    // CR LF ends every line; the reader drops the CR again. Lines pile up until the buffer reaches
    // BufferSize, so one flush can be larger than that.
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
    // The buffer has not been flushed in place; commitInPlace writes it all.
    if (impl_->inPlace)
        return commitInPlace();
    if (!flushBuffer())
        return false;
    // QSaveFile flushes, syncs and renames; on failure it leaves the target alone.
    if (!impl_->safeFile.commit()) {
        // Set here rather than through fail: QSaveFile has already left the target as it was.
        failed_ = true;
        error_ = impl_->safeFile.errorString().toStdString();
        return false;
    }
    return true;
}

bool TaggedTextWriter::commitInPlace()
{
    QFile &file = impl_->target;
    // False after the write-only, append opening, so previous stays empty.
    if (file.isReadable()) {
        QByteArray old = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            fail(file.errorString().toStdString());
            return false;
        }
        impl_->previous = std::move(old);
    }
    // Truncates and rewinds the file; touched is set just after, so fail can tell whether the file
    // was cut.
    if (!file.resize(0) || !file.seek(0)) {
        fail(file.errorString().toStdString());
        return false;
    }
    impl_->touched = true;
    // Written in BufferSize pieces: 150000 bytes go as 65536, 65536 and 18928 bytes, write numbers
    // 1 to 3.
    for (std::size_t at = 0; at < buffer_.size(); at += BufferSize)
        if (!writeOut(buffer_.data() + at, std::min(BufferSize, buffer_.size() - at)))
            return false;
    // Synced before the close, and the errno text is taken at once, while it still describes the
    // fsync.
    if (::fsync(file.handle()) != 0) {
        fail(std::strerror(errno));
        return false;
    }
    file.close();
    // A failed close still reaches fail, which finds the file closed and rewrites nothing.
    if (file.error() != QFileDevice::NoError) {
        fail(file.errorString().toStdString());
        return false;
    }
    buffer_.clear();
    return true;
}

// ---------------------------------------------------------------------------

std::string ElementLine(std::string_view tag, std::string_view value)
{
    std::string line;
    line.reserve(tag.size() * 2 + value.size() + 5);
    line.append("<").append(tag).append(">");
    line.append(OneLineValue(value));
    line.append("</").append(tag).append(">");
    return line;
}

FileResult FileError(std::string text)
{
    // Ok false, captioned "Error" with the information icon; Partial and Unusable stay false.
    return {false, std::move(text), "Error", MessageIcon::Information, false};
}

FileResult RuntimeError(std::string text, std::string_view programTitle)
{
    return {false, WithFullStop(std::move(text)), std::string(programTitle), MessageIcon::Error,
            false};
}

FileResult SaveTaggedLines(const std::string &path, const std::vector<std::string> &lines,
                           std::string_view programTitle)
{
    const std::string fullPath = AbsolutePath(path);
    // Checked before Open, which never looks at the read-only attribute.
    if (IsReadOnlyFile(path))
        return FileError("Can't save read-only file " + fullPath + "!");
    TaggedTextWriter writer;
    if (!writer.Open(path))
        return FileError("Unable to save " + fullPath + " in the folder " + CurrentFolder() + "!");
    for (const std::string &line : lines)
        if (!writer.WriteLine(line))
            break;
    if (!writer.Commit())
        return RuntimeError(writer.ErrorText(), programTitle);
    // A default FileResult has Ok true, which means success.
    return {};
}

} // namespace zelto
