/*
 * Reads the date field of URL history lines with the locale's short date format. The last date
 * text and its result are cached, so a run of lines that share one date text is parsed only once.
 * The constructor detects a two-digit year format, and each such year is then moved into the
 * century nearest `today`.
 */
#include "proxy/model/HistoryDates.h"

#include "common/core/LocaleDateTime.h"
#include "common/core/Text.h"

namespace zelto::proxy {

HistoryDateReader::HistoryDateReader(const QLocale &locale, QDate today)
    : locale_(locale), format_(ShortDateFormat(locale)), today_(today)
{
    // Only "yy" without "yyyy" counts as two-digit, because "yyyy" also contains "yy".
    twoDigitYear_ =
        format_.contains(QLatin1String("yy")) && !format_.contains(QLatin1String("yyyy"));
}

QDate HistoryDateReader::LineDate(std::string_view line)
{
    const std::size_t slash = line.find('\\');
    return Parse(slash == std::string_view::npos ? std::string_view() : line.substr(0, slash));
}

QDate HistoryDateReader::Parse(std::string_view dateText)
{
    if (haveLast_ && dateText == lastText_)
        return lastDate_;
    QDate date;
    if (!dateText.empty())
        date = locale_.toDate(ToQString(dateText), format_);
    if (date.isValid() && twoDigitYear_ && today_.isValid()) {
        // Two digits read as 19xx; take the century that lands nearest today.
        const int year = date.year() % 100;
        // Example: with today's year ending in 24 and a read year of 98, best is the current
        // century plus 98. That is more than 50 years ahead, so 100 is taken off.
        int best = today_.year() - today_.year() % 100 + year;
        if (best > today_.year() + 50)
            best -= 100;
        else if (best < today_.year() - 50)
            best += 100;
        date = QDate(best, date.month(), date.day());
    }
    // An invalid result is cached too, so a run of unreadable date texts is also parsed only once.
    lastText_.assign(dateText);
    lastDate_ = date;
    haveLast_ = true;
    return date;
}

} // namespace zelto::proxy
