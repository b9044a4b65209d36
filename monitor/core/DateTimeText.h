#pragma once
// Date-time values as the port monitor stores them (days since 30 December
// 1899, whole part the date, fraction the time of day) and their texts in the
// user's locale: short date and long time, without any time-zone text.

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace zelto::monitor {

struct DateTimeStamp
{
    double Date = 0; // whole days only
    double Time = 0; // fraction of a day only
};

// Today's local date and the local time of day, to the millisecond.
DateTimeStamp NowStamp();

// The patterns used for every date and time text, from QLocale(). A short
// date pattern that is not numeric (month or day names) is replaced by
// yyyy-MM-dd; time-zone fields are dropped and minutes and seconds always
// have two digits.
QString ShortDateFormat();
QString LongTimeFormat();

// Texts of a date value (its whole part) and a time value (its fraction).
std::string FormatShortDate(double date);
std::string FormatLongTime(double time);

// The reverse, with the same patterns; nothing when the text does not fit.
std::optional<double> ParseShortDate(std::string_view text);
std::optional<double> ParseLongTime(std::string_view text);

} // namespace zelto::monitor
