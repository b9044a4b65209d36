#pragma once
// Which recorded attempts become desktop notices, so that a burst does not
// bury the desktop: an attempt from a source not seen for the quiet time (10
// minutes) raises a notice of its own, as long as fewer than a few (5) were
// raised within the last minute over all sources; every other attempt waits
// for one summary, "N more attempts from M addresses", at most every
// minute. So a flood from fresh addresses (an IPv6 attacker has plenty)
// raises at most those few and a summary a minute. Times come from the
// caller, so tests give their own.

#include "monitor/core/Attempt.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace zelto::monitor {

struct Notice
{
    std::string Summary;
    std::string Body;
};

// "Connection attempt" / "From 203.0.113.7 to port 23" (the local address
// named when the row has one).
Notice AttemptNotice(const Attempt &attempt);
// "Connection attempts" / "12 more attempts from 3 addresses".
Notice SummaryNotice(int64_t attempts, std::size_t addresses);

class NoticeThrottle
{
public:
    using Clock = std::chrono::steady_clock;
    using Duration = std::chrono::milliseconds;
    static constexpr Duration DefaultQuietTime = std::chrono::minutes(10);
    static constexpr Duration DefaultSummaryEvery = std::chrono::minutes(1);
    // Notices of their own within any stretch of SummaryEvery, all sources
    // together.
    static constexpr std::size_t DefaultNoticesPerSummary = 5;

    explicit NoticeThrottle(Duration quietTime = DefaultQuietTime,
                            Duration summaryEvery = DefaultSummaryEvery,
                            std::size_t noticesPerSummary = DefaultNoticesPerSummary)
        : quietTime_(quietTime), summaryEvery_(summaryEvery), noticesPerSummary_(noticesPerSummary)
    {}

    // The notice this attempt raises at once; none when it waits for the
    // next summary.
    std::optional<Notice> Take(const Attempt &attempt, Clock::time_point now);
    // The summary of the attempts that waited, once it is due.
    std::optional<Notice> TakeSummary(Clock::time_point now);
    // When the next summary is due; none while no attempt waits.
    std::optional<Clock::time_point> SummaryDue() const;
    // The attempts waiting for a summary are never told.
    void DropWaiting();

private:
    Duration quietTime_;
    Duration summaryEvery_;
    std::size_t noticesPerSummary_;
    // When the last notices of their own were raised, oldest first, at most
    // noticesPerSummary_ of them.
    std::deque<Clock::time_point> told_;
    // Sources seen within QuietTime, with when each was last seen.
    std::unordered_map<std::string, Clock::time_point> lastSeen_;
    Clock::time_point lastPrune_{};
    // Waiting for the summary.
    int64_t waiting_ = 0;
    std::unordered_set<std::string> waitingFrom_;
    Clock::time_point firstWaiting_{};
    std::optional<Clock::time_point> lastSummary_;
};

} // namespace zelto::monitor
