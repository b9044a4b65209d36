#include "proxy/model/SettingsFile.h"

#include "common/core/MakerInfo.h"
#include "common/core/TaggedText.h"
#include "common/core/Text.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <vector>

namespace zelto::proxy {

namespace {

// "<path>.bak", then "<path>.1.bak" up to this many names in all.
constexpr int MaxKeptCopies = 1000;

// "YYYY-MM-DD UPLOAD DOWNLOAD", decimal bytes.
std::string dayLineValue(const DayTraffic &day)
{
    return IsoDate(day.Date) + " " + std::to_string(day.Upload) + " " +
           std::to_string(day.Download);
}

// The whole file as lines, taken from the lists in one go so the lock is not
// held while the disk works.
std::vector<std::string> settingsLines(const ListsSnapshot &lists)
{
    std::vector<std::string> lines = {
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>",
        "",
        std::string("<!-- Created by Zelto Proxy Server (") + MakerHomePage + ") -->",
        "",
        "<ZELTOPROXY>",
        "<WEBPOLICY>",
    };
    for (const PolicyEntry &entry : lists.Policy) {
        lines.push_back("<POLICYENTRY>");
        lines.push_back(ElementLine("URL", entry.URL));
        lines.push_back(ElementLine("ACTION", entry.Action));
        lines.push_back(ElementLine("ACTIONINDEX", std::to_string(entry.ActionIndex)));
        // A line only where it is set: readers that know no such line skip
        // it, and files without it stay as they were.
        if (entry.HostOnly)
            lines.push_back(ElementLine("HOSTONLY", "-1"));
        lines.push_back("</POLICYENTRY>");
    }
    lines.push_back("</WEBPOLICY>");
    lines.push_back("<USERS>");
    for (const ProxyUser &user : lists.Users) {
        lines.push_back("<USER>");
        lines.push_back(ElementLine("NAME", user.Name));
        lines.push_back(ElementLine("IP", user.IP));
        lines.push_back(ElementLine("MAX_TRAFFIC", std::to_string(user.MaxTraffic)));
        lines.push_back(ElementLine("TRAFICTYPE", std::to_string(user.TrafficType)));
        lines.push_back(ElementLine("CURRTRAFF", std::to_string(user.CurrentTraffic)));
        lines.push_back(ElementLine("ENABLED", user.Enabled ? "-1" : "0"));
        // Lines the file's older readers skip: the period, and the bytes of
        // each day with traffic.
        lines.push_back(ElementLine("PERIOD", PeriodKindName(user.Period.Kind)));
        if (user.Period.Kind == PeriodKind::Month)
            lines.push_back(ElementLine("PERIODDAY", std::to_string(user.Period.MonthDay)));
        if (user.Period.Kind != PeriodKind::None && user.PeriodStart.isValid())
            lines.push_back(ElementLine("PERIODSTART", IsoDate(user.PeriodStart)));
        for (const DayTraffic &day : user.Days)
            if (day.Upload != 0 || day.Download != 0)
                lines.push_back(ElementLine("DAY", dayLineValue(day)));
        lines.push_back("<HISTORY>");
        for (const std::string &entry : user.History)
            lines.push_back(OneLineValue(entry));
        lines.push_back("</HISTORY>");
        lines.push_back("</USER>");
    }
    lines.push_back("</USERS>");
    lines.push_back("</ZELTOPROXY>");
    return lines;
}

// A DAY value; nullopt for anything else than a date and two byte counts
// that are not negative.
std::optional<DayTraffic> parseDayLine(const std::string &value)
{
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at < value.size()) {
        const std::size_t blank = value.find(' ', at);
        const std::size_t end = blank == std::string::npos ? value.size() : blank;
        if (end > at)
            parts.push_back(value.substr(at, end - at));
        at = end + 1;
    }
    if (parts.size() != 3)
        return std::nullopt;
    DayTraffic day;
    day.Date = ParseIsoDate(parts[0]);
    const auto upload = ParseInt64(parts[1]);
    const auto download = ParseInt64(parts[2]);
    if (!day.Date.isValid() || !upload || !download || *upload < 0 || *download < 0)
        return std::nullopt;
    day.Upload = *upload;
    day.Download = *download;
    return day;
}

// Days in date order, one entry per date: a date written twice adds up.
void addDay(std::vector<DayTraffic> &days, const DayTraffic &day)
{
    auto at = std::lower_bound(days.begin(), days.end(), day.Date,
                               [](const DayTraffic &d, QDate date) { return d.Date < date; });
    if (at != days.end() && at->Date == day.Date) {
        if (__builtin_add_overflow(at->Upload, day.Upload, &at->Upload))
            at->Upload = std::numeric_limits<int64_t>::max();
        if (__builtin_add_overflow(at->Download, day.Download, &at->Download))
            at->Download = std::numeric_limits<int64_t>::max();
        return;
    }
    days.insert(at, day);
}

// The lines around the blocks, as the program writes them.
bool isFrameLine(std::string_view line)
{
    for (const char *frame :
         {"<ZELTOPROXY>", "</ZELTOPROXY>", "<WEBPOLICY>", "</WEBPOLICY>", "<USERS>", "</USERS>"})
        if (SameTextAscii(line, frame))
            return true;
    return false;
}

// A number (any value but zero is true) or the word True or False.
std::optional<bool> parseBoolean(const std::string &text)
{
    if (const auto number = ParseInt64(text))
        return *number != 0;
    if (SameTextAscii(text, "TRUE"))
        return true;
    if (SameTextAscii(text, "FALSE"))
        return false;
    return std::nullopt;
}

PolicyEntry readPolicyBlock(TaggedTextReader &reader, bool &eof)
{
    PolicyEntry entry;
    std::string line, value;
    while (!eof) {
        reader.ReadLine(eof, line);
        if (SameTextAscii(line, "</POLICYENTRY>"))
            break;
        if (ExtractTagValue(line, "URL", value))
            entry.URL = value;
        else if (ExtractTagValue(line, "ACTION", value))
            entry.Action = value;
        else if (ExtractTagValue(line, "ACTIONINDEX", value))
            entry.ActionIndex = StrToIntDef(value, 0);
        else if (ExtractTagValue(line, "HOSTONLY", value))
            entry.HostOnly = parseBoolean(value).value_or(false);
    }
    return entry;
}

// Returns the message when an ENABLED value cannot be read; the user then
// stays disabled and the caller stops reading. A <USER> line ends a block
// that lacks its </USER>, so that the next user's fields never overwrite
// this one; `nextUser` then says the next block has begun.
std::optional<std::string> readUserBlock(TaggedTextReader &reader, bool &eof, ProxyUser &user,
                                         bool &nextUser)
{
    std::string line, value;
    std::optional<std::string> failure;
    nextUser = false;
    while (!eof) {
        reader.ReadLine(eof, line);
        if (SameTextAscii(line, "</USER>"))
            break;
        if (SameTextAscii(line, "<USER>")) {
            nextUser = true;
            break;
        }
        if (SameTextAscii(line, "<HISTORY>")) {
            while (!eof) {
                reader.ReadLine(eof, line);
                if (SameTextAscii(line, "</HISTORY>"))
                    break;
                user.History.push_back(line);
            }
        } else if (ExtractTagValue(line, "NAME", value)) {
            user.Name = value;
        } else if (ExtractTagValue(line, "IP", value)) {
            user.IP = value;
        } else if (ExtractTagValue(line, "MAX_TRAFFIC", value)) {
            user.MaxTraffic = StrToInt64Def(value, 0);
        } else if (ExtractTagValue(line, "TRAFICTYPE", value)) {
            user.TrafficType = StrToIntDef(value, 0);
        } else if (ExtractTagValue(line, "CURRTRAFF", value)) {
            user.CurrentTraffic = StrToInt64Def(value, 0);
        } else if (ExtractTagValue(line, "PERIODSTART", value)) {
            user.PeriodStart = ParseIsoDate(value);
        } else if (ExtractTagValue(line, "PERIODDAY", value)) {
            user.Period.MonthDay = ClampPeriodDay(StrToIntDef(value, FirstPeriodDay));
        } else if (ExtractTagValue(line, "PERIOD", value)) {
            user.Period.Kind = ParsePeriodKind(value).value_or(PeriodKind::None);
        } else if (ExtractTagValue(line, "DAY", value)) {
            // A day without traffic is no day: none is written either.
            if (const auto day = parseDayLine(value); day && (day->Upload || day->Download))
                addDay(user.Days, *day);
        } else if (ExtractTagValue(line, "ENABLED", value)) {
            if (const auto enabled = parseBoolean(value)) {
                user.Enabled = *enabled;
            } else {
                user.Enabled = false;
                failure = "'" + value + "' is not a valid boolean value.";
                break;
            }
        }
    }
    user.Name = CutText(user.Name, MaxNameLength);
    user.IP = CutText(user.IP, MaxNameLength);
    if (user.Period.Kind != PeriodKind::Month)
        user.Period.MonthDay = FirstPeriodDay;
    if (user.Period.Kind == PeriodKind::None)
        user.PeriodStart = QDate();
    return failure;
}

} // namespace

FileResult KeepOriginalAside(const std::string &path)
{
    const QString file = QFile::decodeName(QByteArray::fromStdString(path));
    const QFileInfo info(file);
    // Nothing to lose: no file (a dangling link holds no bytes either), or a
    // folder, which no save replaces.
    if (!info.exists() || info.isDir())
        return {};
    for (int i = 0; i < MaxKeptCopies; ++i) {
        const std::string name = i == 0 ? path + ".bak" : path + "." + std::to_string(i) + ".bak";
        // A second name for the same bytes needs no read permission and never
        // replaces an existing name; the save then gives `path` new bytes.
        if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return {};
        if (errno == EEXIST)
            continue;
        // No second names here (or not for this user): copy the bytes, which
        // never replaces an existing file either.
        const QString copy = QFile::decodeName(QByteArray::fromStdString(name));
        if (QFile::copy(file, copy))
            return {};
        if (!QFileInfo::exists(copy))
            break;
    }
    return FileError("Can't keep a copy of " + AbsolutePath(path) + ", so it was not saved!");
}

FileResult SaveSettings(const ProxyLists &lists, const std::string &path)
{
    // The lists are copied in one go, so their lock is not held while the
    // disk works.
    return SaveTaggedLines(path, settingsLines(lists.Snapshot()), ProxyTitle);
}

FileResult LoadSettings(ProxyLists &lists, const std::string &path)
{
    TaggedTextReader reader;
    switch (reader.Open(path)) {
    case TaggedTextReader::OpenStatus::Ok:
        break;
    case TaggedTextReader::OpenStatus::CannotOpen: {
        // Missing is the first start: nothing to read and nothing to say.
        // Anything else there may hold the administrator's users.
        const QFileInfo info(QFile::decodeName(QByteArray::fromStdString(path)));
        if (!info.exists() && !info.isSymLink())
            return {};
        FileResult result = FileError("Can't read settings file");
        result.Unusable = true;
        return result;
    }
    case TaggedTextReader::OpenStatus::ReadError: {
        FileResult result = RuntimeError(reader.ErrorText(), ProxyTitle);
        result.Partial = true;
        result.Unusable = true;
        return result;
    }
    }

    std::vector<UserPtr> users;
    std::vector<PolicyPtr> policy;
    FileResult result;
    // Whether any line was one this file is made of; a file of the program's
    // own with empty lists has its frame lines.
    bool known = false;
    bool eof = reader.AtEnd();
    const auto notReadWhole = [&](const std::string &why) {
        if (result.Partial)
            return; // the first reason is the one shown
        result = FileError("Can't read settings file\n" + why);
        result.Partial = true;
    };
    std::string line;
    bool nextUser = false;
    while (!eof || nextUser) {
        if (!nextUser)
            reader.ReadLine(eof, line);
        if (nextUser || SameTextAscii(line, "<USER>")) {
            known = true;
            auto user = std::make_shared<ProxyUser>();
            const auto failure = readUserBlock(reader, eof, *user, nextUser);
            users.push_back(std::move(user));
            if (failure) {
                result = RuntimeError(*failure, ProxyTitle);
                result.Partial = true;
                break;
            }
            if (nextUser)
                notReadWhole("The user before line " + std::to_string(reader.LinesRead()) + " of " +
                             AbsolutePath(path) + " has no </USER> line.");
        } else if (SameTextAscii(line, "<POLICYENTRY>")) {
            known = true;
            policy.push_back(std::make_shared<PolicyEntry>(readPolicyBlock(reader, eof)));
        } else if (isFrameLine(line)) {
            known = true;
        }
    }
    if (reader.TextAfterCtrlZ())
        notReadWhole("Nothing after line " + std::to_string(reader.LinesRead()) + " of " +
                     AbsolutePath(path) + " could be read: a Ctrl-Z byte ends the text there.");
    // Bytes that gave nothing at all (another encoding, binary, someone
    // else's file) are not an empty users list, which would admit everyone.
    if (!known && reader.ByteCount() > 0) {
        result = FileError("Can't read settings file\nNothing in " + AbsolutePath(path) +
                           " could be read.");
        result.Unusable = true;
        return result;
    }

    lists.Append(std::move(users), std::move(policy));
    return result;
}

} // namespace zelto::proxy
