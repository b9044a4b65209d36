// Fuzz target: the settings file as the program reads it at start-up. Whatever
// was read must come back unchanged after a save and a second load, since the
// program saves what it loaded when it closes.

#include "SettingsFileUnit.h"
#include "TaggedTextUnit.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace zelto;
using namespace zelto::proxy;

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

bool SameUsers(const ProxyLists &a, const ProxyLists &b)
{
    if (a.Users.size() != b.Users.size())
        return false;
    for (std::size_t i = 0; i < a.Users.size(); ++i) {
        const ProxyUser &x = *a.Users[i], &y = *b.Users[i];
        if (x.Name != y.Name || x.IP != y.IP || x.MaxTraffic != y.MaxTraffic ||
            x.TrafficType != y.TrafficType || x.CurrentTraffic != y.CurrentTraffic ||
            x.Enabled != y.Enabled || x.History != y.History)
            return false;
    }
    return true;
}

bool SamePolicy(const ProxyLists &a, const ProxyLists &b)
{
    if (a.Policy.size() != b.Policy.size())
        return false;
    for (std::size_t i = 0; i < a.Policy.size(); ++i) {
        const PolicyEntry &x = *a.Policy[i], &y = *b.Policy[i];
        if (x.URL != y.URL || x.Action != y.Action || x.ActionIndex != y.ActionIndex)
            return false;
    }
    return true;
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
    static char name[] = "fuzz_settings";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir(QDir::tempPath() + "/zelto-fuzz-XXXXXX");
    static const std::string input = dir.filePath("input.xml").toStdString();
    static const std::string saved = dir.filePath("settings.xml").toStdString();

    // The line reader on its own, over the bytes in memory.
    TaggedTextReader reader =
        TaggedTextReader::FromBytes(std::string(reinterpret_cast<const char *>(data), size));
    bool eof = reader.AtEnd();
    std::string line;
    while (!eof) {
        reader.ReadLine(eof, line);
        Check(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos);
    }

    if (!WriteFile(input, data, size))
        return 0;
    ProxyLists first;
    LoadSettings(first, input);
    Check(SaveSettings(first, saved).Ok);
    ProxyLists second;
    const SettingsResult reloaded = LoadSettings(second, saved);
    Check(reloaded.Ok);
    Check(SameUsers(first, second));
    Check(SamePolicy(first, second));
    return 0;
}
