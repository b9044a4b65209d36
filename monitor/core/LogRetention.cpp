/*
 * Reads and writes the retention rule's text and applies the rule to every port's log, counting
 * the entries dropped.
 */
#include "monitor/core/LogRetention.h"

#include "monitor/core/LogRows.h"

#include <algorithm>

#include <chrono>

namespace zelto::monitor {

std::string RetentionText(const LogRetention &retention)
{
    switch (retention.Keep) {
    case LogRetention::Rule::Days:
        return "days " + std::to_string(retention.Count);
    case LogRetention::Rule::Lines:
        return "lines " + std::to_string(retention.Count);
    case LogRetention::Rule::KeepAll:
        break;
    }
    return {};
}

std::optional<LogRetention> ParseRetention(std::string_view text)
{
    const auto space = text.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    const std::string_view word = text.substr(0, space);
    const std::string_view number = text.substr(space + 1);
    LogRetention retention;
    if (word == "days")
        retention.Keep = LogRetention::Rule::Days;
    else if (word == "lines")
        retention.Keep = LogRetention::Rule::Lines;
    else
        return std::nullopt;
    const auto count = PortValue(number);
    if (!count || *count < 1 || *count > MaxRetentionCount)
        return std::nullopt;
    retention.Count = *count;
    return retention;
}

std::size_t ApplyRetention(PortWatchList &ports, const LogRetention &retention, WallClockTime now)
{
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        ConnectionLog &log = ports[i].Log;
        const std::size_t before = log.size();
        if (retention.Keep == LogRetention::Rule::Lines) {
            // Text lines count among the kept lines here.
            log.KeepLast(std::size_t(retention.Count));
        } else if (retention.Keep == LogRetention::Rule::Days) {
            // Count days of 24 hours each: "days 30" keeps attempts at or after now minus 720
            // hours.
            const WallClockTime oldest = now - std::chrono::days(retention.Count);
            log.KeepIf(
                [&](const LogEntry &entry) { return entry.IsText() || entry.When() >= oldest; });
        }
        // KeepIf and KeepLast only remove, so the difference is the number dropped.
        dropped += before - log.size();
    }
    return dropped;
}

} // namespace zelto::monitor
