/*
 * Turns per-day traffic into what the usage charts and lists show. DailyBars and MonthlyBars
 * bucket DayTraffic into a fixed run of bars that ends with today. PeriodCounter walks daily bars
 * backwards from a user's current counter to recover its value at the end of each earlier day of
 * the period. TopUsers ranks users within a date range, and NiceByteAxis, AxisLabel and ByteText
 * choose units of 1024 and round steps for display. Every byte sum goes through addTo, which pins
 * the result at the int64 maximum on overflow.
 */
#include "proxy/model/UsageSeries.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace zelto::proxy {

namespace {

void addTo(int64_t &sum, int64_t bytes)
{
    if (__builtin_add_overflow(sum, bytes, &sum))
        sum = std::numeric_limits<int64_t>::max();
}

struct Unit
{
    int64_t Bytes;
    const char *Name;
};
// Ascending powers of 1024; unitFor depends on this order.
constexpr Unit Units[] = {
    {1, "B"},
    {int64_t(1) << 10, "KB"},
    {int64_t(1) << 20, "MB"},
    {int64_t(1) << 30, "GB"},
    {int64_t(1) << 40, "TB"},
};

const Unit &unitFor(int64_t bytes)
{
    // Keeps the largest unit not above bytes: 1536 gives KB and 1023 gives B; zero and negative
    // values stay at B.
    const Unit *unit = &Units[0];
    for (const Unit &u : Units)
        if (bytes >= u.Bytes)
            unit = &u;
    return *unit;
}

// At most two decimals, trailing zeros dropped.
std::string shortNumber(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string out = text;
    // Example: 1.50 becomes 1.5 and 2.00 becomes 2; "%.2f" always writes a '.', so the trimming
    // stops there at the latest.
    while (out.back() == '0')
        out.pop_back();
    if (out.back() == '.')
        out.pop_back();
    return out;
}

} // namespace

std::vector<UsageBar> DailyBars(const std::vector<DayTraffic> &days, QDate today, int count)
{
    std::vector<UsageBar> bars;
    if (!today.isValid() || count <= 0)
        return bars;
    // Bar i covers first + i and the last bar is today; with count 7, the six days before today
    // and today itself.
    const QDate first = today.addDays(1 - count);
    for (int i = 0; i < count; ++i)
        bars.push_back({first.addDays(i), 0, 0});
    for (const DayTraffic &day : days) {
        // Skipping days outside the window keeps the index in 0..count-1; several entries for one
        // date add up in one bar.
        if (day.Date < first || day.Date > today)
            continue;
        UsageBar &bar = bars[std::size_t(first.daysTo(day.Date))];
        addTo(bar.Upload, day.Upload);
        addTo(bar.Download, day.Download);
    }
    return bars;
}

std::vector<UsageBar> MonthlyBars(const std::vector<DayTraffic> &days, QDate today, int count)
{
    std::vector<UsageBar> bars;
    if (!today.isValid() || count <= 0)
        return bars;
    const QDate thisMonth(today.year(), today.month(), 1);
    const QDate first = thisMonth.addMonths(1 - count);
    for (int i = 0; i < count; ++i)
        bars.push_back({first.addMonths(i), 0, 0});
    for (const DayTraffic &day : days) {
        if (day.Date < first || day.Date > today)
            continue;
        // Months since first: if first is in November and the day is in February of the next year,
        // the index is 12 + 2 - 11 = 3.
        const int index = (day.Date.year() - first.year()) * 12 + day.Date.month() - first.month();
        UsageBar &bar = bars[std::size_t(index)];
        addTo(bar.Upload, day.Upload);
        addTo(bar.Download, day.Download);
    }
    return bars;
}

int64_t CountedBytes(const UsageBar &bar, int32_t trafficType)
{
    int64_t sum = 0;
    if (DirectionCounts(trafficType, TrafficDirection::Upload))
        addTo(sum, bar.Upload);
    if (DirectionCounts(trafficType, TrafficDirection::Download))
        addTo(sum, bar.Download);
    return sum;
}

std::vector<std::optional<int64_t>> PeriodCounter(const UserUsage &user,
                                                  const std::vector<UsageBar> &dayBars, QDate today)
{
    std::vector<std::optional<int64_t>> points(dayBars.size());
    if (user.Period.Kind == PeriodKind::None || !user.PeriodStart.isValid())
        return points;
    // The counter already includes today's bytes. Each step records the counter as the value at
    // the end of that day, then subtracts that day's counted bytes to get the day before. Future
    // bars are skipped, the walk stops at the first bar before PeriodStart, and negative values
    // show as 0.
    int64_t counter = user.CurrentTraffic;
    for (std::size_t i = dayBars.size(); i-- > 0;) {
        const UsageBar &bar = dayBars[i];
        if (bar.Start > today)
            continue;
        if (bar.Start < user.PeriodStart)
            break;
        points[i] = std::max<int64_t>(counter, 0);
        counter -= CountedBytes(bar, user.TrafficType);
    }
    return points;
}

DateRange TopRangeDates(TopRange range, QDate today, Qt::DayOfWeek firstDayOfWeek)
{
    switch (range) {
    case TopRange::Week:
        // The week starts on the given first weekday; the month day of 1 plays no part for a week.
        return {PeriodStartFor({PeriodKind::Week, 1}, today, firstDayOfWeek), today};
    case TopRange::Month:
        return {QDate(today.year(), today.month(), 1), today};
    case TopRange::Today:
        break;
    }
    return {today, today};
}

int64_t UserTotal::Total() const
{
    int64_t sum = Upload;
    addTo(sum, Download);
    return sum;
}

std::vector<UserTotal> TopUsers(const std::vector<UserUsage> &users, DateRange range, int count)
{
    std::vector<UserTotal> totals;
    for (const UserUsage &user : users) {
        UserTotal total{user.Name, user.IP, 0, 0};
        for (const DayTraffic &day : user.Days) {
            if (day.Date < range.From || day.Date > range.To)
                continue;
            addTo(total.Upload, day.Upload);
            addTo(total.Download, day.Download);
        }
        // Users without traffic in the range are left out. stable_sort keeps the input order among
        // equal totals, and a negative count keeps everyone.
        if (total.Total() > 0)
            totals.push_back(std::move(total));
    }
    std::stable_sort(totals.begin(), totals.end(),
                     [](const UserTotal &a, const UserTotal &b) { return a.Total() > b.Total(); });
    if (count >= 0 && totals.size() > std::size_t(count))
        totals.resize(std::size_t(count));
    return totals;
}

ByteAxis NiceByteAxis(int64_t largest)
{
    ByteAxis axis;
    // An empty chart still shows a scale: up to 1 MB.
    const int64_t top = std::max<int64_t>(largest, int64_t(1) << 20);
    const Unit &unit = unitFor(top);
    axis.Unit = unit.Bytes;
    axis.UnitName = unit.Name;
    // About four steps of 1, 2, 2.5 or 5 times a power of ten units; whole
    // bytes at the smallest.
    const double raw = double(top) / double(unit.Bytes) / 4.0;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = 10 * power;
    for (double nice : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (nice * power >= raw) {
            step = nice * power;
            break;
        }
    }
    axis.Step = std::max<int64_t>(1, int64_t(std::llround(step * double(unit.Bytes))));
    // Rounding up makes Top reach at least top.
    axis.Ticks = int((top + axis.Step - 1) / axis.Step);
    axis.Top = axis.Step * axis.Ticks;
    return axis;
}

std::string AxisLabel(const ByteAxis &axis, int64_t value)
{
    if (value == 0)
        return "0";
    return shortNumber(double(value) / double(axis.Unit)) + " " + axis.UnitName;
}

std::string ByteText(int64_t bytes)
{
    // The unit follows the magnitude, so negative values get the same units; values below 1024
    // print as exact bytes.
    const Unit &unit = unitFor(bytes < 0 ? -bytes : bytes);
    if (unit.Bytes == 1)
        return std::to_string(bytes) + " B";
    const double value = double(bytes) / double(unit.Bytes);
    char text[64];
    // Three significant digits are enough to compare users.
    std::snprintf(text, sizeof text,
                  value >= 100  ? "%.0f %s"
                  : value >= 10 ? "%.1f %s"
                                : "%.2f %s",
                  value, unit.Name);
    return text;
}

} // namespace zelto::proxy
