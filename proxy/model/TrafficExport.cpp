/*
 * Builds the traffic CSV from the lists' usage and writes it through SaveTaggedLines with the
 * program's title, giving one line for each user and day that has any bytes.
 */
#include "proxy/model/TrafficExport.h"

#include "common/core/MakerInfo.h"
#include "common/core/Text.h"

#include <QString>

#include <string_view>

namespace zelto::proxy {

std::string CsvField(const std::string &text)
{
    // Names read from an old file may be Latin-1: the export is UTF-8 always.
    std::string utf8 = ToQString(text).toUtf8().toStdString();
    // The guard quote is added before the quoting test, so it ends up inside any quotes: "=1,2"
    // becomes "'=1,2", and then the comma makes the whole field get wrapped in quotes.
    if (!utf8.empty() && std::string_view("=+-@\t\r").find(utf8.front()) != std::string_view::npos)
        utf8.insert(0, 1, '\'');
    const bool quote = utf8.find_first_of(",\"\r\n") != std::string::npos ||
                       (!utf8.empty() && (utf8.front() == ' ' || utf8.back() == ' '));
    if (!quote)
        return utf8;
    std::string out = "\"";
    for (const char c : utf8) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::vector<std::string> TrafficCsvLines(const std::vector<UserUsage> &users)
{
    std::vector<std::string> lines = {"User,IP,Date,Upload bytes,Download bytes"};
    for (const UserUsage &user : users) {
        const std::string who = CsvField(user.Name) + "," + CsvField(user.IP) + ",";
        for (const DayTraffic &day : user.Days) {
            // Days with no upload and no download are left out, so a user with no traffic at all
            // produces no line.
            if (day.Upload == 0 && day.Download == 0)
                continue;
            lines.push_back(who + IsoDate(day.Date) + "," + std::to_string(day.Upload) + "," +
                            std::to_string(day.Download));
        }
    }
    return lines;
}

FileResult ExportTraffic(const ProxyLists &lists, const std::string &path)
{
    return SaveTaggedLines(path, TrafficCsvLines(lists.AllUsage()), ProxyTitle);
}

} // namespace zelto::proxy
