/*
 * Writes dates and times for files in ISO form, and reads them back from saved file text. A date
 * is read as ISO or in a locale's numeric short-date form. FileDateReader expects Note for every
 * date text, then Choose, which picks the form that reads the most texts without passing the
 * file's save time. Only after that does Read apply the chosen form, with a one-entry cache.
 * FileTimeReader tries a 24-hour clock, then a 12-hour clock with any locale's AM or PM word, then
 * its locale_ member.
 */
#include "common/core/FileDateTime.h"

#include "common/core/Text.h"

#include <QLocale>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace zelto {

namespace {

using namespace std::chrono;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Only ASCII letters are folded, so comparisons do not depend on any locale.
char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// Up to `most` digits at `at`, at least `least`; nothing when fewer.
std::optional<int> takeDigits(std::string_view text, std::size_t &at, int least, int most)
{
    // at moves past every digit read, even when fewer than `least` were found. Reading stops at
    // `most`: "20240" with most 4 gives 2024 and leaves at on the final 0.
    int value = 0, count = 0;
    while (count < most && at < text.size() && isDigit(text[at])) {
        value = value * 10 + (text[at] - '0');
        ++at;
        ++count;
    }
    if (count < least)
        return std::nullopt;
    return value;
}

// Every locale's numeric short date pattern, each once, sorted so that the
// order never depends on Qt's.
const std::vector<DateForm> &otherLocalesForms()
{
    // The list is built once, on first use. Patterns that DateForm::Of rejects, such as those with
    // month names, are dropped.
    static const std::vector<DateForm> forms = [] {
        std::set<QString> patterns;
        for (const QLocale &locale : QLocale::matchingLocales(
                 QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory))
            patterns.insert(locale.dateFormat(QLocale::ShortFormat));
        std::vector<DateForm> out;
        for (const QString &pattern : patterns)
            if (auto form = DateForm::Of(pattern))
                out.push_back(std::move(*form));
        return out;
    }();
    return forms;
}

// Every locale's words for AM and PM, plain spaces, longest first, so that
// "a.m." is tried before "a".
struct DayHalf
{
    std::string Word;
    bool Pm = false;
};
const std::vector<DayHalf> &dayHalves()
{
    static const std::vector<DayHalf> words = [] {
        // A std::map keeps the words sorted and unique, so the stable sort by length leaves words
        // of equal length in alphabetical order.
        std::map<std::string, bool> found;
        for (const QLocale &locale : QLocale::matchingLocales(
                 QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
            const std::string am = FromQString(PlainSpaces(locale.amText()).trimmed());
            const std::string pm = FromQString(PlainSpaces(locale.pmText()).trimmed());
            // A word that is AM somewhere and PM elsewhere tells nothing.
            if (!am.empty() && !found.contains(am))
                found[am] = false;
            if (!pm.empty() && !found.contains(pm))
                found[pm] = true;
        }
        std::vector<DayHalf> out;
        for (const auto &[word, pm] : found)
            out.push_back({word, pm});
        std::stable_sort(out.begin(), out.end(), [](const DayHalf &a, const DayHalf &b) {
            return a.Word.size() > b.Word.size();
        });
        return out;
    }();
    return words;
}

bool sameNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return upperAscii(x) == upperAscii(y);
           });
}

// "8:05:07", "08:05:07", "08.05.07": hours, minutes, seconds.
std::optional<QTime> readClock(std::string_view text, bool twelveHour, bool pm)
{
    std::size_t at = 0;
    const auto hour = takeDigits(text, at, 1, 2);
    // The first separator, ':' or '.', must repeat between minutes and seconds, so "8:05.07"
    // fails. The hour takes one or two digits; minutes and seconds take exactly two.
    if (!hour || at >= text.size() || (text[at] != ':' && text[at] != '.'))
        return std::nullopt;
    const char separator = text[at++];
    const auto minute = takeDigits(text, at, 2, 2);
    if (!minute || at >= text.size() || text[at] != separator)
        return std::nullopt;
    ++at;
    const auto second = takeDigits(text, at, 2, 2);
    if (!second || at != text.size())
        return std::nullopt;
    int h = *hour;
    if (twelveHour) {
        if (h > 12)
            return std::nullopt;
        // 12 maps to 0 before the PM offset: 12 AM is 00, 12 PM is 12, 1 PM is 13. An hour of 0
        // passes the check and is kept as 0 or 12.
        h = h % 12 + (pm ? 12 : 0);
    }
    if (!QTime::isValid(h, *minute, *second))
        return std::nullopt;
    return QTime(h, *minute, *second);
}

std::string_view trimSpaces(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

} // namespace

std::string FileDateText(QDate date)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year(), date.month(), date.day());
    return text;
}

std::string FileTimeText(QTime time)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour(), time.minute(), time.second());
    return text;
}

std::optional<QDate> ReadIsoDate(std::string_view text)
{
    // Only the exact YYYY-MM-DD shape is accepted. Each field is read from its own fixed offset,
    // so the dashes are never taken as digits.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    std::size_t at = 0;
    const auto year = takeDigits(text, at, 4, 4);
    at = 5;
    const auto month = takeDigits(text, at, 2, 2);
    at = 8;
    const auto day = takeDigits(text, at, 2, 2);
    if (!year || !month || !day || !QDate::isValid(*year, *month, *day))
        return std::nullopt;
    return QDate(*year, *month, *day);
}

LocalSeconds LocalSecondsAt(QDate date, QTime time)
{
    // Milliseconds of the time are dropped by the integer division; only whole seconds are added
    // to the day.
    const local_days day{year{date.year()} / month{unsigned(date.month())} /
                         std::chrono::day{unsigned(date.day())}};
    return day + seconds{time.msecsSinceStartOfDay() / 1000};
}

QDate DateOf(LocalSeconds time)
{
    const year_month_day day{floor<days>(time)};
    return QDate(int(day.year()), int(unsigned(day.month())), int(unsigned(day.day())));
}

QTime TimeOf(LocalSeconds time)
{
    // floor<days> keeps the seconds since local midnight right for times before the epoch as well.
    return QTime::fromMSecsSinceStartOfDay(int((time - floor<days>(time)).count() * 1000));
}

std::optional<DateForm> DateForm::Of(const QString &pattern)
{
    DateForm form;
    form.pattern_ = pattern;
    bool valid = true;
    int fields = 0;
    for (qsizetype i = 0; i < pattern.size() && valid;) {
        const QChar c = pattern[i];
        qsizetype j = i + 1;
        Token token;
        // A quoted run becomes one literal. An empty pair of quotes followed by more pattern
        // stands for one apostrophe. An unclosed quote takes the rest of the pattern.
        if (c == u'\'') {
            while (j < pattern.size() && pattern[j] != u'\'')
                ++j;
            const QString quoted = pattern.mid(i + 1, j - i - 1);
            token.Literal = quoted.isEmpty() && j < pattern.size()
                                ? std::string("'")
                                : FromQString(PlainSpaces(quoted));
            j = std::min(j + 1, pattern.size());
        } else if (c.isLetter()) {
            while (j < pattern.size() && pattern[j] == c)
                ++j;
            const int width = int(j - i);
            // Only d, dd, M, MM, yy and yyyy are accepted; any other letter run, e.g. MMM or ddd,
            // rejects the pattern. Every letter run counts toward fields, so a valid form has
            // exactly three.
            if ((c == u'd' || c == u'M') && width <= 2)
                token.Field = char(c.unicode());
            else if (c == u'y' && (width == 2 || width == 4))
                token.Field = 'y';
            else
                valid = false;
            token.Width = width;
            ++fields;
        } else {
            token.Literal = FromQString(PlainSpaces(QString(c)));
        }
        // Literals side by side are one.
        if (token.Field == 0 && !form.tokens_.empty() && form.tokens_.back().Field == 0)
            form.tokens_.back().Literal += token.Literal;
        else
            form.tokens_.push_back(std::move(token));
        i = j;
    }
    if (!valid || fields != 3)
        return std::nullopt;
    return form;
}

std::optional<QDate> DateForm::Read(std::string_view text, QDate latest) const
{
    std::size_t at = 0;
    int day = 0, month = 0, yearValue = 0, yearWidth = 0;
    for (const Token &token : tokens_) {
        if (token.Field == 0) {
            if (text.substr(at, token.Literal.size()) != token.Literal)
                return std::nullopt;
            at += token.Literal.size();
            continue;
        }
        // Day and month take one or two digits, so "5/3/24" and "05/03/24" both fit d/M/yy. A year
        // takes exactly its pattern width.
        const int least = token.Field == 'y' ? token.Width : 1;
        const int most = token.Field == 'y' ? token.Width : 2;
        const auto value = takeDigits(text, at, least, most);
        if (!value)
            return std::nullopt;
        if (token.Field == 'd')
            day = *value;
        else if (token.Field == 'M')
            month = *value;
        else {
            yearValue = *value;
            yearWidth = token.Width;
        }
    }
    // Leftover text makes the form fail, so a form only fits a whole date text.
    if (at != text.size())
        return std::nullopt;
    int yearNumber = yearValue;
    if (yearWidth == 2) {
        // The hundred years up to `latest`'s: a date after `latest` in its
        // own year is no date of the file, not one a century back.
        const int top = latest.isValid() ? latest.year() : QDate::currentDate().year();
        // With top 2024: "24" gives 2024, "99" gives 1999, "25" gives 1925. The added 100 and the
        // second % keep the offset between 0 and 99 when the difference is negative.
        yearNumber = top - ((top % 100 - yearValue) % 100 + 100) % 100;
    }
    if (!QDate::isValid(yearNumber, month, day))
        return std::nullopt;
    return QDate(yearNumber, month, day);
}

bool DateForm::TwoDigitYear() const
{
    return std::any_of(tokens_.begin(), tokens_.end(),
                       [](const Token &token) { return token.Field == 'y' && token.Width == 2; });
}

// E.g. "dd.MM.yyyy" is described as "day.month.year (dd.MM.yyyy)".
std::string DateForm::Description() const
{
    std::string out;
    for (const Token &token : tokens_) {
        switch (token.Field) {
        case 'd':
            out += "day";
            break;
        case 'M':
            out += "month";
            break;
        case 'y':
            out += "year";
            break;
        default:
            out += token.Literal;
            break;
        }
    }
    return out + " (" + FromQString(pattern_) + ")";
}

FileDateReader::FileDateReader(QDate fileTime) : latest_(fileTime)
{
    // The current locale's form first among equals, then every other one.
    if (auto own = DateForm::Of(ShortDateFormat()))
        forms_.push_back(std::move(*own));
    for (const DateForm &form : otherLocalesForms())
        if (std::find(forms_.begin(), forms_.end(), form) == forms_.end())
            forms_.push_back(form);
}

void FileDateReader::Note(std::string_view text)
{
    // Neighbouring lines mostly share their date.
    if (text == lastNoted_ || ReadIsoDate(text))
        return;
    // lastNoted_ copies the text, since the view need not outlive the call. ISO texts are never
    // noted, because Read handles them apart from any form.
    lastNoted_.assign(text);
    texts_.insert(lastNoted_);
}

void FileDateReader::Choose()
{
    // The Read cache is cleared here, so a date read under the earlier form is not reused.
    haveLast_ = false;
    ambiguity_.clear();
    chosen_ = 0;
    if (texts_.empty() || forms_.empty())
        return;
    const std::vector<std::string> texts(texts_.begin(), texts_.end());
    struct Fit
    {
        std::size_t Form;
        std::vector<std::optional<QDate>> Dates;
        std::optional<QDate> Newest;
    };
    std::vector<Fit> fits;
    std::size_t most = 0;
    // Each form reads every noted text, and a date after the save time counts as unread. Only the
    // forms that read the most texts are kept: a higher count clears the list and a lower one is
    // skipped.
    for (std::size_t f = 0; f < forms_.size(); ++f) {
        Fit fit{f, {}, std::nullopt};
        std::size_t read = 0;
        for (const std::string &text : texts) {
            std::optional<QDate> date = forms_[f].Read(text, latest_);
            if (date && *date > latest_)
                date.reset();
            if (date) {
                ++read;
                if (!fit.Newest || *date > *fit.Newest)
                    fit.Newest = date;
            }
            fit.Dates.push_back(date);
        }
        if (read == 0 || read < most)
            continue;
        if (read > most) {
            fits.clear();
            most = read;
        }
        fits.push_back(std::move(fit));
    }
    if (fits.empty())
        return;
    // Forms that give the same dates are one reading.
    std::vector<const Fit *> readings;
    for (const Fit &fit : fits)
        if (std::none_of(readings.begin(), readings.end(),
                         [&](const Fit *r) { return r->Dates == fit.Dates; }))
            readings.push_back(&fit);
    const Fit *taken = readings.front();
    // Every kept fit read at least one text, so Newest is set. The strict < keeps the earliest
    // form on a tie. E.g. "03/04/24" saved on 2024-04-05: d/M gives 3 April, 2 days off, and M/d
    // gives 4 March, 32 days off, so d/M wins.
    if (readings.size() > 1) {
        const auto distance = [&](const Fit *fit) {
            return std::llabs(fit->Newest->daysTo(latest_));
        };
        for (const Fit *reading : readings)
            if (distance(reading) < distance(taken))
                taken = reading;
        std::string others;
        for (const Fit *reading : readings)
            if (reading != taken)
                others += (others.empty() ? "" : " and as ") + forms_[reading->Form].Description();
        ambiguity_ = "Its dates read as " + forms_[taken->Form].Description() + " and as " +
                     others + "; they were read as " + forms_[taken->Form].Description() +
                     ", under which the latest of them lies nearest to the time the file was "
                     "saved.";
    }
    chosen_ = taken->Form;
}

std::optional<QDate> FileDateReader::Read(std::string_view text)
{
    // Only the last text is cached, so lines that alternate between two dates are parsed every
    // time.
    if (haveLast_ && text == lastText_)
        return lastDate_;
    std::optional<QDate> date = ReadIsoDate(text);
    // ISO text is read directly, whichever form was chosen. A form's date after the save time is
    // rejected, just as in Choose.
    if (!date && !forms_.empty()) {
        date = forms_[chosen_].Read(text, latest_);
        if (date && *date > latest_)
            date.reset();
    }
    lastText_.assign(text);
    lastDate_ = date;
    haveLast_ = true;
    return date;
}

FileTimeReader::FileTimeReader() = default;

std::optional<QTime> FileTimeReader::Read(std::string_view text) const
{
    if (auto time = readClock(text, false, false))
        return time;
    // A word for AM or PM after the time or before it.
    const std::string_view trimmed = trimSpaces(text);
    // An AM/PM word is looked for only when exactly one end of the trimmed text is a digit. The
    // word must be shorter than the text so that a clock remains. With a PM word "PM", "8:05:07
    // PM" gives 20:05:07 and "PM 12:00:00" gives 12:00:00.
    if (!trimmed.empty() && isDigit(trimmed.front()) != isDigit(trimmed.back())) {
        for (const DayHalf &half : dayHalves()) {
            const std::size_t n = half.Word.size();
            if (trimmed.size() <= n)
                continue;
            std::optional<QTime> time;
            if (isDigit(trimmed.front()) &&
                sameNoCase(trimmed.substr(trimmed.size() - n), half.Word))
                time = readClock(trimSpaces(trimmed.substr(0, trimmed.size() - n)), true, half.Pm);
            else if (!isDigit(trimmed.front()) && sameNoCase(trimmed.substr(0, n), half.Word))
                time = readClock(trimSpaces(trimmed.substr(n)), true, half.Pm);
            if (time)
                return time;
        }
    }
    // When neither clock fits, locale_ gets the untrimmed text.
    return locale_.Read(text);
}

} // namespace zelto
