#pragma once
// The rows of the connection log viewer and their order. Each column sorts by
// what it shows: "Time" chronologically, "From IP" as addresses, the ports
// as numbers. A field that does not read as its kind (a hand-edited log, a
// date in another locale's format) sorts after those that do, by its text.

#include "common/core/LocaleDateTime.h"
#include "monitor/core/WallClock.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::monitor {

enum LogColumn
{
    LogColumnTime,
    LogColumnFromIP,
    LogColumnFromPort,
    LogColumnPort
};
inline constexpr int LogColumnCount = 4;

// Reads the date and time fields of log lines in the locale's formats.
// Parsing a locale's date is slow, and a log holds long runs of one day, so
// each run's date is parsed once; times go to the fast reader.
class LogTimeReader
{
public:
    std::optional<WallClockTime> Read(std::string_view date, std::string_view time);

private:
    std::string lastDate_;
    std::optional<QDate> lastDay_;
    LongTimeReader clocks_;
};

// The meanings columns sort by, wherever the monitor lists what its logs hold:
// an IP address as its key, a port as a plain decimal number. Keys order
// every IPv4 address before every IPv6 one, each family numerically; any
// spelling of an address has its key (a v4-mapped address is the IPv4 one).
using AddressKey = std::array<uint8_t, 17>; // the family, then the 16 bytes
std::optional<AddressKey> AddressValue(std::string_view text);
std::optional<int64_t> PortValue(std::string_view text);

// Texts byte-wise: the first differing byte decides by its unsigned value, a
// prefix is smaller. 1, 0 or -1.
int CompareTexts(const std::string &a, const std::string &b);

// Values first, in their order; then the texts that had none, by their text.
template <typename T>
int CompareMeaning(const std::optional<T> &a, const std::optional<T> &b, const std::string &textA,
                   const std::string &textB)
{
    if (a && b)
        return *a < *b ? -1 : (*b < *a ? 1 : 0);
    if (a || b)
        return a ? -1 : 1;
    return CompareTexts(textA, textB);
}

// One row of the viewer, taken from one log line "date;time;address;port;".
struct LogRow
{
    std::string Time;     // date, three spaces, time
    std::string FromIP;   // remote address
    std::string FromPort; // remote port
    std::string Port;     // the watched port, given by the caller
    std::string TimeKey;  // date directly followed by time: the text key of "Time"

    // What the texts mean, where they read as such.
    std::optional<WallClockTime> When; // the short date and long time formats
    std::optional<AddressKey> FromAddress;
    std::optional<int64_t> FromPortNumber;
    std::optional<int64_t> PortNumber;
};

// Fields are cut at each ";" in turn; where one is missing, that field and all
// later ones are empty. Anything after the fourth ";" is ignored.
// `times` may be shared by the rows of one filling, to parse each text once.
LogRow MakeLogRow(std::string_view line, const std::string &portText,
                  LogTimeReader *times = nullptr);

// The four fields of a log line, cut as MakeLogRow cuts them.
struct LogLineFields
{
    std::string_view Date, Time, FromIP, FromPort;
};
LogLineFields SplitLogLine(std::string_view line);

// The text that orders rows for a column where its meaning cannot (TimeKey
// for "Time").
const std::string &LogSortKey(const LogRow &row, int column);

// 1, 0 or -1 by the column's meaning, negated when descending: times, then
// texts that are no time, and so on; texts among themselves byte-wise (the
// first differing byte decides by its unsigned value, a prefix is smaller).
int CompareLogRows(const LogRow &a, const LogRow &b, int column, bool descending);

// Stable: rows the column does not tell apart keep their order.
void SortLogRows(std::vector<LogRow> &rows, int column, bool descending);

// A click on a heading: the same column again reverses the order, another
// column sorts ascending by it.
struct LogSortOrder
{
    int Column = LogColumnTime;
    bool Descending = false;
    void Click(int column);
};

} // namespace zelto::monitor
