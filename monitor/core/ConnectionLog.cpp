/*
 * Stores a port's attempts as fixed 32-byte records in blocks of BlockEntries, and keeps text
 * lines in a PackedTexts pool that an entry's Value indexes. push hands out the next slot, and
 * every append fills that slot whole. Copying, KeepIf and KeepLast each rebuild a fresh log
 * through AppendFrom, so each log's text indices point into its own pool. Equality compares text
 * lines by their text, not their index. SplitLogLine cuts a text line into the four fields the
 * viewer shows.
 */
#include "monitor/core/ConnectionLog.h"

#include <algorithm>
#include <cstring>

namespace zelto::monitor {

WallClockTime LogEntry::When() const
{
    // Value holds whole seconds since the clock's epoch, as Append stores them.
    return WallClockTime(std::chrono::seconds(Value));
}

IpAddress LogEntry::From() const
{
    IpAddress address;
    address.Family = What == V6 ? IpFamily::V6 : IpFamily::V4;
    address.Bytes = Address;
    return address;
}

ConnectionLog::ConnectionLog(const ConnectionLog &other)
{
    *this = other;
}

ConnectionLog &ConnectionLog::operator=(const ConnectionLog &other)
{
    if (this == &other)
        return *this;
    // Built through AppendFrom so each text line gets an index in this log's own pool; copying
    // entries raw would keep indices into other's pool.
    ConnectionLog copy;
    for (std::size_t i = 0; i < other.size_; ++i)
        copy.AppendFrom(other, other[i]);
    *this = std::move(copy);
    return *this;
}

LogEntry &ConnectionLog::push()
{
    // A new block starts at size_ 0, 65536, 131072 and so on: size_ 65536 takes block 1, slot 0.
    // The slot is left unset, so each caller overwrites it whole.
    if (size_ % BlockEntries == 0)
        blocks_.push_back(std::make_unique_for_overwrite<LogEntry[]>(BlockEntries));
    LogEntry &entry = blocks_.back()[size_ % BlockEntries];
    ++size_;
    return entry;
}

void ConnectionLog::Append(WallClockTime when, const IpAddress &from, uint16_t port)
{
    LogEntry &entry = push();
    entry = LogEntry{};
    // floor, not truncation: half a second before the epoch stores -1.
    entry.Value = std::chrono::floor<std::chrono::seconds>(when).time_since_epoch().count();
    entry.Address = from.Bytes;
    entry.Port = port;
    entry.What = from.Family == IpFamily::V6 ? LogEntry::V6 : LogEntry::V4;
}

void ConnectionLog::AppendText(std::string_view line)
{
    LogEntry &entry = push();
    entry = LogEntry{};
    entry.What = LogEntry::Text;
    entry.Value = int64_t(texts_.Append(line));
}

void ConnectionLog::AppendFrom(const ConnectionLog &other, const LogEntry &entry)
{
    if (entry.IsText()) {
        AppendText(other.TextOf(entry));
        return;
    }
    // An attempt refers to nothing outside itself, so it is copied whole.
    push() = entry;
}

void ConnectionLog::KeepLast(std::size_t count)
{
    if (count >= size_)
        return;
    // With size_ 10 and count 3, first is 7, so entries 7, 8 and 9 stay; the counter relies on
    // KeepIf calling keep on each entry in order.
    const std::size_t first = size_ - count;
    std::size_t index = 0;
    KeepIf([&](const LogEntry &) { return index++ >= first; });
}

std::size_t ConnectionLog::Footprint() const
{
    // Counts every block in full, even the last, partly used one.
    return sizeof(*this) + blocks_.capacity() * sizeof(blocks_[0]) +
           blocks_.size() * BlockEntries * sizeof(LogEntry) + texts_.Footprint();
}

bool operator==(const ConnectionLog &a, const ConnectionLog &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const LogEntry &x = a[i], &y = b[i];
        if (x.What != y.What)
            return false;
        // Text lines compare by their text, so the same lines under other pool indices still
        // match.
        if (x.IsText() ? a.TextOf(x) != b.TextOf(y)
                       : (x.Value != y.Value || x.Address != y.Address || x.Port != y.Port))
            return false;
    }
    return true;
}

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

LogLineFields SplitLogLine(std::string_view line)
{
    // Each field needs a ';' after it: "a;b;c;d;e" gives a, b, c and d, while "a;b;c;d" leaves
    // FromPort empty.
    std::string_view rest = line;
    LogLineFields fields;
    fields.Date = takeField(rest);
    fields.Time = takeField(rest);
    fields.FromIP = takeField(rest);
    fields.FromPort = takeField(rest);
    return fields;
}

} // namespace zelto::monitor
