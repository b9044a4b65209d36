#include "monitor/core/LogRows.h"

#include "common/core/IpAddress.h"
#include "common/core/LocaleDateTime.h"
#include "common/core/Text.h"

#include <algorithm>
#include <cstring>

namespace zelto::monitor {

namespace {

// The text before the next ";" and the rest after it; without a ";" the
// field is empty and the rest stays as it was.
std::string_view takeField(std::string_view &rest)
{
    const auto pos = rest.find(';');
    if (pos == std::string_view::npos)
        return {};
    const std::string_view field = rest.substr(0, pos);
    rest.remove_prefix(pos + 1);
    return field;
}

} // namespace

std::optional<WallClockTime> LogTimeReader::Read(std::string_view date, std::string_view time)
{
    if (date.empty() || time.empty())
        return std::nullopt;
    if (date != lastDate_) {
        lastDate_ = std::string(date);
        lastDay_ = ParseShortDate(date);
    }
    if (!lastDay_)
        return std::nullopt;
    const auto clock = clocks_.Read(time);
    if (!clock)
        return std::nullopt;
    return WallClockAt(*lastDay_, *clock);
}

std::optional<AddressKey> AddressValue(std::string_view text)
{
    const std::optional<IpAddress> address = ParseIpAddress(text);
    if (!address)
        return std::nullopt;
    AddressKey key{};
    key[0] = address->Family == IpFamily::V4 ? 0 : 1;
    std::copy(address->Bytes.begin(), address->Bytes.end(), key.begin() + 1);
    return key;
}

std::optional<int64_t> PortValue(std::string_view text)
{
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return ParseInt64(text);
}

int CompareTexts(const std::string &a, const std::string &b)
{
    const std::size_t n = std::min(a.size(), b.size());
    const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
    if (c != 0)
        return c > 0 ? 1 : -1;
    if (a.size() == b.size())
        return 0;
    return a.size() > b.size() ? 1 : -1;
}

LogLineFields SplitLogLine(std::string_view line)
{
    std::string_view rest = line;
    LogLineFields fields;
    fields.Date = takeField(rest);
    fields.Time = takeField(rest);
    fields.FromIP = takeField(rest);
    fields.FromPort = takeField(rest);
    return fields;
}

LogRow MakeLogRow(std::string_view line, const std::string &portText, LogTimeReader *times)
{
    const LogLineFields fields = SplitLogLine(line);
    LogRow row;
    row.Time = std::string(fields.Date) + "   " + std::string(fields.Time);
    row.FromIP = std::string(fields.FromIP);
    row.FromPort = std::string(fields.FromPort);
    row.Port = portText;
    row.TimeKey = std::string(fields.Date) + std::string(fields.Time);
    row.When = times ? times->Read(fields.Date, fields.Time)
                     : LogTimeReader().Read(fields.Date, fields.Time);
    row.FromAddress = AddressValue(row.FromIP);
    row.FromPortNumber = PortValue(row.FromPort);
    row.PortNumber = PortValue(row.Port);
    return row;
}

const std::string &LogSortKey(const LogRow &row, int column)
{
    switch (column) {
    case LogColumnFromIP:
        return row.FromIP;
    case LogColumnFromPort:
        return row.FromPort;
    case LogColumnPort:
        return row.Port;
    default:
        return row.TimeKey;
    }
}

int CompareLogRows(const LogRow &a, const LogRow &b, int column, bool descending)
{
    const std::string &textA = LogSortKey(a, column);
    const std::string &textB = LogSortKey(b, column);
    int result = 0;
    switch (column) {
    case LogColumnFromIP:
        result = CompareMeaning(a.FromAddress, b.FromAddress, textA, textB);
        break;
    case LogColumnFromPort:
        result = CompareMeaning(a.FromPortNumber, b.FromPortNumber, textA, textB);
        break;
    case LogColumnPort:
        result = CompareMeaning(a.PortNumber, b.PortNumber, textA, textB);
        break;
    default:
        result = CompareMeaning(a.When, b.When, textA, textB);
        break;
    }
    return descending ? -result : result;
}

void SortLogRows(std::vector<LogRow> &rows, int column, bool descending)
{
    std::stable_sort(rows.begin(), rows.end(), [&](const LogRow &a, const LogRow &b) {
        return CompareLogRows(a, b, column, descending) < 0;
    });
}

void LogSortOrder::Click(int column)
{
    if (column == Column) {
        Descending = !Descending;
    } else {
        Column = column;
        Descending = false;
    }
}

} // namespace zelto::monitor
