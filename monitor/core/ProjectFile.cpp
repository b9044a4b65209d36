/*
 * Writes the port list, the ignore list and the log retention as tagged text lines, and reads them
 * back. writeProject emits a header and then one PORT block per row. ProjectLines collects those
 * lines in memory, and SaveProject passes them to SaveTaggedText. LoadProject opens the file and
 * hands it to ProjectReader. The reader first scans every date to choose one date form, rewinds,
 * and then reads header entries and port blocks, carrying on past blocks and logs that lack their
 * closing line. Problems are gathered in a ReadReport, whose result LoadProject returns.
 */
#include "monitor/core/ProjectFile.h"

#include "common/core/FileDateTime.h"
#include "common/core/MakerInfo.h"
#include "common/core/ReadReport.h"
#include "common/core/TaggedText.h"
#include "common/core/Text.h"
#include "monitor/core/MonitorEngine.h"

#include <QFileInfo>

#include <memory>
#include <optional>

namespace zelto::monitor {

namespace {

// The file's date for "no attempt yet", written with midnight.
const QDate NoAttemptDay(1899, 12, 30);

} // namespace

// A text entry comes back exactly as it was read. An attempt is written as
// "date;time;address;port;" in the file's own date and time forms, which ReadLogLine parses back
// into an attempt.
std::string LogLineText(const ConnectionLog &log, std::size_t index)
{
    const LogEntry &entry = log[index];
    if (entry.IsText())
        return std::string(log.TextOf(entry));
    const WallClockTime when = entry.When();
    return FileDateText(DateOf(when)) + ";" + FileTimeText(TimeOf(when)) + ";" +
           IpAddressText(entry.From()) + ";" + std::to_string(entry.Port) + ";";
}

namespace {

void writePortBlock(const LineSink &line, const PortWatch &watch)
{
    line("<PORT>");
    line(ElementLine("LocalPort", std::to_string(watch.LocalPort)));
    line(ElementLine("LocalAddress", watch.LocalAddress));
    // A row with no attempt is written as NoAttemptDay at midnight, and ReadField reads that day
    // back as no attempt.
    const QDate date = watch.LastConnect ? DateOf(*watch.LastConnect) : NoAttemptDay;
    const QTime time = watch.LastConnect ? TimeOf(*watch.LastConnect) : QTime(0, 0);
    line(ElementLine("LastConnectDate", FileDateText(date)));
    line(ElementLine("LastConnectTime", FileTimeText(time)));
    line(ElementLine("RemotePort", std::to_string(watch.RemotePort)));
    line(ElementLine("RemoteAddress", watch.RemoteAddress));
    line("<LOG>");
    for (std::size_t i = 0; i < watch.Log.size(); ++i)
        line(ElementLine("LOGITEM", LogLineText(watch.Log, i)));
    line("</LOG>");
    line("</PORT>");
}

void writeProject(const LineSink &line, const PortWatchList &ports, const IgnoreList &ignored,
                  const LogRetention &retention)
{
    line("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>");
    line("");
    line(std::string("<!-- Created by Zelto IDS (") + MakerHomePage + ") -->");
    line("");
    line("<IDSSTRUCT>");
    line("<HEADER>");
    // Entries that could not be parsed when the file was loaded are written again after the parsed
    // ones, so saving does not lose them, though they move to the end.
    for (const std::string &entry : ignored.Texts())
        line(ElementLine("IGNORE", entry));
    for (const std::string &entry : ignored.Unread())
        line(ElementLine("IGNORE", entry));
    // A KEEPLOG line is written only when RetentionText gives text for the rule.
    if (const std::string rule = RetentionText(retention); !rule.empty())
        line(ElementLine("KEEPLOG", rule));
    line("</HEADER>");
    line("<PORTSLIST>");
    for (std::size_t i = 0; i < ports.size(); ++i)
        writePortBlock(line, ports[i]);
    line("</PORTSLIST>");
    line("</IDSSTRUCT>");
}

bool isTag(std::string_view line, std::string_view tag)
{
    return SameTextAscii(line, tag);
}

// A remote port as a log line holds it: decimal digits, 0 to 65535, no
// leading zeros, so that writing it again gives the same text.
std::optional<uint16_t> logPort(std::string_view text)
{
    // With its upper limit of 65535, a value such as "65536" or "080" gives none, so the whole log
    // line is kept as text.
    const auto value = ParsePlainDecimal(text, 65535);
    return value ? std::optional<uint16_t>(uint16_t(*value)) : std::nullopt;
}

class ProjectReader
{
public:
    // The report names the absolute path. dates_ is given the latest date the file may hold;
    // LoadProject passes the day after the file's last change.
    ProjectReader(TaggedTextReader &reader, const std::string &path, QDate fileTime)
        : reader_(reader), report_(AbsolutePath(path), "Can't read project file", MonitorTitle),
          dates_(fileTime)
    {}

    void Read(PortWatchList &ports, IgnoreList *ignored, LogRetention *retention);
    ReadReport &Report() { return report_; }

private:
    // Every date the file holds, so that the one form they share is known
    // before any of them is read.
    void NoteDates();
    bool ReadPortBlock(PortWatch &watch, bool &nextPort);
    // A field line of a port block; false when its value does not convert.
    bool ReadField(const std::string &line, PortWatch &watch, bool &matched);
    // From the "<LOG>" line to "</LOG>"; `portLine` says a port line ended
    // it instead (the log lacks its "</LOG>"), which then ends the block.
    void ReadLog(ConnectionLog &log, std::string &portLine);
    void ReadLogLine(ConnectionLog &log, std::string_view text);
    bool ReadInteger(const std::string &value, int32_t &field);
    std::size_t Line() const { return reader_.LinesRead(); }

    TaggedTextReader &reader_;
    ReadReport report_;
    FileDateReader dates_;
    FileTimeReader times_;
    bool eof_ = false;
    std::string line_;
    std::optional<QDate> date_; // the port block's last attempt, none for day zero
    QTime time_;
    std::size_t textLines_ = 0;
    std::size_t firstTextLine_ = 0;
};

// Reads to the end once, noting the date of every LOGITEM and LASTCONNECTDATE line, then chooses a
// form and rewinds so that Read starts again from the first line. It must run before any field is
// read, because dates_.Read depends on the chosen form.
void ProjectReader::NoteDates()
{
    std::string value;
    bool eof = reader_.AtEnd();
    while (!eof) {
        reader_.ReadLine(eof, line_);
        if (ExtractTagValue(line_, "LOGITEM", value))
            dates_.Note(SplitLogLine(value).Date);
        else if (ExtractTagValue(line_, "LASTCONNECTDATE", value))
            dates_.Note(value);
    }
    dates_.Choose();
    reader_.Rewind();
}

bool ProjectReader::ReadInteger(const std::string &value, int32_t &field)
{
    // A decimal (or "$"/"0x" hexadecimal) integer field.
    const auto number = ParseInt32(value);
    // A bad value stops reading: ReadField returns false, ReadPortBlock returns false, and Read
    // appends no more rows.
    if (!number) {
        report_.Stopped("'" + value + "' is not a valid integer value", Line());
        return false;
    }
    field = *number;
    return true;
}

bool ProjectReader::ReadField(const std::string &line, PortWatch &watch, bool &matched)
{
    std::string value;
    // matched tells the caller whether the line was a field. An unmatched line may be "<LOG>" or a
    // block boundary, which ReadPortBlock checks next.
    matched = true;
    if (ExtractTagValue(line, "LOCALPORT", value))
        return ReadInteger(value, watch.LocalPort);
    if (ExtractTagValue(line, "LOCALADDRESS", value)) {
        watch.LocalAddress = RowAddressText(CutText(value, MaxAddressLength));
    } else if (ExtractTagValue(line, "LASTCONNECTDATE", value)) {
        // The date and the time are kept in date_ and time_ until the block ends and are combined
        // there, so their order within the block does not matter.
        const auto date = dates_.Read(value);
        if (!date) {
            report_.Stopped("'" + value + "' is not a valid date", Line());
            return false;
        }
        // Day zero stands for "no attempt", also where a two-digit year
        // read it back a century later.
        const bool dayZero =
            *date == NoAttemptDay ||
            (date->month() == 12 && date->day() == 30 && date->year() % 100 == 99 &&
             !ReadIsoDate(value) && dates_.Chosen().TwoDigitYear());
        date_ = dayZero ? std::nullopt : date;
    } else if (ExtractTagValue(line, "LASTCONNECTTIME", value)) {
        const auto time = times_.Read(value);
        if (!time) {
            report_.Stopped("'" + value + "' is not a valid time", Line());
            return false;
        }
        time_ = *time;
    } else if (ExtractTagValue(line, "REMOTEPORT", value)) {
        return ReadInteger(value, watch.RemotePort);
    } else if (ExtractTagValue(line, "REMOTEADDRESS", value)) {
        watch.RemoteAddress = CutText(value, MaxAddressLength);
    } else {
        matched = false;
    }
    return true;
}

void ProjectReader::ReadLogLine(ConnectionLog &log, std::string_view text)
{
    // An attempt is exactly "date;time;address;port;": anything else, or a
    // field that does not read, keeps the line as it is.
    const LogLineFields fields = SplitLogLine(text);
    // The four fields and their four ";" separators must account for every byte of the line.
    // Anything beyond them makes the line longer, and it is kept as text.
    const std::size_t length =
        fields.Date.size() + fields.Time.size() + fields.FromIP.size() + fields.FromPort.size() + 4;
    if (length == text.size()) {
        const auto date = dates_.Read(fields.Date);
        // Each field is read only when the one before it was, so the first failure leaves every
        // later step empty and the line falls through to text.
        const auto time = date ? times_.Read(fields.Time) : std::nullopt;
        const auto from = time ? ParseIpAddress(fields.FromIP) : std::nullopt;
        const auto port = from ? logPort(fields.FromPort) : std::nullopt;
        if (port) {
            log.Append(WallClockAt(*date, *time), *from, *port);
            return;
        }
    }
    log.AppendText(text);
    // Only the first text line's number is kept, so the report can point to it.
    if (textLines_++ == 0)
        firstTextLine_ = Line();
}

void ProjectReader::ReadLog(ConnectionLog &log, std::string &portLine)
{
    std::string value;
    while (true) {
        // On entry line_ is the "<LOG>" line itself, so a LOGITEM on that same line is read first.
        if (ExtractTagValue(line_, "LOGITEM", value))
            ReadLogLine(log, value);
        // Reaching the end of the file ends the log without a report.
        if (eof_)
            return;
        reader_.ReadLine(eof_, line_);
        if (isTag(line_, "</LOG>"))
            return;
        // A port tag inside the log ends it and is handed back through portLine, so ReadPortBlock
        // ends its block on it.
        if (isTag(line_, "</PORT>") || isTag(line_, "<PORT>")) {
            report_.NotReadWhole("The log before line " + std::to_string(Line()) + " of " +
                                 report_.Path() + " has no </LOG> line.");
            portLine = line_;
            return;
        }
    }
}

bool ProjectReader::ReadPortBlock(PortWatch &watch, bool &nextPort)
{
    // These are reset for each block, so a block with a date but no time gets midnight, and a
    // block with no date leaves LastConnect unset.
    date_.reset();
    time_ = QTime(0, 0);
    nextPort = false;
    while (!eof_) {
        reader_.ReadLine(eof_, line_);
        std::string portLine;
        bool matched = false;
        if (!ReadField(line_, watch, matched))
            return false;
        // "<LOG>" is matched as the line's first five characters, ignoring case, so text after the
        // tag still starts the log.
        if (!matched && line_.size() >= 5 &&
            SameTextAscii(std::string_view(line_).substr(0, 5), "<LOG>"))
            ReadLog(watch.Log, portLine);
        const std::string &ending = portLine.empty() ? line_ : portLine;
        if (isTag(ending, "</PORT>"))
            break;
        // A block without its "</PORT>": the next one begins here, and
        // never writes its fields over this one's.
        if (isTag(ending, "<PORT>")) {
            // The "<PORT>" line is already in line_, so Read begins the next block with it instead
            // of reading a new line.
            nextPort = true;
            // When ReadLog handed the tag back, the missing "</LOG>" was already reported, so no
            // second note is added for the same place.
            if (portLine.empty())
                report_.NotReadWhole("The port before line " + std::to_string(Line()) + " of " +
                                     report_.Path() + " has no </PORT> line.");
            break;
        }
    }
    // LastConnect is set only when a date was read and it was not day zero.
    if (date_)
        watch.LastConnect = WallClockAt(*date_, time_);
    return true;
}

void ProjectReader::Read(PortWatchList &ports, IgnoreList *ignored, LogRetention *retention)
{
    NoteDates();
    // Whether any line was one this file is made of.
    bool known = false;
    bool nextPort = false;
    std::vector<std::string> unreadIgnored;
    eof_ = reader_.AtEnd();
    // nextPort keeps the loop running even at the end of the file, because a block that ended on
    // "<PORT>" still needs its own block read.
    while (!eof_ || nextPort) {
        if (!nextPort)
            reader_.ReadLine(eof_, line_);
        if (!nextPort && !isTag(line_, "<PORT>")) {
            std::string value;
            if (ExtractTagValue(line_, "IGNORE", value)) {
                known = true;
                // Without an ignore list, the entry still marks the file as known but is skipped.
                if (!ignored)
                    continue;
                const IgnoreEntryParse entry = ParseIgnoreEntry(value);
                if (entry.Range) {
                    ignored->Add(*entry.Range);
                } else {
                    report_.Unread(Line(), "ignore entry '" + value + "': " + entry.Refusal);
                    // The raw text of a refused entry is kept so that a save writes it again.
                    unreadIgnored.push_back(value);
                }
            } else if (ExtractTagValue(line_, "KEEPLOG", value)) {
                known = true;
                // Without a retention target, the entry still marks the file as known but is
                // skipped.
                if (!retention)
                    continue;
                if (const auto rule = ParseRetention(value)) {
                    *retention = *rule;
                } else {
                    // Nothing is dropped on a rule not understood: the
                    // project keeps its whole log until another is chosen.
                    *retention = LogRetention();
                    report_.Note("The log retention '" + value + "' on line " +
                                 std::to_string(Line()) +
                                 " is not understood: the whole log is kept until another "
                                 "rule is chosen.");
                }
            } else if (isTag(line_, "<IDSSTRUCT>") || isTag(line_, "<PORTSLIST>") ||
                       isTag(line_, "<HEADER>") || isTag(line_, "</PORT>")) {
                known = true;
            }
            continue;
        }
        known = true;
        auto watch = std::make_unique<PortWatch>();
        // A port read from a file shows its remote port, 0 included.
        watch->RemotePortShown = true;
        // A block with a bad value is dropped and reading stops; rows appended before it stay in
        // the list.
        if (!ReadPortBlock(*watch, nextPort))
            break;
        ports.Append(std::move(watch));
    }
    // The unread list replaces any earlier one, even when it is empty.
    if (ignored)
        ignored->AssignUnread(std::move(unreadIgnored));
    if (textLines_ > 0)
        report_.Unread(firstTextLine_, textLines_ == 1
                                           ? std::string("a log line that is no attempt")
                                           : std::to_string(textLines_) +
                                                 " log lines that are no attempt, the first here");
    if (!dates_.Ambiguity().empty())
        report_.Note(dates_.Ambiguity());
    if (reader_.TextAfterCtrlZ())
        report_.NotReadWhole("Nothing after line " + std::to_string(reader_.LinesRead()) + " of " +
                             report_.Path() + " could be read: a Ctrl-Z byte ends the text there.");
    // Bytes that gave nothing at all (another program's file, garbage) are
    // not an empty project.
    if (!known && reader_.ByteCount() > 0)
        report_.NothingRead();
}

} // namespace

std::vector<std::string> ProjectLines(const PortWatchList &ports, const IgnoreList &ignored,
                                      const LogRetention &retention)
{
    // These are the same lines a save writes, gathered in memory without touching any file.
    std::vector<std::string> lines;
    writeProject([&](std::string_view line) { lines.emplace_back(line); }, ports, ignored,
                 retention);
    return lines;
}

FileResult SaveProject(const PortWatchList &ports, const std::string &path,
                       const IgnoreList &ignored, const LogRetention &retention)
{
    return SaveTaggedText(
        path, [&](const LineSink &line) { writeProject(line, ports, ignored, retention); },
        MonitorTitle);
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
        // The read error is returned marked as partial.
        result.Partial = true;
        return result;
    }
    }
    // No date in the file lies after its last change (a day's grace for a
    // file saved in a zone ahead of this one).
    const QFileInfo info(ToPath(path));
    // When the file has no valid modification time, today's date is used instead.
    const QDate changed =
        info.lastModified().isValid() ? info.lastModified().date() : QDate::currentDate();
    // One day is added after the file's last change to allow for a file saved in a time zone ahead
    // of this one.
    ProjectReader projectReader(reader, path, changed.addDays(1));
    projectReader.Read(ports, ignored, retention);
    return projectReader.Report().Result();
}

} // namespace zelto::monitor
