// Fuzz target: a port monitor project file as Open reads it. A project that
// was read must save, and the saved file must read back whole to the same
// rows; a log line kept as text may read as an attempt once the dates
// around it no longer decide the file's date form, nothing else changes.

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
    // Files of earlier versions are read with the locale's forms too: pin one.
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
    const zelto::FileResult reread = LoadProject(second, saved, &secondIgnored);
    Check(!reread.Partial && !reread.Unusable, "the saved file reads back whole");
    Check(firstIgnored.Ranges() == secondIgnored.Ranges(), "the same ignore list");
    Check(firstIgnored.Unread() == secondIgnored.Unread(), "the same entries not understood");
    Check(first.size() == second.size(), "as many rows read back");
    for (std::size_t i = 0; i < first.size() && i < second.size(); ++i) {
        const std::string row = "row " + std::to_string(i) + ": ";
        Check(first[i].LocalPort == second[i].LocalPort, row + "the same local port");
        Check(first[i].LocalAddress == second[i].LocalAddress, row + "the same local address");
        Check(first[i].LastConnect == second[i].LastConnect, row + "the same last attempt");
        Check(first[i].RemotePort == second[i].RemotePort, row + "the same remote port");
        Check(first[i].RemoteAddress == second[i].RemoteAddress, row + "the same remote address");
        const ConnectionLog &a = first[i].Log, &b = second[i].Log;
        Check(a.size() == b.size(), row + "as many log lines");
        for (std::size_t e = 0; e < a.size() && e < b.size(); ++e)
            Check(LogLineText(a, e) == LogLineText(b, e) || (a[e].IsText() && !b[e].IsText()),
                  row + "log line " + std::to_string(e) + " the same");
    }
    return 0;
}
