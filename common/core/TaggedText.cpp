#include "common/core/TaggedText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zelto {

namespace {

char upperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// Whether `text` starts with `open`, `name` and `close`, letters in any case.
// Makes no text: a project's two million log lines pass here twice on open.
bool startsWithTag(std::string_view text, std::string_view open, std::string_view name,
                   std::string_view close)
{
    if (text.size() < open.size() + name.size() + close.size())
        return false;
    std::size_t at = 0;
    for (const std::string_view part : {open, name, close})
        for (const char c : part)
            if (upperAscii(text[at++]) != upperAscii(c))
                return false;
    return true;
}

} // namespace

QString ToPath(const std::string &path)
{
    return QString::fromLocal8Bit(path);
}

std::string FromPath(const QString &path)
{
    return path.toLocal8Bit().toStdString();
}

bool SameTextAscii(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && startsWithTag(a, {}, b, {});
}

bool ExtractTagValue(std::string_view line, std::string_view name, std::string &value)
{
    if (!startsWithTag(line, "<", name, ">"))
        return false;
    std::string_view rest = line.substr(name.size() + 2);
    const std::size_t closeSize = name.size() + 3;
    if (rest.size() >= closeSize &&
        startsWithTag(rest.substr(rest.size() - closeSize), "</", name, ">"))
        rest.remove_suffix(closeSize);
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
    const QFileInfo info(ToPath(path));
    return info.exists() && !(info.permissions() & QFileDevice::WriteOwner);
}

std::string AbsolutePath(const std::string &path)
{
    return FromPath(QDir::toNativeSeparators(QFileInfo(ToPath(path)).absoluteFilePath()));
}

std::string CurrentFolder()
{
    return FromPath(QDir::toNativeSeparators(QDir::currentPath()));
}

std::string ElementLine(std::string_view tag, std::string_view value)
{
    std::string line;
    line.reserve(tag.size() * 2 + value.size() + 5);
    line.append("<").append(tag).append(">");
    line.append(OneLineValue(value));
    line.append("</").append(tag).append(">");
    return line;
}

namespace {

// "<path>.bak", then "<path>.1.bak" up to this many names in all.
constexpr int MaxKeptCopies = 1000;

} // namespace

FileResult KeepOriginalAside(const std::string &path)
{
    const QString file = QFile::decodeName(QByteArray::fromStdString(path));
    const QFileInfo info(file);
    // Nothing to lose: no file (a dangling link holds no bytes either), or a
    // folder, which no save replaces.
    if (!info.exists() || info.isDir())
        return {};
    for (int i = 0; i < MaxKeptCopies; ++i) {
        const std::string name = i == 0 ? path + ".bak" : path + "." + std::to_string(i) + ".bak";
        // A second name for the same bytes needs no read permission and never
        // replaces an existing name; the save then gives `path` new bytes.
        if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return {};
        if (errno == EEXIST)
            continue;
        // No second names here (or not for this user): copy the bytes, which
        // never replaces an existing file either.
        const QString copy = QFile::decodeName(QByteArray::fromStdString(name));
        if (QFile::copy(file, copy))
            return {};
        if (!QFileInfo::exists(copy))
            break;
    }
    return FileError("Can't keep a copy of " + AbsolutePath(path) + ", so it was not saved!");
}

} // namespace zelto
