#include "common/core/TaggedTextReader.h"

#include "common/core/TaggedText.h"
#include "common/core/Text.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace zelto {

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
    linesRead_ = 0;
    // Nothing after a Ctrl-Z is ever read.
    end_ = std::min(data_.find(CtrlZ), data_.size());
}

TaggedTextReader::OpenStatus TaggedTextReader::Open(const std::string &path)
{
    setData({});
    error_.clear();
    QFile file(ToPath(path));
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
    const std::size_t lf = data_.find('\n', pos_);
    const std::size_t stop = std::min(lf, end_);
    const std::string_view raw =
        TrimControlsAndSpaces(std::string_view(data_).substr(pos_, stop - pos_));
    line.assign(raw);
    // Every CR goes; the ends are trimmed of them already.
    if (line.find('\r') != std::string::npos)
        std::erase(line, '\r');
    pos_ = (stop == lf) ? stop + 1 : stop;
    pos_ = std::min(pos_, end_);
    ++linesRead_;

    endOfFile = AtEnd();
}

bool TaggedTextReader::TextAfterCtrlZ() const
{
    return end_ < data_.size() &&
           std::any_of(data_.begin() + std::ptrdiff_t(end_), data_.end(),
                       [](char c) { return static_cast<unsigned char>(c) > 32; });
}

} // namespace zelto
