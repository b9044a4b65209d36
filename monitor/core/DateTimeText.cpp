/*
 * Converts between the monitor's day-count values and texts in the user's locale. Dates count days
 * from DayZero, and times are a fraction of MSecsPerDay. ShortDateFormat and LongTimeFormat read
 * QLocale's patterns through ForEachToken. The format and parse functions use those same patterns,
 * so a text written here parses back. Unusual spaces in the output are made plain.
 */
#include "monitor/core/DateTimeText.h"

#include "common/core/Text.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <cmath>

namespace zelto::monitor {
namespace {

constexpr qint64 MSecsPerDay = 24LL * 60 * 60 * 1000;

QDate DayZero()
{
    return QDate(1899, 12, 30);
}

// Calls f(text, quoted) for each run of the pattern: a quoted literal (with
// its quotes), a run of one repeated letter, or any other single character.
template <typename F> void ForEachToken(const QString &pattern, F f)
{
    // For example, "dd.MM.yyyy" gives dd, ., MM, ., yyyy; an unclosed quote runs to the end of the
    // pattern.
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        qsizetype j = i + 1;
        if (c == u'\'') {
            while (j < pattern.size() && pattern[j] != u'\'')
                ++j;
            j = std::min(j + 1, pattern.size());
            f(pattern.mid(i, j - i), true);
        } else {
            if (c.isLetter())
                while (j < pattern.size() && pattern[j] == c)
                    ++j;
            f(pattern.mid(i, j - i), false);
        }
        i = j;
    }
}

// Plain spaces only, so the texts stay single-byte where the locale allows.
QString NormaliseSpaces(QString text)
{
    // No-break, narrow no-break and thin spaces become plain ones.
    for (QChar &c : text)
        if (c == QChar(0x00A0) || c == QChar(0x202F) || c == QChar(0x2009))
            c = u' ';
    return text;
}

} // namespace

DateTimeStamp NowStamp()
{
    const QDateTime now = QDateTime::currentDateTime();
    DateTimeStamp stamp;
    stamp.Date = double(DayZero().daysTo(now.date()));
    // For example, noon is 43200000 / 86400000 = 0.5.
    stamp.Time = double(now.time().msecsSinceStartOfDay()) / double(MSecsPerDay);
    return stamp;
}

QString ShortDateFormat()
{
    const QString pattern = QLocale().dateFormat(QLocale::ShortFormat);
    bool numeric = true;
    ForEachToken(pattern, [&](const QString &token, bool quoted) {
        // For example, "d MMM yyyy" holds MMM, so the result is yyyy-MM-dd; the same letters
        // inside quotes have no effect.
        if (!quoted && (token.startsWith(u"MMM") || token.startsWith(u"ddd")))
            numeric = false;
    });
    return numeric ? pattern : QStringLiteral("yyyy-MM-dd");
}

QString LongTimeFormat()
{
    QString out;
    ForEachToken(QLocale().timeFormat(QLocale::LongFormat), [&](const QString &token, bool quoted) {
        if (quoted) {
            out += token;
        } else if (token.startsWith(u't')) {
            // No time-zone text.
        } else if (token == u"m" || token == u"s") {
            // A single m or s widens to two digits; "mm" and "ss" are kept as they are.
            out += token + token;
        } else {
            out += token;
        }
    });
    // Removes the brackets left where a zone stood in parentheses; simplified then trims and joins
    // the spaces the dropped tokens left, so "h:mm:ss t" becomes "h:mm:ss".
    out.replace(QStringLiteral("()"), QString());
    out = out.simplified();
    return out;
}

std::string FormatShortDate(double date)
{
    // floor, so -0.5 is the day before DayZero, not DayZero itself.
    const QDate day = DayZero().addDays(qint64(std::floor(date)));
    return FromQString(NormaliseSpaces(QLocale().toString(day, ShortDateFormat())));
}

std::string FormatLongTime(double time)
{
    double fraction = time - std::floor(time);
    // A fraction that rounds to a whole day, such as 0.9999999999, wraps to 0, which is midnight.
    qint64 msecs = std::llround(fraction * double(MSecsPerDay)) % MSecsPerDay;
    const QTime t = QTime::fromMSecsSinceStartOfDay(int(msecs));
    return FromQString(NormaliseSpaces(QLocale().toString(t, LongTimeFormat())));
}

std::optional<double> ParseShortDate(std::string_view text)
{
    const QString format = ShortDateFormat();
    QDate day = QLocale().toDate(ToQString(text), format);
    if (!day.isValid())
        return std::nullopt;
    bool twoDigitYear = false;
    ForEachToken(format, [&](const QString &token, bool quoted) {
        if (!quoted && token == u"yy")
            twoDigitYear = true;
    });
    if (twoDigitYear) {
        // A two-digit year names the year within fifty years of today.
        const int base = QDate::currentDate().year() - 50;
        // Only the parsed year's last two digits count. If base ends in 76 and yy is 10, (10 - 76
        // + 100) % 100 = 34, so the year is base + 34; the year always lies in base..base+99.
        const int year = base + ((day.year() % 100 - base % 100) + 100) % 100;
        day = QDate(year, day.month(), day.day());
        // The chosen year can lack the day, such as 29 February.
        if (!day.isValid())
            return std::nullopt;
    }
    return double(DayZero().daysTo(day));
}

std::optional<double> ParseLongTime(std::string_view text)
{
    const QTime t = QLocale().toTime(ToQString(text), LongTimeFormat());
    if (!t.isValid())
        return std::nullopt;
    return double(t.msecsSinceStartOfDay()) / double(MSecsPerDay);
}

} // namespace zelto::monitor
