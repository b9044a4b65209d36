#include "monitor/core/ProjectFile.h"

#include "common/core/LocaleDateTime.h"
#include "common/core/MakerInfo.h"
#include "common/core/TaggedText.h"
#include "common/core/Text.h"
#include "monitor/core/MonitorEngine.h"

#include <memory>
#include <optional>

namespace zelto::monitor {

namespace {

// The file's date for "no attempt yet", written with midnight.
const QDate NoAttemptDay(1899, 12, 30);

void appendPortBlock(std::vector<std::string> &lines, const PortWatch &watch)
{
    lines.push_back("<PORT>");
    lines.push_back(ElementLine("LocalPort", std::to_string(watch.LocalPort)));
    lines.push_back(ElementLine("LocalAddress", watch.LocalAddress));
    const QDate date = watch.LastConnect ? DateOf(*watch.LastConnect) : NoAttemptDay;
    const QTime time = watch.LastConnect ? TimeOf(*watch.LastConnect) : QTime(0, 0);
    lines.push_back(ElementLine("LastConnectDate", FormatShortDate(date)));
    lines.push_back(ElementLine("LastConnectTime", FormatLongTime(time)));
    lines.push_back(ElementLine("RemotePort", std::to_string(watch.RemotePort)));
    lines.push_back(ElementLine("RemoteAddress", watch.RemoteAddress));
    lines.push_back("<LOG>");
    for (const std::string_view line : watch.Log)
        lines.push_back(ElementLine("LOGITEM", line));
    lines.push_back("</LOG>");
    lines.push_back("</PORT>");
}

// A decimal (or "$"/"0x" hexadecimal) integer field.
std::optional<std::string> readInteger(const std::string &value, int32_t &field)
{
    const auto number = ParseInt32(value);
    if (!number)
        return "'" + value + "' is not a valid integer value";
    field = *number;
    return std::nullopt;
}

// A port block as it is read: the row, and the last attempt's date and time,
// which come on lines of their own.
struct PortBlock
{
    PortWatch &Watch;
    std::optional<QDate> Date; // none for day zero or no date line
    QTime Time{0, 0};
};

// The six field lines of a port block. Returns the conversion message when a
// value does not convert, nothing otherwise; `matched` tells whether the line
// was one of them.
std::optional<std::string> readField(const std::string &line, PortBlock &block, bool &matched)
{
    PortWatch &watch = block.Watch;
    std::string value;
    matched = true;
    if (ExtractTagValue(line, "LOCALPORT", value)) {
        return readInteger(value, watch.LocalPort);
    } else if (ExtractTagValue(line, "LOCALADDRESS", value)) {
        watch.LocalAddress = RowAddressText(CutText(value, MaxAddressLength));
    } else if (ExtractTagValue(line, "LASTCONNECTDATE", value)) {
        // Day zero stands for "no attempt". A two-digit year would read it
        // back a century later, so the text itself is compared first.
        if (value == FormatShortDate(NoAttemptDay)) {
            block.Date.reset();
        } else {
            const auto date = ParseShortDate(value);
            if (!date)
                return "'" + value + "' is not a valid date";
            block.Date = *date;
        }
    } else if (ExtractTagValue(line, "LASTCONNECTTIME", value)) {
        const auto time = ParseLongTime(value);
        if (!time)
            return "'" + value + "' is not a valid time";
        block.Time = *time;
    } else if (ExtractTagValue(line, "REMOTEPORT", value)) {
        return readInteger(value, watch.RemotePort);
    } else if (ExtractTagValue(line, "REMOTEADDRESS", value)) {
        watch.RemoteAddress = CutText(value, MaxAddressLength);
    } else {
        matched = false;
    }
    return std::nullopt;
}

// Starts on the "<LOG>" line itself; ends after the exact "</LOG>" or at the
// end of the file.
void readLog(TaggedTextReader &reader, bool &eof, std::string &line, ConnectionLog &log)
{
    std::string value;
    while (true) {
        if (ExtractTagValue(line, "LOGITEM", value))
            log.push_back(value);
        if (eof)
            return;
        reader.ReadLine(eof, line);
        if (line == "</LOG>")
            return;
    }
}

// Reads one port block after its "<PORT>" line, up to "</PORT>" or the end
// of the file. Returns the conversion message when a value does not convert.
std::optional<std::string> readPortBlock(TaggedTextReader &reader, bool &eof, PortWatch &watch)
{
    PortBlock block{watch, std::nullopt, QTime(0, 0)};
    std::string line;
    while (!eof) {
        reader.ReadLine(eof, line);
        if (SameTextAscii(line, "</PORT>"))
            break;
        bool matched = false;
        if (auto failure = readField(line, block, matched))
            return failure;
        if (!matched && line.size() >= 5 &&
            SameTextAscii(std::string_view(line).substr(0, 5), "<LOG>"))
            readLog(reader, eof, line, watch.Log);
    }
    if (block.Date)
        watch.LastConnect = WallClockAt(*block.Date, block.Time);
    return std::nullopt;
}

} // namespace

std::vector<std::string> ProjectLines(const PortWatchList &ports, const IgnoreList &ignored,
                                      const LogRetention &retention)
{
    std::vector<std::string> lines = {
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>",
        "",
        std::string("<!-- Created by Zelto IDS (") + MakerHomePage + ") -->",
        "",
        "<IDSSTRUCT>",
        "<HEADER>",
    };
    for (const std::string &entry : ignored.Texts())
        lines.push_back(ElementLine("IGNORE", entry));
    if (retention.Keep != LogRetention::Rule::KeepAll)
        lines.push_back(ElementLine("KEEPLOG", RetentionText(retention)));
    lines.push_back("</HEADER>");
    lines.push_back("<PORTSLIST>");
    for (std::size_t i = 0; i < ports.size(); ++i)
        appendPortBlock(lines, ports[i]);
    lines.push_back("</PORTSLIST>");
    lines.push_back("</IDSSTRUCT>");
    return lines;
}

FileResult SaveProject(const PortWatchList &ports, const std::string &path,
                       const IgnoreList &ignored, const LogRetention &retention)
{
    return SaveTaggedLines(path, ProjectLines(ports, ignored, retention), MonitorTitle);
}

FileResult LoadProject(PortWatchList &ports, const std::string &path, IgnoreList *ignored,
                       LogRetention *retention)
{
    TaggedTextReader reader;
    switch (reader.Open(path)) {
    case TaggedTextReader::OpenStatus::Ok:
        break;
    case TaggedTextReader::OpenStatus::CannotOpen:
        return FileError("Can't read file " + AbsolutePath(path) + "!");
    case TaggedTextReader::OpenStatus::ReadError: {
        FileResult result = RuntimeError(reader.ErrorText(), MonitorTitle);
        result.Partial = true;
        return result;
    }
    }

    bool eof = reader.AtEnd();
    std::string line;
    while (!eof) {
        reader.ReadLine(eof, line);
        if (!SameTextAscii(line, "<PORT>")) {
            std::string value;
            if (ignored && ExtractTagValue(line, "IGNORE", value)) {
                if (const auto range = ParseIgnoreEntry(value).Range)
                    ignored->Add(*range);
            } else if (retention && ExtractTagValue(line, "KEEPLOG", value)) {
                if (const auto rule = ParseRetention(value))
                    *retention = *rule;
            }
            continue;
        }
        auto watch = std::make_unique<PortWatch>();
        // A port read from a file shows its remote port, 0 included.
        watch->RemotePortShown = true;
        if (auto failure = readPortBlock(reader, eof, *watch)) {
            FileResult result = RuntimeError(*failure, MonitorTitle);
            result.Partial = true;
            return result;
        }
        ports.Append(std::move(watch));
    }
    return {};
}

} // namespace zelto::monitor
