#include "monitor/core/NoticeThrottle.h"

#include <algorithm>

namespace zelto::monitor {

Notice AttemptNotice(const Attempt &attempt)
{
    std::string body = "From " + attempt.RemoteAddress + " to ";
    if (attempt.LocalAddress != "Any address")
        body += attempt.LocalAddress + " ";
    body += "port " + std::to_string(attempt.LocalPort);
    return {"Connection attempt", body};
}

Notice SummaryNotice(int64_t attempts, std::size_t addresses)
{
    return {"Connection attempts",
            std::to_string(attempts) + " more attempt" + (attempts == 1 ? "" : "s") + " from " +
                std::to_string(addresses) + " address" + (addresses == 1 ? "" : "es")};
}

std::optional<Notice> NoticeThrottle::Take(const Attempt &attempt, Clock::time_point now)
{
    // Forget sources quiet for long enough, now and then, so that a sweep
    // over many addresses leaves nothing behind.
    if (now - lastPrune_ >= quietTime_) {
        std::erase_if(lastSeen_, [&](const auto &seen) { return now - seen.second >= quietTime_; });
        lastPrune_ = now;
    }
    auto [seen, isNew] = lastSeen_.try_emplace(attempt.RemoteAddress, now);
    const bool quietBefore = isNew || now - seen->second >= quietTime_;
    seen->second = now;
    // A new source is told at once while the few notices a minute allows
    // are not spent; after that it waits for the summary like a repeat.
    const bool spent = told_.size() >= noticesPerSummary_ &&
                       (told_.empty() || now - told_.front() < summaryEvery_);
    if (quietBefore && !spent) {
        told_.push_back(now);
        while (told_.size() > noticesPerSummary_)
            told_.pop_front();
        return AttemptNotice(attempt);
    }
    if (waiting_ == 0)
        firstWaiting_ = now;
    ++waiting_;
    waitingFrom_.insert(attempt.RemoteAddress);
    return std::nullopt;
}

std::optional<NoticeThrottle::Clock::time_point> NoticeThrottle::SummaryDue() const
{
    if (waiting_ == 0)
        return std::nullopt;
    // A while after the first attempt that waits, so that a burst comes in
    // one summary, and never sooner than that after the last summary.
    Clock::time_point due = firstWaiting_ + summaryEvery_;
    if (lastSummary_)
        due = std::max(due, *lastSummary_ + summaryEvery_);
    return due;
}

void NoticeThrottle::DropWaiting()
{
    waiting_ = 0;
    waitingFrom_.clear();
}

std::optional<Notice> NoticeThrottle::TakeSummary(Clock::time_point now)
{
    const std::optional<Clock::time_point> due = SummaryDue();
    if (!due || now < *due)
        return std::nullopt;
    Notice summary = SummaryNotice(waiting_, waitingFrom_.size());
    waiting_ = 0;
    waitingFrom_.clear();
    lastSummary_ = now;
    return summary;
}

} // namespace zelto::monitor
