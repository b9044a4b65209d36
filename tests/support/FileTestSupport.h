#pragma once
// Helpers for tests of the file formats: whole-file bytes in and out, the
// byte form of a path as the plain C++ units take it, and a failing disk.

#include "common/core/TaggedText.h"

#include <QDateTime>
#include <QFile>
#include <QString>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// The file's bytes, or "<missing>" when it cannot be opened.
inline std::string ReadFileBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll().toStdString();
}

// The file's lines without their line feeds; none when it is not there.
inline std::vector<std::string> ReadFileLines(const QString &path)
{
    std::vector<std::string> lines;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    std::istringstream in(f.readAll().toStdString());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline bool WriteFileBytes(const QString &path, const std::string &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

// Writes `bytes` and dates the file's last change `changed`: the readers take
// it as the latest date the file may hold.
inline bool WriteFileChanged(const QString &path, const std::string &bytes,
                             const QDateTime &changed)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size()) && f.flush() &&
           f.setFileTime(changed, QFileDevice::FileModificationTime);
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

// Runs `work` on a thread of its own that has given up the capabilities by
// which root passes over file permissions, so that a folder without write
// permission refuses new files to it as to anyone else (capabilities belong
// to a thread; the rest of the test keeps them). False when they could not be
// given up, and `work` did not run.
inline bool WithFilePermissionsEnforced(const std::function<void()> &work)
{
    bool ran = false;
    std::thread thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        if (::syscall(SYS_capget, &header, data) != 0)
            return;
        for (unsigned cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            data[cap / 32].effective &= ~(1u << (cap % 32));
        if (::syscall(SYS_capset, &header, data) != 0)
            return;
        ran = true;
        work();
    });
    thread.join();
    return ran;
}

// A folder whose write permission is off for as long as the scope lives.
class ReadOnlyFolderScope
{
public:
    explicit ReadOnlyFolderScope(const QString &path) : path_(path)
    {
        QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                         QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                         QFileDevice::ReadOther | QFileDevice::ExeOther);
    }
    ~ReadOnlyFolderScope()
    {
        QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                         QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                         QFileDevice::ExeOther);
    }
    ReadOnlyFolderScope(const ReadOnlyFolderScope &) = delete;
    ReadOnlyFolderScope &operator=(const ReadOnlyFolderScope &) = delete;

private:
    QString path_;
};

} // namespace testsupport
