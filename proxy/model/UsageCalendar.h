#pragma once
// Quota periods and the local calendar they follow. A period ends at local
// midnight; its length comes from date arithmetic (months of 28 to 31 days,
// leap days, days of 23 or 25 hours), never from adding seconds.

#include <QDate>
#include <QTimeZone>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zelto::proxy {

// How a user's counter renews: never by itself (None), at every local
// midnight, at the start of every week, or on a chosen day of every month.
enum class PeriodKind : int32_t
{
    None = 0,
    Day = 1,
    Week = 2,
    Month = 3
};

inline constexpr int FirstPeriodDay = 1;
// Every month has this day, so a month period starts on the same day always.
inline constexpr int LastPeriodDay = 28;

struct UserPeriod
{
    PeriodKind Kind = PeriodKind::None;
    // Month only: the day of the month the period begins on, 1 to 28.
    int MonthDay = FirstPeriodDay;

    bool operator==(const UserPeriod &) const = default;
};

// "None", "Day", "Week", "Month", as the settings file and the list show them.
const char *PeriodKindName(PeriodKind kind);
// Any letter case; nullopt for any other text.
std::optional<PeriodKind> ParsePeriodKind(std::string_view text);
// A month day outside 1..28 becomes the nearest one.
int ClampPeriodDay(int day);

// Where the clock stands and how the local calendar runs. Tests give it a
// clock of their own and a zone with daylight saving.
struct UsageCalendar
{
    // Milliseconds since 1970-01-01 00:00 UTC.
    std::function<int64_t()> Now;
    QTimeZone Zone;
    Qt::DayOfWeek FirstDayOfWeek = Qt::Monday;

    // The system clock, the system's time zone and the locale's first day of
    // the week.
    static UsageCalendar System();

    QDate DateAt(int64_t msecs) const;
    // The first moment of the local day (midnight, or the end of a
    // daylight-saving gap that swallows midnight).
    int64_t DayStart(QDate date) const;
    QDate Today() const { return DateAt(Now()); }
};

// The first day of the period that holds `day`; invalid for None.
QDate PeriodStartFor(const UserPeriod &period, QDate day, Qt::DayOfWeek firstDayOfWeek);
// The first day of the period after the one that begins on `start`; invalid
// for None.
QDate NextPeriodStart(const UserPeriod &period, QDate start, Qt::DayOfWeek firstDayOfWeek);

// "YYYY-MM-DD", the form dates take in the settings file and the export.
std::string IsoDate(QDate date);
// Exactly "YYYY-MM-DD" with a real date; invalid otherwise.
QDate ParseIsoDate(std::string_view text);

} // namespace zelto::proxy
