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
    IgnoreList firstIgnored;
    LoadProject(first, input, &firstIgnored);
    Check(SaveProject(first, saved, firstIgnored).Ok, "what was read saves");
    PortWatchList second;
    IgnoreList secondIgnored;
    Check(LoadProject(second, saved, &secondIgnored).Ok, "the saved file reads back whole");
    Check(firstIgnored.Ranges() == secondIgnored.Ranges(), "the same ignore list");
    Check(first.size() == second.size(), "as many rows read back");
    for (std::size_t i = 0; i < first.size() && i < second.size(); ++i) {
        const std::string row = "row " + std::to_string(i) + ": ";
        Check(first[i].LocalPort == second[i].LocalPort, row + "the same local port");
        Check(first[i].LocalAddress == second[i].LocalAddress, row + "the same local address");
        Check(first[i].LastConnect == second[i].LastConnect, row + "the same last attempt");
        Check(first[i].RemotePort == second[i].RemotePort, row + "the same remote port");
        Check(first[i].RemoteAddress == second[i].RemoteAddress, row + "the same remote address");
        Check(first[i].Log == second[i].Log, row + "the same log");
    }
    return 0;
}
