#pragma once
// The date at the front of a URL history line, read back in the short date
// form it was written in.

#include <QDate>
#include <QLocale>
#include <QString>

#include <string>
#include <string_view>

namespace zelto::proxy {

// Reads many lines quickly: neighbouring lines mostly share their date text,
// which is then parsed once.
class HistoryDateReader
{
public:
    // `today` settles the century of a two-digit year: the one that puts the
    // date nearest to today.
    HistoryDateReader(const QLocale &locale, QDate today);

    // The date before the line's first backslash; invalid when it does not
    // read as a date in the locale's short form.
    QDate LineDate(std::string_view line);
    QDate Parse(std::string_view dateText);

private:
    QLocale locale_;
    QString format_;
    bool twoDigitYear_ = false;
    QDate today_;
    std::string lastText_;
    QDate lastDate_;
    bool haveLast_ = false;
};

} // namespace zelto::proxy
