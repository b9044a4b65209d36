#include "proxy/model/SettingsFile.h"

#include "common/core/FileDateTime.h"
#include "common/core/MakerInfo.h"
#include "common/core/ReadReport.h"
#include "common/core/TaggedText.h"
#include "common/core/Text.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace zelto::proxy {

namespace {

// The tags of a user's period, written and kept together.
constexpr const char *PeriodTags[] = {"PERIOD", "PERIODDAY", "PERIODSTART"};

// "YYYY-MM-DD UPLOAD DOWNLOAD", decimal bytes.
std::string dayLineValue(const DayTraffic &day)
{
    return IsoDate(day.Date) + " " + std::to_string(day.Upload) + " " +
           std::to_string(day.Download);
}

bool isPeriodTag(std::string_view tag)
{
    return std::find(std::begin(PeriodTags), std::end(PeriodTags), tag) != std::end(PeriodTags);
}

// A value as the file gets it: as it was written when it was not
// understood, else the value the program holds.
std::string valueOf(const UserAccount &user, const char *tag, const std::string &held)
{
    const UnreadValue *unread = FindUnread(user.Unread, tag);
    return unread ? unread->Text : held;
}

void writeUser(const LineSink &line, const SavedUser &saved)
{
    const UserAccount &user = saved.Account;
    line("<USER>");
    line(ElementLine("NAME", user.Name));
    line(ElementLine("IP", user.IP));
    line(ElementLine("MAX_TRAFFIC", valueOf(user, "MAX_TRAFFIC", std::to_string(user.MaxTraffic))));
    line(ElementLine("TRAFICTYPE", valueOf(user, "TRAFICTYPE", std::to_string(user.TrafficType))));
    line(ElementLine("CURRTRAFF", valueOf(user, "CURRTRAFF", std::to_string(user.CurrentTraffic))));
    line(ElementLine("ENABLED", user.Enabled ? "-1" : "0"));
    // Lines the file's older readers skip: the period, and the bytes of
    // each day with traffic. A period not understood goes back whole as it
    // was written.
    const bool periodUnread =
        std::any_of(user.Unread.begin(), user.Unread.end(),
                    [](const UnreadValue &v) { return v.Tag == "PERIOD" || v.Tag == "PERIODDAY"; });
    if (periodUnread) {
        for (const UnreadValue &value : user.Unread)
            if (isPeriodTag(value.Tag))
                line(ElementLine(value.Tag, value.Text));
    } else {
        line(ElementLine("PERIOD", PeriodKindName(user.Period.Kind)));
        if (user.Period.Kind == PeriodKind::Month)
            line(ElementLine("PERIODDAY", std::to_string(user.Period.MonthDay)));
        if (const UnreadValue *start = FindUnread(user.Unread, "PERIODSTART"))
            line(ElementLine("PERIODSTART", start->Text));
        else if (user.Period.Kind != PeriodKind::None && user.PeriodStart.isValid())
            line(ElementLine("PERIODSTART", IsoDate(user.PeriodStart)));
    }
    for (const DayTraffic &day : saved.Days)
        if (day.Upload != 0 || day.Download != 0)
            line(ElementLine("DAY", dayLineValue(day)));
    for (const UnreadValue &value : user.Unread)
        if (value.Tag == "DAY")
            line(ElementLine("DAY", value.Text));
    line("<HISTORY>");
    for (std::size_t i = 0; i < saved.History.size(); ++i)
        line(OneLineValue(HistoryLineText(saved.History[i])));
    line("</HISTORY>");
    line("</USER>");
}

// The whole file, from a snapshot taken in one go so that no lock is held
// while the lines are made and the disk works.
void writeSettings(const LineSink &line, const ListsSnapshot &lists)
{
    line("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>");
    line("");
    line(std::string("<!-- Created by Zelto Proxy Server (") + MakerHomePage + ") -->");
    line("");
    line("<ZELTOPROXY>");
    line("<WEBPOLICY>");
    for (const PolicyEntry &entry : lists.Policy) {
        line("<POLICYENTRY>");
        line(ElementLine("URL", entry.URL));
        line(ElementLine("ACTION", entry.Action));
        line(ElementLine("ACTIONINDEX", std::to_string(entry.ActionIndex)));
        // A line only where it is set: readers that know no such line skip
        // it, and files without it stay as they were.
        if (entry.HostOnly)
            line(ElementLine("HOSTONLY", "-1"));
        line("</POLICYENTRY>");
    }
    line("</WEBPOLICY>");
    line("<USERS>");
    for (const SavedUser &user : lists.Users)
        writeUser(line, user);
    line("</USERS>");
    line("</ZELTOPROXY>");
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

// The date at the front of a history line: the text before its first
// backslash.
std::string_view historyDate(std::string_view line)
{
    const std::size_t slash = line.find('\\');
    return slash == std::string_view::npos ? std::string_view() : line.substr(0, slash);
}

class SettingsReader
{
public:
    SettingsReader(TaggedTextReader &reader, const std::string &path, QDate fileTime)
        : reader_(reader), report_(AbsolutePath(path), "Can't read settings file", ProxyTitle),
          dates_(fileTime)
    {}

    void Read(std::vector<UserPtr> &users, std::vector<PolicyPtr> &policy);
    const ReadReport &Report() const { return report_; }

private:
    // The date of every history line, so that the one form they share is
    // known before any of them is read.
    void NoteDates();
    PolicyEntry ReadPolicyBlock();
    // False when an ENABLED value cannot be read; the user then stays
    // disabled and reading stops. A <USER> line ends a block that lacks its
    // </USER>, so that the next user's fields never overwrite this one;
    // `nextUser` then says the next block has begun.
    bool ReadUserBlock(ProxyUser &user, bool &nextUser);
    void ReadHistoryLine(UrlHistory &history, std::string_view line);
    // A number of the user's limit; one not understood is kept as written.
    template <typename T>
    void ReadNumber(ProxyUser &user, const char *tag, const std::string &value, T &field,
                    const char *what);
    void Unread(ProxyUser &user, const char *tag, const std::string &value, std::string what);
    std::size_t Line() const { return reader_.LinesRead(); }

    TaggedTextReader &reader_;
    ReadReport report_;
    FileDateReader dates_;
    FileTimeReader times_;
    bool eof_ = false;
    std::string line_;
    std::size_t textLines_ = 0;
    std::size_t firstTextLine_ = 0;
};

void SettingsReader::NoteDates()
{
    bool inHistory = false;
    bool eof = reader_.AtEnd();
    while (!eof) {
        reader_.ReadLine(eof, line_);
        if (SameTextAscii(line_, "<HISTORY>"))
            inHistory = true;
        else if (SameTextAscii(line_, "</HISTORY>"))
            inHistory = false;
        else if (inHistory)
            dates_.Note(historyDate(line_));
    }
    dates_.Choose();
    reader_.Rewind();
}

PolicyEntry SettingsReader::ReadPolicyBlock()
{
    PolicyEntry entry;
    std::string value;
    while (!eof_) {
        reader_.ReadLine(eof_, line_);
        if (SameTextAscii(line_, "</POLICYENTRY>"))
            break;
        if (ExtractTagValue(line_, "URL", value))
            entry.URL = value;
        else if (ExtractTagValue(line_, "ACTION", value))
            entry.Action = value;
        else if (ExtractTagValue(line_, "ACTIONINDEX", value))
            entry.ActionIndex = StrToIntDef(value, 0);
        else if (ExtractTagValue(line_, "HOSTONLY", value))
            entry.HostOnly = parseBoolean(value).value_or(false);
    }
    return entry;
}

void SettingsReader::ReadHistoryLine(UrlHistory &history, std::string_view line)
{
    // "date\time\host\URL", the URL holding any further backslashes;
    // anything else is kept as it is.
    const std::size_t first = line.find('\\');
    const std::size_t second = first == std::string_view::npos ? first : line.find('\\', first + 1);
    const std::size_t third =
        second == std::string_view::npos ? second : line.find('\\', second + 1);
    if (third != std::string_view::npos) {
        const auto date = dates_.Read(line.substr(0, first));
        const auto time =
            date ? times_.Read(line.substr(first + 1, second - first - 1)) : std::nullopt;
        if (time) {
            history.Append(LocalSecondsAt(*date, *time),
                           line.substr(second + 1, third - second - 1), line.substr(third + 1));
            return;
        }
    }
    history.AppendText(line);
    if (textLines_++ == 0)
        firstTextLine_ = Line();
}

void SettingsReader::Unread(ProxyUser &user, const char *tag, const std::string &value,
                            std::string what)
{
    user.Unread.push_back({tag, value});
    report_.Unread(Line(), "user " + user.Name + ", " + what);
}

template <typename T>
void SettingsReader::ReadNumber(ProxyUser &user, const char *tag, const std::string &value,
                                T &field, const char *what)
{
    std::optional<T> number;
    if constexpr (sizeof(T) == 8)
        number = ParseInt64(value);
    else
        number = ParseInt32(value);
    if (number) {
        field = *number;
        return;
    }
    field = 0;
    Unread(user, tag, value,
           std::string(what) + " '" + value +
               "' is no number: the user is refused until it is set");
}

bool SettingsReader::ReadUserBlock(ProxyUser &user, bool &nextUser)
{
    std::string value;
    nextUser = false;
    bool periodUnread = false;
    std::vector<UnreadValue> periodLines;
    bool ok = true;
    while (!eof_) {
        reader_.ReadLine(eof_, line_);
        if (SameTextAscii(line_, "</USER>"))
            break;
        if (SameTextAscii(line_, "<USER>")) {
            nextUser = true;
            break;
        }
        if (SameTextAscii(line_, "<HISTORY>")) {
            while (!eof_) {
                reader_.ReadLine(eof_, line_);
                if (SameTextAscii(line_, "</HISTORY>"))
                    break;
                ReadHistoryLine(user.History, line_);
            }
        } else if (ExtractTagValue(line_, "NAME", value)) {
            user.Name = value;
        } else if (ExtractTagValue(line_, "IP", value)) {
            user.IP = value;
            // No address at all is a user no one is meant to be yet.
            if (const AddressRangeParse range = ParseAddressRange(value);
                !range.Range && !value.empty())
                report_.Unread(Line(), "user " + user.Name + ", address '" + value +
                                           "': " + range.Refusal + " It admits nobody.");
        } else if (ExtractTagValue(line_, "MAX_TRAFFIC", value)) {
            ReadNumber(user, "MAX_TRAFFIC", value, user.MaxTraffic, "limit");
        } else if (ExtractTagValue(line_, "TRAFICTYPE", value)) {
            ReadNumber(user, "TRAFICTYPE", value, user.TrafficType, "traffic type");
        } else if (ExtractTagValue(line_, "CURRTRAFF", value)) {
            ReadNumber(user, "CURRTRAFF", value, user.CurrentTraffic, "current traffic");
        } else if (ExtractTagValue(line_, "PERIODSTART", value)) {
            periodLines.push_back({"PERIODSTART", value});
            user.PeriodStart = ParseIsoDate(value);
            if (!user.PeriodStart.isValid())
                Unread(user, "PERIODSTART", value,
                       "period start '" + value +
                           "' is no date: the running period is taken to begin in the current one");
        } else if (ExtractTagValue(line_, "PERIODDAY", value)) {
            periodLines.push_back({"PERIODDAY", value});
            const auto day = ParseInt32(value);
            if (day && *day >= FirstPeriodDay && *day <= LastPeriodDay) {
                user.Period.MonthDay = *day;
            } else {
                periodUnread = true;
                report_.Unread(Line(), "user " + user.Name + ", period day '" + value +
                                           "' is not a day from 1 to 28: the counter does not "
                                           "renew by itself until it is set");
            }
        } else if (ExtractTagValue(line_, "PERIOD", value)) {
            periodLines.push_back({"PERIOD", value});
            if (const auto kind = ParsePeriodKind(value)) {
                user.Period.Kind = *kind;
            } else {
                periodUnread = true;
                report_.Unread(Line(), "user " + user.Name + ", period '" + value +
                                           "' is none of None, Day, Week, Month: the counter "
                                           "does not renew by itself until it is set");
            }
        } else if (ExtractTagValue(line_, "DAY", value)) {
            // A day without traffic is no day: none is written either.
            if (const auto day = parseDayLine(value)) {
                if (day->Upload || day->Download)
                    addDay(user.Days, *day);
            } else {
                Unread(user, "DAY", value, "day '" + value + "' is no date and two byte counts");
            }
        } else if (ExtractTagValue(line_, "ENABLED", value)) {
            if (const auto enabled = parseBoolean(value)) {
                user.Enabled = *enabled;
            } else {
                user.Enabled = false;
                report_.Stopped("'" + value + "' is not a valid boolean value", Line());
                ok = false;
                break;
            }
        }
    }
    user.Name = CutText(user.Name, MaxNameLength);
    user.IP = CutText(user.IP, MaxNameLength);
    if (periodUnread) {
        // A period not understood renews nothing, and goes back into the
        // file whole, as it was written.
        std::erase_if(user.Unread, [](const UnreadValue &v) { return isPeriodTag(v.Tag); });
        user.Unread.insert(user.Unread.end(), periodLines.begin(), periodLines.end());
        user.Period = UserPeriod();
    }
    if (user.Period.Kind != PeriodKind::Month)
        user.Period.MonthDay = FirstPeriodDay;
    if (user.Period.Kind == PeriodKind::None) {
        user.PeriodStart = QDate();
        if (!periodUnread)
            std::erase_if(user.Unread, [](const UnreadValue &v) { return v.Tag == "PERIODSTART"; });
    }
    return ok;
}

void SettingsReader::Read(std::vector<UserPtr> &users, std::vector<PolicyPtr> &policy)
{
    NoteDates();
    // Whether any line was one this file is made of; a file of the program's
    // own with empty lists has its frame lines.
    bool known = false;
    bool nextUser = false;
    eof_ = reader_.AtEnd();
    while (!eof_ || nextUser) {
        if (!nextUser)
            reader_.ReadLine(eof_, line_);
        if (nextUser || SameTextAscii(line_, "<USER>")) {
            known = true;
            auto user = std::make_shared<ProxyUser>();
            const bool ok = ReadUserBlock(*user, nextUser);
            users.push_back(std::move(user));
            if (!ok)
                break;
            if (nextUser)
                report_.NotReadWhole("The user before line " + std::to_string(Line()) + " of " +
                                     report_.Path() + " has no </USER> line.");
        } else if (SameTextAscii(line_, "<POLICYENTRY>")) {
            known = true;
            policy.push_back(std::make_shared<PolicyEntry>(ReadPolicyBlock()));
        } else if (isFrameLine(line_)) {
            known = true;
        }
    }
    if (textLines_ > 0)
        report_.Unread(firstTextLine_, textLines_ == 1
                                           ? std::string("a history line without its date and time")
                                           : std::to_string(textLines_) +
                                                 " history lines without their date and time, "
                                                 "the first here");
    if (!dates_.Ambiguity().empty())
        report_.Note(dates_.Ambiguity());
    if (reader_.TextAfterCtrlZ())
        report_.NotReadWhole("Nothing after line " + std::to_string(Line()) + " of " +
                             report_.Path() + " could be read: a Ctrl-Z byte ends the text there.");
    // Bytes that gave nothing at all (another encoding, binary, someone
    // else's file) are not an empty users list, which would admit everyone.
    if (!known && reader_.ByteCount() > 0)
        report_.NothingRead();
}

} // namespace

std::string HistoryLineText(const HistoryEntry &entry)
{
    if (!entry.When)
        return std::string(entry.URL);
    return FileDateText(DateOf(*entry.When)) + "\\" + FileTimeText(TimeOf(*entry.When)) + "\\" +
           std::string(entry.Host) + "\\" + std::string(entry.URL);
}

FileResult SaveSettings(const ProxyLists &lists, const std::string &path)
{
    const ListsSnapshot snapshot = lists.Snapshot();
    return SaveTaggedText(
        path, [&](const LineSink &line) { writeSettings(line, snapshot); }, ProxyTitle);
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
    // No date in the file lies after its last change (a day's grace for a
    // file saved in a zone ahead of this one).
    const QFileInfo info(ToPath(path));
    const QDate changed =
        info.lastModified().isValid() ? info.lastModified().date() : QDate::currentDate();
    std::vector<UserPtr> users;
    std::vector<PolicyPtr> policy;
    SettingsReader settingsReader(reader, path, changed.addDays(1));
    settingsReader.Read(users, policy);
    const FileResult result = settingsReader.Report().Result();
    if (result.Unusable)
        return result;
    lists.Append(std::move(users), std::move(policy));
    return result;
}

} // namespace zelto::proxy
