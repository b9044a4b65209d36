#pragma once
// The rows of the connection log viewer and their order. A row is an entry
// of one of the logs shown, eight bytes, so the logs of a flood fit beside
// their project; its texts are made only when a view asks for them. Each
// column sorts by what it shows: "Time" chronologically, "From IP" as
// addresses, the ports as numbers. Lines kept as text (a hand-edited log)
// sort after the attempts, by the text of their fields.

#include "monitor/core/ConnectionLog.h"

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

// The meanings columns sort by, wherever the monitor lists what its logs hold:
// an IP address as its key, a port as a plain decimal number. Keys order
// every IPv4 address before every IPv6 one, each family numerically; any
// spelling of an address has its key (a v4-mapped address is the IPv4 one).
using AddressKey = std::array<uint8_t, 17>; // the family, then the 16 bytes
AddressKey AddressKeyOf(const IpAddress &address);
std::optional<AddressKey> AddressValue(std::string_view text);
std::optional<int64_t> PortValue(std::string_view text);

// Texts byte-wise: the first differing byte decides by its unsigned value, a
// prefix is smaller. 1, 0 or -1.
int CompareTexts(std::string_view a, std::string_view b);

// Values first, in their order; then the texts that had none, by their text.
template <typename T>
int CompareMeaning(const std::optional<T> &a, const std::optional<T> &b, std::string_view textA,
                   std::string_view textB)
{
    if (a && b)
        return *a < *b ? -1 : (*b < *a ? 1 : 0);
    if (a || b)
        return a ? -1 : 1;
    return CompareTexts(textA, textB);
}

// "date   time" in the locale's short date and long time forms, as the
// viewer and the sources view show when an attempt came.
std::string ShownTime(WallClockTime when);

class LogRows
{
public:
    // One row per entry of `log`, `watchedPort` under "Port"; rows already
    // there stay. The log must stay as it is while the rows are shown.
    void Add(const ConnectionLog &log, int64_t watchedPort);
    // Removes every row and gives their memory back.
    void Clear();
    // Room for `rows` rows in all, so that adding many logs copies none.
    void Reserve(std::size_t rows);
    // Bytes held, for measurements.
    std::size_t Footprint() const;

    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    // What the row shows in the column.
    std::string Text(std::size_t row, int column) const;

    // 1, 0 or -1 by the column's meaning, negated when descending.
    int Compare(std::size_t a, std::size_t b, int column, bool descending) const;
    // Stable: rows the column does not tell apart keep their order.
    void Sort(int column, bool descending);

private:
    struct Row
    {
        uint32_t Log;
        uint32_t Entry;
    };
    struct Shown
    {
        const ConnectionLog *Log;
        int64_t Port;
    };
    int compareRows(const Row &a, const Row &b, int column) const;
    const LogEntry &entryOf(const Row &row) const { return (*shown_[row.Log].Log)[row.Entry]; }
    LogLineFields fieldsOf(const Row &row) const;

    std::vector<Shown> shown_;
    std::vector<Row> rows_;
};

// A click on a heading: the same column again reverses the order, another
// column sorts ascending by it.
struct LogSortOrder
{
    int Column = LogColumnTime;
    bool Descending = false;
    void Click(int column);
};

} // namespace zelto::monitor
