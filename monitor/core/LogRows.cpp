/*
 * Gives the log view its rows. Each row names a shown log and an entry's position in it, so no
 * text is made until Text asks for it. Text and compareRows read attempts from their records and
 * text lines through SplitLogLine. Sort orders rows by compareRows, merging the runs the logs
 * already form. AddressKeyOf and PortValue give sortable values for both kinds of entry.
 */
#include "monitor/core/LogRows.h"

#include "common/core/LocaleDateTime.h"
#include "common/core/Text.h"

#include <algorithm>
#include <cstring>

namespace zelto::monitor {

AddressKey AddressKeyOf(const IpAddress &address)
{
    AddressKey key{};
    // Family first, so every IPv4 key sorts before every IPv6 one.
    key[0] = address.Family == IpFamily::V4 ? 0 : 1;
    std::copy(address.Bytes.begin(), address.Bytes.end(), key.begin() + 1);
    return key;
}

std::optional<AddressKey> AddressValue(std::string_view text)
{
    const std::optional<IpAddress> address = ParseIpAddress(text);
    if (!address)
        return std::nullopt;
    return AddressKeyOf(*address);
}

std::optional<int64_t> PortValue(std::string_view text)
{
    // Digits only, so signs and blanks are refused before ParseInt64.
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return ParseInt64(text);
}

int CompareTexts(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    // Empty views skip memcmp, whose pointers could then be null.
    const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
    if (c != 0)
        return c > 0 ? 1 : -1;
    if (a.size() == b.size())
        return 0;
    // A text that is a prefix of the other comes first: "ab" before "abc".
    return a.size() > b.size() ? 1 : -1;
}

std::string ShownTime(WallClockTime when)
{
    // Three spaces, the same join Text uses for a text line's date and time.
    return FormatShortDate(DateOf(when)) + "   " + FormatLongTime(TimeOf(when));
}

void LogRows::Add(const ConnectionLog &log, int64_t watchedPort)
{
    const auto logIndex = uint32_t(shown_.size());
    // Rows keep a pointer and positions, so the log must stay where it is and unchanged while
    // these rows are in use.
    shown_.push_back({&log, watchedPort});
    rows_.reserve(rows_.size() + log.size());
    for (std::size_t i = 0; i < log.size(); ++i)
        rows_.push_back({logIndex, uint32_t(i)});
}

void LogRows::Clear()
{
    // Not `rows_ = {}`: assigning an empty list keeps the capacity.
    std::vector<Row>().swap(rows_);
    std::vector<Shown>().swap(shown_);
}

void LogRows::Reserve(std::size_t rows)
{
    rows_.reserve(rows);
}

std::size_t LogRows::Footprint() const
{
    return sizeof(*this) + rows_.capacity() * sizeof(Row) + shown_.capacity() * sizeof(Shown);
}

LogLineFields LogRows::fieldsOf(const Row &row) const
{
    return SplitLogLine(shown_[row.Log].Log->TextOf(entryOf(row)));
}

std::string LogRows::Text(std::size_t index, int column) const
{
    const Row &row = rows_[index];
    const LogEntry &entry = entryOf(row);
    // The port column shows the watched port of the row's log, not the remote port.
    if (column == LogColumnPort)
        return std::to_string(shown_[row.Log].Port);
    if (entry.IsText()) {
        const LogLineFields fields = fieldsOf(row);
        switch (column) {
        case LogColumnTime:
            return std::string(fields.Date) + "   " + std::string(fields.Time);
        case LogColumnFromIP:
            return std::string(fields.FromIP);
        default:
            return std::string(fields.FromPort);
        }
    }
    switch (column) {
    case LogColumnTime:
        return ShownTime(entry.When());
    case LogColumnFromIP:
        return IpAddressText(entry.From());
    default:
        return std::to_string(entry.Port);
    }
}

int LogRows::compareRows(const Row &a, const Row &b, int column) const
{
    if (column == LogColumnPort) {
        // Both kinds compare by watched port here.
        const int64_t x = shown_[a.Log].Port, y = shown_[b.Log].Port;
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    const LogEntry &x = entryOf(a);
    const LogEntry &y = entryOf(b);
    if (!x.IsText() && !y.IsText()) {
        switch (column) {
        case LogColumnTime:
            return x.Value < y.Value ? -1 : (y.Value < x.Value ? 1 : 0);
        case LogColumnFromIP: {
            // Family first, as in AddressKeyOf: IPv4 before IPv6, then the 16 address bytes.
            if (x.What != y.What)
                return x.What < y.What ? -1 : 1;
            const int c = std::memcmp(x.Address.data(), y.Address.data(), x.Address.size());
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        default:
            return x.Port < y.Port ? -1 : (y.Port < x.Port ? 1 : 0);
        }
    }
    // A line kept as text: its fields, by what they mean where they do.
    const auto fields = [this](const Row &row, const LogEntry &entry) {
        return entry.IsText() ? fieldsOf(row) : LogLineFields{};
    };
    const LogLineFields fx = fields(a, x), fy = fields(b, y);
    switch (column) {
    case LogColumnTime: {
        // Attempts first; lines among themselves by their date and time.
        if (x.IsText() != y.IsText())
            return x.IsText() ? 1 : -1;
        // A text line's date and time compare as bytes, not as dates.
        const int c = CompareTexts(fx.Date, fy.Date);
        return c != 0 ? c : CompareTexts(fx.Time, fy.Time);
    }
    case LogColumnFromIP: {
        const auto key = [](const LogEntry &entry, const LogLineFields &f) {
            // A text line's address that does not parse gives no key; CompareMeaning gets the
            // texts as well.
            return entry.IsText() ? AddressValue(f.FromIP) : AddressKeyOf(entry.From());
        };
        return CompareMeaning(key(x, fx), key(y, fy), fx.FromIP, fy.FromIP);
    }
    default: {
        const auto port = [](const LogEntry &entry, const LogLineFields &f) {
            return entry.IsText() ? PortValue(f.FromPort) : std::optional<int64_t>(entry.Port);
        };
        return CompareMeaning(port(x, fx), port(y, fy), fx.FromPort, fy.FromPort);
    }
    }
}

int LogRows::Compare(std::size_t a, std::size_t b, int column, bool descending) const
{
    const int result = compareRows(rows_[a], rows_[b], column);
    // Descending only flips the sign.
    return descending ? -result : result;
}

void LogRows::Sort(int column, bool descending)
{
    const auto before = [&](const Row &a, const Row &b) {
        const int c = compareRows(a, b, column);
        return descending ? c > 0 : c < 0;
    };
    // Each log is in the order its attempts came: showing them by time is
    // merging a few runs in order, not sorting every row again.
    constexpr std::size_t MostRuns = 64;
    std::vector<std::size_t> bounds = {0};
    // A run ends where a row comes before the one above it; past 64 runs counting stops and a
    // plain stable sort is used instead.
    for (std::size_t i = 1; i < rows_.size() && bounds.size() <= MostRuns; ++i)
        if (before(rows_[i], rows_[i - 1]))
            bounds.push_back(i);
    if (bounds.size() > MostRuns) {
        std::stable_sort(rows_.begin(), rows_.end(), before);
        return;
    }
    bounds.push_back(rows_.size());
    // Neighbouring runs merged pairwise until one is left.
    while (bounds.size() > 2) {
        std::vector<std::size_t> merged = {0};
        // With bounds {0,5,9,12}, runs 0-5 and 5-9 merge and 9-12 is carried, giving {0,9,12},
        // then {0,12}. inplace_merge is stable, so equal rows keep their order.
        for (std::size_t i = 0; i + 2 < bounds.size(); i += 2) {
            std::inplace_merge(rows_.begin() + std::ptrdiff_t(bounds[i]),
                               rows_.begin() + std::ptrdiff_t(bounds[i + 1]),
                               rows_.begin() + std::ptrdiff_t(bounds[i + 2]), before);
            merged.push_back(bounds[i + 2]);
        }
        // An even count of bounds means an odd number of runs, so the last run waits for the next
        // pass.
        if (bounds.size() % 2 == 0)
            merged.push_back(bounds.back());
        bounds = std::move(merged);
    }
}

void LogSortOrder::Click(int column)
{
    // The same column flips direction; a new column starts ascending.
    if (column == Column) {
        Descending = !Descending;
    } else {
        Column = column;
        Descending = false;
    }
}

} // namespace zelto::monitor
