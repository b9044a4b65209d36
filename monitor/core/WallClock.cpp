/*
 * Converts between Qt's local date and time and WallClockTime, a chrono local_time in
 * milliseconds, with no time-zone lookup in either direction.
 */
#include "monitor/core/WallClock.h"

#include <QDateTime>

namespace zelto::monitor {

using namespace std::chrono;

WallClockTime WallClockNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    return WallClockAt(now.date(), now.time());
}

WallClockTime WallClockAt(QDate date, QTime time)
{
    const local_days day{year{date.year()} / month{unsigned(date.month())} /
                         std::chrono::day{unsigned(date.day())}};
    // 09:03:07.450 adds 32587450 ms to the day.
    return day + milliseconds{time.msecsSinceStartOfDay()};
}

QDate DateOf(WallClockTime time)
{
    const year_month_day day{floor<days>(time)};
    return QDate(int(day.year()), int(unsigned(day.month())), int(unsigned(day.day())));
}

QTime TimeOf(WallClockTime time)
{
    // The remainder after flooring to days is always 0 to 86399999 ms, so it fits in an int.
    return QTime::fromMSecsSinceStartOfDay(int((time - floor<days>(time)).count()));
}

} // namespace zelto::monitor
