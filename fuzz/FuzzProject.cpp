// Fuzz target: a port monitor project file as Open reads it. A project that
// was read must save, and the saved file must read back to the same rows.

#include "ProjectFileUnit.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace zelto::monitor;

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

bool WriteFile(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_project";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static const bool pinned = [] {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        return true;
    }();
    (void)pinned;
    static QTemporaryDir dir(QDir::tempPath() + "/zelto-fuzz-XXXXXX");
    static const std::string input = dir.filePath("input.zids").toStdString();
    static const std::string saved = dir.filePath("saved.zids").toStdString();

    if (!WriteFile(input, data, size))
        return 0;
    PortWatchList first;
    LoadProject(first, input);
    Check(SaveProject(first, saved).Ok);
    PortWatchList second;
    Check(LoadProject(second, saved).Ok);
    Check(first.size() == second.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        Check(first[i].LocalPort == second[i].LocalPort);
        Check(first[i].LocalAddress == second[i].LocalAddress);
        Check(first[i].RemotePort == second[i].RemotePort);
        Check(first[i].RemoteAddress == second[i].RemoteAddress);
        Check(first[i].Log == second[i].Log);
    }
    return 0;
}
