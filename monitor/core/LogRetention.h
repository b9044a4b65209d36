#pragma once
// How much of each port's log a project keeps: all of it (the default), the
// last N days, or the last N lines per port. Applied when the project is
// saved, so a monitor left running for months keeps a file of bounded size.

#include "monitor/core/PortWatchList.h"
#include "monitor/core/WallClock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelto::monitor {

struct LogRetention
{
    enum class Rule
    {
        KeepAll,
        Days,  // lines from the last Count days (Count times 24 hours before now)
        Lines, // the last Count lines of each port
    };
    Rule Keep = Rule::KeepAll;
    int64_t Count = 0; // 1 or more unless KeepAll

    bool operator==(const LogRetention &) const = default;
};

// The largest count accepted: about a hundred years of days, and far more
// lines than a port's log ever holds.
inline constexpr int64_t MaxRetentionCount = 999999999;

// The project file's form: "days 30", "lines 10000"; empty for KeepAll.
std::string RetentionText(const LogRetention &retention);
// The reverse; nothing for a text that is not one of those forms, or a count
// out of 1..MaxRetentionCount.
std::optional<LogRetention> ParseRetention(std::string_view text);

// Cuts every port's log by the rule. Lines kept as text, and attempts later
// than now (a clock set back), are kept: nothing is dropped on a guess.
// Returns how many lines were dropped.
std::size_t ApplyRetention(PortWatchList &ports, const LogRetention &retention, WallClockTime now);

} // namespace zelto::monitor
