/*
 * Derives Qt date and time patterns from the current locale and writes and reads times in them.
 * ForEachToken splits a pattern into quoted literals, letter runs and single characters, and each
 * pattern function filters those runs: numeric short dates, zone-free long times, hours and
 * minutes without seconds. LongTimeReader tokenises the long time pattern once at construction and
 * then parses texts itself when the locale uses ASCII digits and has AM/PM words, handing other
 * locales to QLocale::toTime through ParseLongTime.
 */
#include "common/core/LocaleDateTime.h"

#include "common/core/Text.h"

#include <QLocale>

#include <algorithm>
#include <vector>

namespace zelto {
namespace {

// Calls f(text, quoted) for each run of the pattern: a quoted literal (with
// its quotes), a run of one repeated letter, or any other single character.
template <typename F> void ForEachToken(const QString &pattern, F f)
{
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        qsizetype j = i + 1;
        // An unclosed quote runs to the end of the pattern; "''" comes out as a two-character
        // quoted token.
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

} // namespace

QString PlainSpaces(QString text)
{
    // No-break, narrow no-break and thin spaces become ASCII spaces, so text written to and read
    // from the files uses one kind of blank.
    for (QChar &c : text)
        if (c == QChar(0x00A0) || c == QChar(0x202F) || c == QChar(0x2009))
            c = u' ';
    return text;
}

QString ShortDateFormat(const QLocale &locale)
{
    const QString pattern = locale.dateFormat(QLocale::ShortFormat);
    bool numeric = true;
    ForEachToken(pattern, [&](const QString &token, bool quoted) {
        // Three or more M or d letters name a month or a weekday; such a pattern falls back to
        // ISO.
        if (!quoted && (token.startsWith(u"MMM") || token.startsWith(u"ddd")))
            numeric = false;
    });
    return numeric ? pattern : QStringLiteral("yyyy-MM-dd");
}

QString LongTimeFormat()
{
    return TimeFormatWithoutZone(QLocale().timeFormat(QLocale::LongFormat));
}

QString HourMinuteFormat(const QLocale &locale)
{
    struct Token
    {
        QString Text;
        bool Quoted;
    };
    std::vector<Token> kept;
    bool afterSeconds = false;
    ForEachToken(TimeFormatWithoutZone(locale.timeFormat(QLocale::ShortFormat)),
                 [&](const QString &token, bool quoted) {
                     // Example: "H 'h' mm 'min' ss 's'" keeps "H 'h' mm 'min'", and "h:mm:ss AP"
                     // becomes "h:mm AP".
                     if (!quoted && (token.startsWith(u's') || token.startsWith(u'z'))) {
                         // The separator before them goes too ("HH:mm:ss").
                         if (!kept.empty() && !kept.back().Quoted && kept.back().Text.size() == 1 &&
                             !kept.back().Text[0].isLetterOrNumber() &&
                             !kept.back().Text[0].isSpace())
                             kept.pop_back();
                         afterSeconds = true;
                         return;
                     }
                     // A unit named after the seconds ("ss 's'") goes with them.
                     if (afterSeconds && quoted)
                         return;
                     // Only blanks keep the seconds' unit pending; any other token ends it.
                     afterSeconds = afterSeconds && token.trimmed().isEmpty();
                     kept.push_back({token, quoted});
                 });
    QString out;
    for (const Token &token : kept)
        out += token.Text;
    // simplified trims the ends and collapses the blanks left where the seconds were.
    return out.simplified();
}

QString TimeFormatWithoutZone(const QString &localePattern)
{
    QString out;
    // Drops the zone letters, widens single m and s so minutes and seconds always take two digits,
    // and keeps the rest: "h:m:s AP t" becomes "h:mm:ss AP".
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
    // Removes the brackets left where a zone stood as "(t)".
    out.replace(QStringLiteral("()"), QString());
    return out.simplified();
}

std::string FormatShortDate(QDate date)
{
    return FromQString(PlainSpaces(QLocale().toString(date, ShortDateFormat())));
}

std::string FormatLongTime(QTime time)
{
    return FromQString(PlainSpaces(QLocale().toString(time, LongTimeFormat())));
}

std::optional<QTime> ParseLongTime(std::string_view text)
{
    const QTime time = QLocale().toTime(ToQString(text), LongTimeFormat());
    if (!time.isValid())
        return std::nullopt;
    return time;
}

LongTimeReader::LongTimeReader()
{
    const QLocale locale;
    // Kept with plain spaces so they match text that went through PlainSpaces.
    am_ = FromQString(PlainSpaces(locale.amText()));
    pm_ = FromQString(PlainSpaces(locale.pmText()));
    // Digits other than 0-9 (Arabic, Persian, ...) are for QLocale to read.
    fast_ = !am_.empty() && !pm_.empty() && locale.zeroDigit() == QStringLiteral("0");
    bool twelveHour = false, amPm = false;
    ForEachToken(LongTimeFormat(), [&](const QString &token, bool quoted) {
        // Each run becomes a token; a letter run the fast reader does not know switches the fast
        // path off.
        Token next{Token::Literal, 1, {}};
        const QChar letter = token[0];
        if (quoted) {
            next.Text = FromQString(PlainSpaces(token.mid(1, token.size() - 2)));
            // A "''" run has nothing between its quotes and stands for one apostrophe.
            if (token == QStringLiteral("''"))
                next.Text.assign(1, '\'');
        } else if (!letter.isLetter()) {
            next.Text = FromQString(PlainSpaces(token));
        } else if (letter == u'H' && token.size() <= 2) {
            next = {Token::Hour24, int(token.size()), {}};
        } else if (letter == u'h' && token.size() <= 2) {
            next = {Token::Hour12, int(token.size()), {}};
            twelveHour = true;
        } else if (letter == u'm' && token.size() <= 2) {
            next = {Token::Minute, int(token.size()), {}};
        } else if (letter == u's' && token.size() <= 2) {
            next = {Token::Second, int(token.size()), {}};
        } else if (letter == u'z' && (token.size() == 1 || token.size() == 3)) {
            next = {Token::Millisecond, int(token.size()), {}};
        } else if ((letter == u'A' || letter == u'a') && token.size() <= 2) {
            next = {Token::AmPm, int(token.size()), {}};
            amPm = true;
        } else {
            fast_ = false;
        }
        tokens_.push_back(std::move(next));
    });
    // "h" without AM/PM reads as a 24-hour hour in Qt; leave such rare
    // patterns to it.
    if (twelveHour && !amPm)
        fast_ = false;
}

std::optional<QTime> LongTimeReader::Read(std::string_view text) const
{
    // Both paths give nothing for an unreadable text; the fast one never falls back to QLocale.
    if (fast_)
        return ReadFast(text);
    return ParseLongTime(text);
}

std::optional<QTime> LongTimeReader::ReadFast(std::string_view text) const
{
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    std::optional<bool> pm;
    std::size_t at = 0;
    // Up to `most` digits; exactly `width` when the letter was doubled.
    const auto number = [&](int width, int most) -> std::optional<int> {
        std::size_t digits = 0;
        int value = 0;
        while (digits < std::size_t(most) && at + digits < text.size() &&
               text[at + digits] >= '0' && text[at + digits] <= '9') {
            value = value * 10 + (text[at + digits] - '0');
            ++digits;
        }
        if (digits == 0 || (width > 1 && digits != std::size_t(width)))
            return std::nullopt;
        at += digits;
        return value;
    };
    // ASCII-only case folding, so "am" matches "AM"; the check against the remaining length keeps
    // the loop within `text`.
    const auto startsWithNoCase = [&](const std::string &word) {
        if (text.size() - at < word.size())
            return false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            char a = text[at + i], b = word[i];
            if (a >= 'a' && a <= 'z')
                a = char(a - 'a' + 'A');
            if (b >= 'a' && b <= 'z')
                b = char(b - 'a' + 'A');
            if (a != b)
                return false;
        }
        return true;
    };
    for (const Token &token : tokens_) {
        std::optional<int> value;
        switch (token.What) {
        case Token::Literal:
            if (text.substr(at, token.Text.size()) != token.Text)
                return std::nullopt;
            at += token.Text.size();
            continue;
        case Token::AmPm:
            if (startsWithNoCase(am_)) {
                pm = false;
                at += am_.size();
            } else if (startsWithNoCase(pm_)) {
                pm = true;
                at += pm_.size();
            } else {
                return std::nullopt;
            }
            continue;
        case Token::Hour24:
        case Token::Hour12:
            value = number(token.Width, 2);
            if (!value)
                return std::nullopt;
            hour = *value;
            continue;
        case Token::Minute:
            value = number(token.Width, 2);
            if (!value)
                return std::nullopt;
            minute = *value;
            continue;
        case Token::Second:
            value = number(token.Width, 2);
            if (!value)
                return std::nullopt;
            second = *value;
            continue;
        case Token::Millisecond:
            value = number(token.Width, 3);
            if (!value)
                return std::nullopt;
            millisecond = *value;
            continue;
        }
    }
    // Text left over after the last token makes the whole reading fail.
    if (at != text.size())
        return std::nullopt;
    if (pm) {
        if (hour < 1 || hour > 12)
            return std::nullopt;
        // Hours outside 1 to 12 with an AM/PM word are refused first; then 12 AM becomes 0, 12 PM
        // stays 12 and 3 PM becomes 15.
        hour = hour % 12 + (*pm ? 12 : 0);
    }
    // Catches minutes or seconds of 60 or more and 24-hour hours above 23.
    if (!QTime::isValid(hour, minute, second, millisecond))
        return std::nullopt;
    return QTime(hour, minute, second, millisecond);
}

} // namespace zelto
