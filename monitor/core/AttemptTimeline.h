#pragma once
// Attempts over time, for the project's chart: counts per hour over the last
// 24 hours or per day over the last 30 days, for every port or one row. The
// present comes from the caller, so a test sets the clock.

#include "monitor/core/PortWatchList.h"
#include "monitor/core/WallClock.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zelto::monitor {

enum class TimelineSpan
{
    Last24Hours, // 24 hours, the last one the present hour
    Last30Days   // 30 days, the last one today
};

struct AttemptTimeline
{
    TimelineSpan Span = TimelineSpan::Last24Hours;
    WallClockTime Start;               // the first bucket's start, on the hour or at midnight
    std::chrono::milliseconds Step{0}; // an hour or a day
    std::vector<int64_t> Counts;       // one per bucket, oldest first
    int64_t Total = 0;                 // the sum of Counts
    // Lines in the chosen logs outside the span: older, later than the
    // present (a clock set back), or kept as text.
    int64_t Outside = 0;

    WallClockTime BucketStart(std::size_t index) const { return Start + Step * int64_t(index); }
};

// Counts the attempts in the logs of every row, or of `row` alone.
AttemptTimeline CountAttempts(const PortWatchList &ports, std::optional<std::size_t> row,
                              TimelineSpan span, WallClockTime now);

// A value axis for counts: Ticks steps of Step (1, 2 or 5 times a power of
// ten) up to Top >= the largest count; at least one step of 1.
struct CountAxis
{
    int64_t Step = 1;
    int Ticks = 1;
    int64_t Top = 1;
};
CountAxis NiceCountAxis(int64_t largest);

} // namespace zelto::monitor
