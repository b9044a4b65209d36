#pragma once
// Helpers for tests of the file formats: whole-file bytes in and out, the
// byte form of a path as the plain C++ units take it, and a failing disk.

#include "common/core/TaggedTextUnit.h"

#include <QFile>
#include <QString>

#include <optional>
#include <string>

namespace testsupport {

// The file's bytes, or "<missing>" when it cannot be opened.
inline std::string ReadFileBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll().toStdString();
}

inline bool WriteFileBytes(const QString &path, const std::string &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

inline std::string LocalPath(const QString &path)
{
    return path.toLocal8Bit().toStdString();
}

// Makes the Nth physical write of every tagged text writer fail with `text`
// for as long as it lives.
class WriteFaultGuard
{
public:
    WriteFaultGuard(int failingWrite, std::string text)
    {
        zelto::TaggedTextWriter::SetWriteFaultForTesting(
            [failingWrite, text](int n) -> std::optional<std::string> {
                if (n == failingWrite)
                    return text;
                return std::nullopt;
            });
    }
    ~WriteFaultGuard() { zelto::TaggedTextWriter::SetWriteFaultForTesting(nullptr); }
    WriteFaultGuard(const WriteFaultGuard &) = delete;
    WriteFaultGuard &operator=(const WriteFaultGuard &) = delete;
};

} // namespace testsupport
