// Fuzz target: a port monitor project file as Open reads it. A project that
// was read must save, and the saved file must read back to the same rows.

#include "monitor/core/ProjectFile.h"

#include "fuzz/FuzzSupport.h"

#include <QLocale>

#include <cstdint>
#include <string>

using namespace fuzzsupport;
using namespace zelto::monitor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string input = WorkFile("input.zids");
    static const std::string saved = WorkFile("saved.zids");
    // Dates are written and read in the locale's formats: pin one.
    static const bool pinned = [] {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        return true;
    }();
    (void)pinned;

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
