/*
 * Period arithmetic and date text. PeriodStartFor maps any day to the first day of its period, and
 * NextPeriodStart steps on from there by one day, seven days or one month using QDate arithmetic
 * alone. UsageCalendar supplies the clock and the zone that turn milliseconds into local dates and
 * dates back into milliseconds.
 */
#include "proxy/model/UsageCalendar.h"

#include "common/core/TaggedText.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace zelto::proxy {

const char *PeriodKindName(PeriodKind kind)
{
    switch (kind) {
    case PeriodKind::Day:
        return "Day";
    case PeriodKind::Week:
        return "Week";
    case PeriodKind::Month:
        return "Month";
    case PeriodKind::None:
        // Breaking to the shared return makes any value outside the listed kinds read as "None"
        // too.
        break;
    }
    return "None";
}

std::optional<PeriodKind> ParsePeriodKind(std::string_view text)
{
    for (PeriodKind kind : {PeriodKind::None, PeriodKind::Day, PeriodKind::Week, PeriodKind::Month})
        if (SameTextAscii(text, PeriodKindName(kind)))
            return kind;
    return std::nullopt;
}

int ClampPeriodDay(int day)
{
    return std::clamp(day, FirstPeriodDay, LastPeriodDay);
}

UsageCalendar UsageCalendar::System()
{
    UsageCalendar calendar;
    calendar.Now = []() -> int64_t {
#ifdef CLOCK_REALTIME_COARSE
        // Asked for every relayed chunk; a few milliseconds of resolution
        // are plenty for midnight, and this clock costs a fraction.
        timespec now;
        if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0)
            return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
#endif
        return QDateTime::currentMSecsSinceEpoch();
    };
    calendar.Zone = QTimeZone::systemTimeZone();
    calendar.FirstDayOfWeek = QLocale().firstDayOfWeek();
    return calendar;
}

QDate UsageCalendar::DateAt(int64_t msecs) const
{
    return QDateTime::fromMSecsSinceEpoch(msecs, Zone).date();
}

int64_t UsageCalendar::DayStart(QDate date) const
{
    return date.startOfDay(Zone).toMSecsSinceEpoch();
}

QDate PeriodStartFor(const UserPeriod &period, QDate day, Qt::DayOfWeek firstDayOfWeek)
{
    if (!day.isValid())
        return {};
    switch (period.Kind) {
    case PeriodKind::Day:
        return day;
    case PeriodKind::Week:
        // Steps back to the first weekday. With Monday first, a Thursday (4) goes back (4 - 1 + 7)
        // % 7 = 3 days; with Sunday (7) first, a Monday goes back (1 - 7 + 7) % 7 = 1 day, and the
        // + 7 keeps the remainder nonnegative.
        return day.addDays(-((day.dayOfWeek() - int(firstDayOfWeek) + 7) % 7));
    case PeriodKind::Month: {
        // Example: with MonthDay 15, the 3rd of March gives the 15th of February and the 20th of
        // March gives the 15th of March.
        const int start = ClampPeriodDay(period.MonthDay);
        const QDate thisMonth(day.year(), day.month(), start);
        // Before the start day, the period began in the month before; the
        // start day exists in every month.
        return day.day() >= start ? thisMonth : thisMonth.addMonths(-1);
    }
    case PeriodKind::None:
        break;
    }
    return {};
}

QDate NextPeriodStart(const UserPeriod &period, QDate start, Qt::DayOfWeek firstDayOfWeek)
{
    // Normalizing first means a start that is not itself a period start still yields the boundary
    // after the period that holds it.
    const QDate first = PeriodStartFor(period, start, firstDayOfWeek);
    switch (period.Kind) {
    case PeriodKind::Day:
        return first.addDays(1);
    case PeriodKind::Week:
        return first.addDays(7);
    case PeriodKind::Month:
        return first.addMonths(1);
    case PeriodKind::None:
        break;
    }
    return {};
}

std::string IsoDate(QDate date)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year(), date.month(), date.day());
    return text;
}

QDate ParseIsoDate(std::string_view text)
{
    // Digits must fill positions 0 to 3, 5 to 6 and 8 to 9; a sign, a space or any other length
    // fails.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return {};
    int parts[3] = {0, 0, 0};
    const std::size_t starts[3] = {0, 5, 8};
    const std::size_t lengths[3] = {4, 2, 2};
    for (int i = 0; i < 3; ++i) {
        for (std::size_t k = 0; k < lengths[i]; ++k) {
            const char c = text[starts[i] + k];
            if (c < '0' || c > '9')
                return {};
            parts[i] = parts[i] * 10 + (c - '0');
        }
    }
    return QDate(parts[0], parts[1], parts[2]); // invalid for Feb 30 and the like
}

} // namespace zelto::proxy
