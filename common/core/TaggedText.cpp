#include "common/core/TaggedText.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace zelto {

namespace {

char upperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

std::string upperAscii(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) { return upperAscii(c); });
    return out;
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
    return a.size() == b.size() && upperAscii(a) == upperAscii(b);
}

bool ExtractTagValue(std::string_view line, std::string_view name, std::string &value)
{
    const std::string upperName = upperAscii(name);
    const std::string open = "<" + upperName + ">";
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

} // namespace zelto
