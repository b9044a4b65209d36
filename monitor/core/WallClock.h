#pragma once
// When an attempt came, as the port monitor keeps it: a reading of the local
// wall clock, to the millisecond. Like the date and time texts it is shown
// and stored as, it names no time zone, so every date and time a project file
// holds is one, a time in a daylight-saving gap included.

#include <QDate>
#include <QTime>

#include <chrono>

namespace zelto::monitor {

using WallClockTime = std::chrono::local_time<std::chrono::milliseconds>;

WallClockTime WallClockNow();
WallClockTime WallClockAt(QDate date, QTime time);

QDate DateOf(WallClockTime time);
QTime TimeOf(WallClockTime time);

} // namespace zelto::monitor
