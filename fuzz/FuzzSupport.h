#pragma once
// Small helpers shared by the fuzz targets, which the tests also run on
// their seed corpora.

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace fuzzsupport {

// Where a broken property is reported; nothing set: it is a finding like a
// crash. The corpus replay test records it instead.
inline std::function<void(const std::string &what)> &CheckFailed()
{
    static std::function<void(const std::string &)> report;
    return report;
}

inline void Check(bool condition, const std::string &what = "a property of the target")
{
    if (condition)
        return;
    if (!CheckFailed())
        std::abort();
    CheckFailed()(what);
}

inline bool WriteFile(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// The application object the file routines need (unless the process has
// one), and a private folder for the files each run writes; both live for the
// whole process.
inline const QTemporaryDir &Workspace()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static const std::unique_ptr<QCoreApplication> app(
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv));
    static QTemporaryDir dir(QDir::tempPath() + "/zelto-fuzz-XXXXXX");
    return dir;
}

inline std::string WorkFile(const char *name)
{
    return Workspace().filePath(name).toStdString();
}

} // namespace fuzzsupport
