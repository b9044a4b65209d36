#include "monitor/core/LogRows.h"

#include "common/core/LocaleDateTime.h"
#include "common/core/Text.h"

#include <arpa/inet.h>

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

int compareBytes(const std::string &a, const std::string &b)
{
    const std::size_t n = std::min(a.size(), b.size());
    const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
    if (c != 0)
        return c > 0 ? 1 : -1;
    if (a.size() == b.size())
        return 0;
    return a.size() > b.size() ? 1 : -1;
}

std::optional<uint32_t> parseAddress(std::string_view text)
{
    in_addr address{};
    if (text.empty() || ::inet_pton(AF_INET, std::string(text).c_str(), &address) != 1)
        return std::nullopt;
    return ntohl(address.s_addr);
}

std::optional<int64_t> parsePort(std::string_view text)
{
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return ParseInt64(text);
}

template <typename T> int compareValues(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Values first, in their order; then texts that had none.
template <typename T>
int compareMeaning(const std::optional<T> &a, const std::optional<T> &b, const std::string &textA,
                   const std::string &textB)
{
    if (a && b)
        return compareValues(*a, *b);
    if (a || b)
        return a ? -1 : 1;
    return compareBytes(textA, textB);
}

} // namespace

LogRow MakeLogRow(std::string_view line, const std::string &portText)
{
    std::string_view rest = line;
    const std::string_view date = takeField(rest);
    const std::string_view time = takeField(rest);
    LogRow row;
    row.Time = std::string(date) + "   " + std::string(time);
    row.FromIP = std::string(takeField(rest));
    row.FromPort = std::string(takeField(rest));
    row.Port = portText;
    row.TimeKey = std::string(date) + std::string(time);
    if (!date.empty() && !time.empty()) {
        const auto day = ParseShortDate(date);
        const auto clock = ParseLongTime(time);
        if (day && clock)
            row.When = WallClockAt(*day, *clock);
    }
    row.FromAddress = parseAddress(row.FromIP);
    row.FromPortNumber = parsePort(row.FromPort);
    row.PortNumber = parsePort(row.Port);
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
        result = compareMeaning(a.FromAddress, b.FromAddress, textA, textB);
        break;
    case LogColumnFromPort:
        result = compareMeaning(a.FromPortNumber, b.FromPortNumber, textA, textB);
        break;
    case LogColumnPort:
        result = compareMeaning(a.PortNumber, b.PortNumber, textA, textB);
        break;
    default:
        result = compareMeaning(a.When, b.When, textA, textB);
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
