#pragma once
// What the traffic charts show, worked out from the users' days: bars per day
// or per month, the top users of a range, and a value axis in KB/MB/GB.

#include "proxy/model/ProxyLists.h"

#include <QDate>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelto::proxy {

struct UsageBar
{
    QDate Start; // the day, or the first day of the month
    int64_t Upload = 0;
    int64_t Download = 0;

    bool operator==(const UsageBar &) const = default;
};

// The `count` days up to and including `today`, oldest first, days without
// traffic included.
std::vector<UsageBar> DailyBars(const std::vector<DayTraffic> &days, QDate today, int count);
// The `count` calendar months up to and including today's, oldest first.
std::vector<UsageBar> MonthlyBars(const std::vector<DayTraffic> &days, QDate today, int count);

// The bytes the user's counter would have counted of a bar.
int64_t CountedBytes(const UsageBar &bar, int32_t trafficType);

// The user's counter as it stood at the end of each day bar of the running
// period, worked back from the counter now through the counted bytes of the
// later days; none for bars before the period or after today. The last point
// is the counter itself, so it meets the limit line where the proxy cuts off.
std::vector<std::optional<int64_t>> PeriodCounter(const UserUsage &user,
                                                  const std::vector<UsageBar> &dayBars,
                                                  QDate today);

enum class TopRange
{
    Today,
    Week,  // the week so far, from the locale's first day of the week
    Month, // the calendar month so far
};

struct DateRange
{
    QDate From;
    QDate To; // included
};
DateRange TopRangeDates(TopRange range, QDate today, Qt::DayOfWeek firstDayOfWeek);

struct UserTotal
{
    std::string Name;
    std::string IP;
    int64_t Upload = 0;
    int64_t Download = 0;
    int64_t Total() const;
};

// Users with traffic in the range, most bytes first (ties in row order), at
// most `count` of them.
std::vector<UserTotal> TopUsers(const std::vector<UserUsage> &users, DateRange range, int count);

// A value axis from 0 to Top in Ticks equal steps of Step bytes, labelled in
// one unit (bytes, KB, MB, GB, TB of 1024).
struct ByteAxis
{
    int64_t Top = 0;
    int64_t Step = 0;
    int Ticks = 0;
    int64_t Unit = 1;
    std::string UnitName;
};
ByteAxis NiceByteAxis(int64_t largest);
// "0", "512 KB", "1.5 GB": the value in the axis's unit, at most two decimals.
std::string AxisLabel(const ByteAxis &axis, int64_t value);
// A byte count for texts: "740 B", "12.3 MB", "1.25 GB".
std::string ByteText(int64_t bytes);

} // namespace zelto::proxy
