#pragma once
// Small helpers shared by the fuzz targets.

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzsupport {

// A broken property is a finding like a crash.
inline void Check(bool condition)
{
    if (!condition)
        std::abort();
}

inline bool WriteFile(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// The application object the file routines need, and a private folder for
// the files each run writes; both live for the whole fuzzing process.
inline const QTemporaryDir &Workspace()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir(QDir::tempPath() + "/zelto-fuzz-XXXXXX");
    return dir;
}

inline std::string WorkFile(const char *name)
{
    return Workspace().filePath(name).toStdString();
}

} // namespace fuzzsupport
