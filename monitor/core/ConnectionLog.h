#pragma once
// A port's connection log: one entry per accepted attempt, oldest first:
// when it came, from which address and remote port. A flood leaves millions
// of them, so each is a fixed record of 32 bytes, kept in blocks, instead of
// an object of its own. A line of a project file that does not read as an
// attempt (a hand edit, say) is kept as its text, and written back as it was.

#include "common/core/IpAddress.h"
#include "common/core/PackedTexts.h"
#include "monitor/core/WallClock.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace zelto::monitor {

struct LogEntry
{
    enum Kind : uint8_t
    {
        V4,   // an attempt from an IPv4 address
        V6,   // an attempt from an IPv6 address
        Text, // a line kept as it was written
    };

    // The attempt's local time in seconds; for a text line, its text's index.
    int64_t Value = 0;
    std::array<uint8_t, 16> Address{};
    uint16_t Port = 0; // the remote port
    Kind What = V4;

    bool IsText() const { return What == Text; }
    WallClockTime When() const;
    IpAddress From() const;
};
static_assert(sizeof(LogEntry) == 32, "a log entry is 32 bytes");

class ConnectionLog
{
public:
    ConnectionLog() = default;
    ConnectionLog(const ConnectionLog &other);
    ConnectionLog &operator=(const ConnectionLog &other);
    ConnectionLog(ConnectionLog &&) noexcept = default;
    ConnectionLog &operator=(ConnectionLog &&) noexcept = default;

    // An attempt, to the second.
    void Append(WallClockTime when, const IpAddress &from, uint16_t port);
    // A line that does not read as an attempt, kept as it is.
    void AppendText(std::string_view line);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const LogEntry &operator[](std::size_t index) const
    {
        return blocks_[index / BlockEntries][index % BlockEntries];
    }
    // The line of a text entry.
    std::string_view TextOf(const LogEntry &entry) const
    {
        return texts_[std::size_t(entry.Value)];
    }
    void clear() { *this = ConnectionLog(); }

    // Keeps the entries for which `keep(entry)` is true, in their order.
    template <typename Keep> void KeepIf(Keep keep)
    {
        ConnectionLog kept;
        for (std::size_t i = 0; i < size_; ++i)
            if (keep((*this)[i]))
                kept.AppendFrom(*this, (*this)[i]);
        *this = std::move(kept);
    }
    // Keeps the last `count` entries.
    void KeepLast(std::size_t count);

    // Bytes held, for measurements.
    std::size_t Footprint() const;

    friend bool operator==(const ConnectionLog &a, const ConnectionLog &b);

private:
    static constexpr std::size_t BlockEntries = 65536;
    LogEntry &push();
    void AppendFrom(const ConnectionLog &other, const LogEntry &entry);

    std::vector<std::unique_ptr<LogEntry[]>> blocks_;
    std::size_t size_ = 0;
    PackedTexts texts_;
};

// The four fields of a line kept as text, cut at each ";" in turn; where one
// is missing, that field and all later ones are empty, and anything after the
// fourth ";" is left out: how the viewer shows such a line.
struct LogLineFields
{
    std::string_view Date, Time, FromIP, FromPort;
};
LogLineFields SplitLogLine(std::string_view line);

} // namespace zelto::monitor
