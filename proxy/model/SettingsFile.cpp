#include "proxy/model/SettingsFile.h"

#include "common/core/MakerInfo.h"
#include "common/core/TaggedText.h"
#include "common/core/Text.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace zelto::proxy {

namespace {

// "<path>.bak", then "<path>.1.bak" up to this many names in all.
constexpr int MaxKeptCopies = 1000;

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
// stays disabled and the caller stops reading.
std::optional<std::string> readUserBlock(TaggedTextReader &reader, bool &eof, ProxyUser &user)
{
    std::string line, value;
    std::optional<std::string> failure;
    while (!eof) {
        reader.ReadLine(eof, line);
        if (SameTextAscii(line, "</USER>"))
            break;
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
        FileResult result = FileError("Can't read settings file");
        // Missing is the first start; anything else there may hold the
        // administrator's users.
        const QFileInfo info(QFile::decodeName(QByteArray::fromStdString(path)));
        result.Unusable = info.exists() || info.isSymLink();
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
    std::string line;
    while (!eof) {
        reader.ReadLine(eof, line);
        if (SameTextAscii(line, "<POLICYENTRY>")) {
            known = true;
            policy.push_back(std::make_shared<PolicyEntry>(readPolicyBlock(reader, eof)));
        } else if (SameTextAscii(line, "<USER>")) {
            known = true;
            auto user = std::make_shared<ProxyUser>();
            const auto failure = readUserBlock(reader, eof, *user);
            users.push_back(std::move(user));
            if (failure) {
                result = RuntimeError(*failure, ProxyTitle);
                result.Partial = true;
                break;
            }
        } else if (isFrameLine(line)) {
            known = true;
        }
    }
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
