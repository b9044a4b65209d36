/*
 * Counts logged attempts into hourly or daily buckets that end at the caller's present, and picks
 * a tick axis for drawing them. CountAttempts fixes Start and Step from the span, then places each
 * timed entry by its offset from Start. NiceCountAxis turns the largest bucket count into a step
 * of 1, 2 or 5 times a power of ten.
 */
#include "monitor/core/AttemptTimeline.h"

#include <algorithm>

namespace zelto::monitor {

using namespace std::chrono;

AttemptTimeline CountAttempts(const PortWatchList &ports, std::optional<std::size_t> row,
                              TimelineSpan span, WallClockTime now)
{
    AttemptTimeline timeline;
    timeline.Span = span;
    std::size_t buckets = 0;
    if (span == TimelineSpan::Last24Hours) {
        timeline.Step = hours(1);
        buckets = 24;
        // Start is the beginning of the hour 23 hours before the present one, so the last bucket
        // holds the present hour: at 14:35 the first bucket starts at 15:00 the day before.
        timeline.Start = floor<hours>(now) - hours(buckets - 1);
    } else {
        timeline.Step = days(1);
        buckets = 30;
        timeline.Start = floor<days>(now) - days(buckets - 1);
    }
    timeline.Counts.assign(buckets, 0);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (row && *row != i)
            continue;
        const ConnectionLog &log = ports[i].Log;
        for (std::size_t line = 0; line < log.size(); ++line) {
            const LogEntry &entry = log[line];
            const WallClockTime when = entry.When();
            // Text lines, times before Start and times after now all count as Outside, which keeps
            // the bucket index below within 0 to buckets - 1.
            if (entry.IsText() || when < timeline.Start || when > now) {
                ++timeline.Outside;
                continue;
            }
            ++timeline.Counts[std::size_t((when - timeline.Start) / timeline.Step)];
            ++timeline.Total;
        }
    }
    return timeline;
}

CountAxis NiceCountAxis(int64_t largest)
{
    // About five steps; never fractions of an attempt.
    CountAxis axis;
    // A largest count of 0 or less is treated as 1, giving one tick of 1.
    const int64_t target = std::max<int64_t>(1, largest);
    for (int64_t power = 1;; power *= 10) {
        for (const int64_t factor : {1, 2, 5}) {
            const int64_t step = factor * power;
            // Ceiling division. For a largest count of 37, steps 1, 2 and 5 need 37, 19 and 8
            // ticks, but 10 needs 4, so the axis is 4 ticks of 10 up to 40.
            const int64_t ticks = (target + step - 1) / step;
            if (ticks <= 5) {
                axis.Step = step;
                axis.Ticks = int(std::max<int64_t>(1, ticks));
                axis.Top = step * axis.Ticks;
                return axis;
            }
        }
    }
}

} // namespace zelto::monitor
