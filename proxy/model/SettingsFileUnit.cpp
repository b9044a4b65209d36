/*
 * Turns the proxy lists into the tagged lines of the settings file and reads them back. Saving
 * builds every line under the lists' mutex in settingsLines, then hands them to SaveTaggedLines
 * outside the lock. Loading scans for POLICYENTRY and USER blocks, parses each into a fresh record
 * through readPolicyBlock or readUserBlock, and appends the records under the mutex only at the
 * end. Tag names, including the TRAFICTYPE spelling, must match between settingsLines and the
 * readers.
 */
#include "proxy/model/SettingsFileUnit.h"

#include "common/core/MakerInfo.h"
#include "common/core/TaggedTextUnit.h"
#include "common/core/TextUnit.h"

#include <QCoreApplication>
#include <QDir>

#include <vector>

namespace zelto::proxy {

namespace {

// Conditions the user can act on, such as a read-only file or no file to read, carry the plain
// "Error" caption and an information icon.
SettingsResult infoError(std::string text)
{
    return {false, std::move(text), "Error", MessageIcon::Information, false};
}

// Failures of the run-time (I/O, conversions) carry the program's title.
SettingsResult runtimeError(std::string text)
{
    return {false, std::move(text), ProxyTitle, MessageIcon::Error, false};
}

// The value sits between <tag> and </tag> after passing through OneLineValue, which is the form
// ExtractTagValue reads back when the file is loaded.
std::string element(const char *tag, std::string_view value)
{
    return std::string("<") + tag + ">" + OneLineValue(value) + "</" + tag + ">";
}

// The whole file as lines, taken from the lists in one go so the lock is not
// held while the disk works.
std::vector<std::string> settingsLines(const ProxyLists &lists)
{
    std::vector<std::string> lines = {
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>",
        "",
        std::string("<!-- Created by Zelto Proxy Server (") + MakerHomePage + ") -->",
        "",
        "<ZELTOPROXY>",
        "<WEBPOLICY>",
    };
    // The lock is taken only after the fixed header lines and covers copying both lists, so Policy
    // and Users come from one consistent snapshot.
    std::lock_guard lock(lists.Mutex);
    for (const PolicyPtr &entry : lists.Policy) {
        lines.push_back("<POLICYENTRY>");
        lines.push_back(element("URL", entry->URL));
        lines.push_back(element("ACTION", entry->Action));
        lines.push_back(element("ACTIONINDEX", std::to_string(entry->ActionIndex)));
        lines.push_back("</POLICYENTRY>");
    }
    lines.push_back("</WEBPOLICY>");
    lines.push_back("<USERS>");
    for (const UserPtr &user : lists.Users) {
        lines.push_back("<USER>");
        lines.push_back(element("NAME", user->Name));
        lines.push_back(element("IP", user->IP));
        lines.push_back(element("MAX_TRAFFIC", std::to_string(user->MaxTraffic)));
        lines.push_back(element("TRAFICTYPE", std::to_string(user->TrafficType)));
        lines.push_back(element("CURRTRAFF", std::to_string(user->CurrentTraffic)));
        lines.push_back(element("ENABLED", user->Enabled ? "-1" : "0"));
        lines.push_back("<HISTORY>");
        // History lines stand bare inside the block, and readUserBlock keeps each one verbatim
        // until it reaches </HISTORY>.
        for (const std::string &entry : user->History)
            lines.push_back(OneLineValue(entry));
        lines.push_back("</HISTORY>");
        lines.push_back("</USER>");
    }
    lines.push_back("</USERS>");
    lines.push_back("</ZELTOPROXY>");
    return lines;
}

// A number (any value but zero is true) or the word True or False.
std::optional<bool> parseBoolean(const std::string &text)
{
    // Numbers are tried first, so the "-1" and "0" that settingsLines writes become true and
    // false; the words compare without regard to case, so "true" reads too.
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
    // Reads until </POLICYENTRY> or the end of the file; eof is shared with the caller, so a block
    // cut off also ends the outer load loop. ACTIONINDEX goes through StrToIntDef with 0 as its
    // fallback.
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
        // A nested history block is consumed here in full, so none of its lines can be taken for a
        // tag of the user.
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
                // Reset here as well, because an earlier ENABLED line in the same block may
                // already have set it to true.
                user.Enabled = false;
                failure = "'" + value + "' is not a valid boolean value.";
                break;
            }
        }
    }
    // These cuts apply on every exit, including a break on a bad flag or the end of the file.
    user.Name = CutText(user.Name, MaxNameLength);
    user.IP = CutText(user.IP, MaxNameLength);
    return failure;
}

} // namespace

std::string DefaultSettingsPath()
{
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath("settings.xml");
    return QDir::toNativeSeparators(path).toLocal8Bit().toStdString();
}

SettingsResult SaveSettings(const ProxyLists &lists, const std::string &path)
{
    // ReadOnly and CannotCreate become information messages; WriteFailed, and any status the
    // switch does not list, falls through to a run-time error.
    TaggedSaveResult saved = SaveTaggedLines(path, settingsLines(lists));
    switch (saved.Status) {
    case TaggedSaveStatus::Ok:
        return {};
    case TaggedSaveStatus::ReadOnly:
    case TaggedSaveStatus::CannotCreate:
        return infoError(std::move(saved.Text));
    case TaggedSaveStatus::WriteFailed:
        break;
    }
    return runtimeError(std::move(saved.Text));
}

SettingsResult LoadSettings(ProxyLists &lists, const std::string &path)
{
    TaggedTextReader reader;
    // CannotOpen leaves the lists untouched and sets no flag; ReadError carries the reader's text
    // with a full stop and marks the result Partial.
    switch (reader.Open(path)) {
    case TaggedTextReader::OpenStatus::Ok:
        break;
    case TaggedTextReader::OpenStatus::CannotOpen:
        return infoError("Can't read settings file");
    case TaggedTextReader::OpenStatus::ReadError: {
        SettingsResult result = runtimeError(WithFullStop(reader.ErrorText()));
        result.Partial = true;
        return result;
    }
    }

    // Records gather here first, so the lists' mutex is held only for the final append and not
    // while the file is being read.
    std::vector<UserPtr> users;
    std::vector<PolicyPtr> policy;
    SettingsResult result;
    bool eof = reader.AtEnd();
    std::string line;
    while (!eof) {
        reader.ReadLine(eof, line);
        if (SameTextAscii(line, "<POLICYENTRY>")) {
            policy.push_back(std::make_shared<PolicyEntry>(readPolicyBlock(reader, eof)));
        } else if (SameTextAscii(line, "<USER>")) {
            auto user = std::make_shared<ProxyUser>();
            const auto failure = readUserBlock(reader, eof, *user);
            users.push_back(std::move(user));
            // The user whose ENABLED value failed is already pushed, disabled; everything read
            // before it is kept too, and reading stops.
            if (failure) {
                result = runtimeError(*failure);
                result.Partial = true;
                break;
            }
        }
    }

    std::lock_guard lock(lists.Mutex);
    lists.Policy.insert(lists.Policy.end(), policy.begin(), policy.end());
    lists.Users.insert(lists.Users.end(), users.begin(), users.end());
    return result;
}

} // namespace zelto::proxy
