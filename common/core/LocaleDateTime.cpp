#include "common/core/LocaleDateTime.h"

#include "common/core/Text.h"

#include <QLocale>

#include <algorithm>

namespace zelto {
namespace {

// Calls f(text, quoted) for each run of the pattern: a quoted literal (with
// its quotes), a run of one repeated letter, or any other single character.
template <typename F> void ForEachToken(const QString &pattern, F f)
{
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

QString NormaliseSpaces(QString text)
{
    for (QChar &c : text)
        if (c == QChar(0x00A0) || c == QChar(0x202F) || c == QChar(0x2009))
            c = u' ';
    return text;
}

} // namespace

QString ShortDateFormat(const QLocale &locale)
{
    const QString pattern = locale.dateFormat(QLocale::ShortFormat);
    bool numeric = true;
    ForEachToken(pattern, [&](const QString &token, bool quoted) {
        if (!quoted && (token.startsWith(u"MMM") || token.startsWith(u"ddd")))
            numeric = false;
    });
    return numeric ? pattern : QStringLiteral("yyyy-MM-dd");
}

QString LongTimeFormat()
{
    return TimeFormatWithoutZone(QLocale().timeFormat(QLocale::LongFormat));
}

QString TimeFormatWithoutZone(const QString &localePattern)
{
    QString out;
    ForEachToken(localePattern, [&](const QString &token, bool quoted) {
        if (quoted)
            out += token;
        else if (token.startsWith(u't'))
            return;
        else if (token == u"m" || token == u"s")
            out += token + token;
        else
            out += token;
    });
    out.replace(QStringLiteral("()"), QString());
    return out.simplified();
}

std::string FormatShortDate(QDate date)
{
    return FromQString(NormaliseSpaces(QLocale().toString(date, ShortDateFormat())));
}

std::string FormatLongTime(QTime time)
{
    return FromQString(NormaliseSpaces(QLocale().toString(time, LongTimeFormat())));
}

std::optional<QDate> ParseShortDate(std::string_view text)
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
        const int base = QDate::currentDate().year() - 50;
        const int year = base + ((day.year() % 100 - base % 100) + 100) % 100;
        day = QDate(year, day.month(), day.day());
        if (!day.isValid())
            return std::nullopt;
    }
    return day;
}

std::optional<QTime> ParseLongTime(std::string_view text)
{
    const QTime time = QLocale().toTime(ToQString(text), LongTimeFormat());
    if (!time.isValid())
        return std::nullopt;
    return time;
}

} // namespace zelto
