// Fuzz target: the settings file as the program reads it at start-up. Whatever
// was read must come back unchanged after a save and a second load, since the
// program saves what it loaded when it closes.

#include "common/core/TaggedText.h"
#include "proxy/model/SettingsFile.h"

#include "fuzz/FuzzSupport.h"

#include <cstdint>
#include <string>

using namespace fuzzsupport;
using namespace zelto;
using namespace zelto::proxy;

namespace {

// The same users; a history line kept as text may read as a request once
// the dates around it no longer decide the file's date form.
bool SameUsers(const ListsSnapshot &a, const ListsSnapshot &b)
{
    if (a.Users.size() != b.Users.size())
        return false;
    for (std::size_t i = 0; i < a.Users.size(); ++i) {
        const UserAccount &x = a.Users[i].Account, &y = b.Users[i].Account;
        if (x.Name != y.Name || x.IP != y.IP || x.MaxTraffic != y.MaxTraffic ||
            x.TrafficType != y.TrafficType || x.CurrentTraffic != y.CurrentTraffic ||
            x.Enabled != y.Enabled || !(x.Period == y.Period) || x.PeriodStart != y.PeriodStart ||
            x.Unread != y.Unread || a.Users[i].Days != b.Users[i].Days)
            return false;
        const UrlHistory &h = a.Users[i].History, &k = b.Users[i].History;
        if (h.size() != k.size())
            return false;
        for (std::size_t line = 0; line < h.size(); ++line)
            if (HistoryLineText(h[line]) != HistoryLineText(k[line]) &&
                (h[line].When || !k[line].When))
                return false;
    }
    return true;
}

bool SamePolicy(const ListsSnapshot &a, const ListsSnapshot &b)
{
    if (a.Policy.size() != b.Policy.size())
        return false;
    for (std::size_t i = 0; i < a.Policy.size(); ++i) {
        const PolicyEntry &x = a.Policy[i], &y = b.Policy[i];
        if (x.URL != y.URL || x.Action != y.Action || x.ActionIndex != y.ActionIndex ||
            x.HostOnly != y.HostOnly)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string input = WorkFile("input.xml");
    static const std::string saved = WorkFile("settings.xml");

    // The line reader on its own, over the bytes in memory.
    TaggedTextReader reader =
        TaggedTextReader::FromBytes(std::string(reinterpret_cast<const char *>(data), size));
    bool eof = reader.AtEnd();
    std::string line;
    while (!eof) {
        reader.ReadLine(eof, line);
        Check(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos,
              "a line break inside a line");
    }

    if (!WriteFile(input, data, size))
        return 0;
    ProxyLists first;
    LoadSettings(first, input);
    Check(SaveSettings(first, saved).Ok, "what was read saves");
    ProxyLists second;
    const FileResult reloaded = LoadSettings(second, saved);
    Check(!reloaded.Partial && !reloaded.Unusable, "the saved file reads back whole");
    const ListsSnapshot a = first.Snapshot(), b = second.Snapshot();
    Check(SameUsers(a, b), "the same users read back");
    Check(SamePolicy(a, b), "the same policy read back");
    return 0;
}
