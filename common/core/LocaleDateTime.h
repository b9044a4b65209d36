#pragma once
// Dates and times as the user reads them: one pattern for dates and one for
// times of day, taken from the user's locale, for every such text either
// program shows (the port monitor's rows and views, the proxy's history).
// Files hold another form, the same everywhere (FileDateTime.h); files of
// earlier versions hold these, and are read back with them too.

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto {

// The locale's short date pattern; where it names the month or the weekday,
// yyyy-MM-dd instead, so that a stored date reads back in any language.
QString ShortDateFormat(const QLocale &locale = QLocale());

// The locale's long time pattern as TimeFormatWithoutZone leaves it.
QString LongTimeFormat();

// The locale's short time pattern down to the minute ("HH:mm", "h:mm AP"),
// for hours on charts and axes: seconds, their fractions and time-zone
// fields left out with what separates them, even where the locale's short
// pattern has them (the C locale's "HH:mm:ss").
QString HourMinuteFormat(const QLocale &locale = QLocale());

// A time pattern without its time-zone fields ("t", "tttt", ...) and the
// blanks or brackets left around them; minutes and seconds always two
// digits, so times line up and read back. Quoted text stays as it is.
QString TimeFormatWithoutZone(const QString &localePattern);

// Plain spaces where the locale puts no-break or thin ones.
QString PlainSpaces(QString text);

// The texts, with plain spaces, so that they stay single-byte wherever the
// locale allows.
std::string FormatShortDate(QDate date);
std::string FormatLongTime(QTime time);

// The reverse of FormatLongTime; nothing when the text does not fit.
std::optional<QTime> ParseLongTime(std::string_view text);

// Reads time texts of the long time pattern, as ParseLongTime does, many
// times faster for the numeric patterns locales use (hours, minutes, seconds,
// milliseconds, AM/PM and literal separators): a log of a million lines is
// read in a blink. Other patterns go to ParseLongTime. The pattern is the
// locale's at construction.
class LongTimeReader
{
public:
    LongTimeReader();
    std::optional<QTime> Read(std::string_view text) const;

private:
    struct Token
    {
        enum Kind
        {
            Hour24,
            Hour12,
            Minute,
            Second,
            Millisecond,
            AmPm,
            Literal
        } What;
        int Width = 1;    // digits the letter was written with
        std::string Text; // for Literal
    };
    std::optional<QTime> ReadFast(std::string_view text) const;

    std::vector<Token> tokens_;
    bool fast_ = false;
    std::string am_, pm_;
};

} // namespace zelto
