#pragma once
// Dates and times in the files both programs keep. Files are written in one
// form on every machine, ISO 8601 ("2026-12-14", "08:05:07"), whatever the
// locale. Files of earlier versions hold the short date and long time of
// the locale they were written under; they are read by finding the one date
// form all of the file's dates fit (FileDateReader), and times in any of the
// usual forms (FileTimeReader).

#include "common/core/LocaleDateTime.h"

#include <QDate>
#include <QString>
#include <QTime>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace zelto {

// "2026-12-14" and "08:05:07".
std::string FileDateText(QDate date);
std::string FileTimeText(QTime time);
// Exactly "yyyy-MM-dd" naming a real date; nothing otherwise.
std::optional<QDate> ReadIsoDate(std::string_view text);

// A reading of the local clock to the second, as history lines and log lines
// keep it: no time zone, like the texts it is written as.
using LocalSeconds = std::chrono::local_seconds;
LocalSeconds LocalSecondsAt(QDate date, QTime time);
QDate DateOf(LocalSeconds time);
QTime TimeOf(LocalSeconds time);

// A numeric date pattern of a locale ("dd.MM.yy", "M/d/yy", "yyyy-MM-dd").
class DateForm
{
public:
    // Nothing for a pattern that names months or weekdays, or holds letters
    // other than d, M and y.
    static std::optional<DateForm> Of(const QString &pattern);

    // The date `text` holds, or nothing. A two-digit year is taken among the
    // hundred years that end with `latest`'s.
    std::optional<QDate> Read(std::string_view text, QDate latest) const;

    const QString &Pattern() const { return pattern_; }
    bool TwoDigitYear() const;
    // "day.month.year" and the like, for messages.
    std::string Description() const;
    bool operator==(const DateForm &other) const { return pattern_ == other.pattern_; }

private:
    struct Token
    {
        char Field = 0; // 'd', 'M', 'y', or 0 for a literal
        int Width = 0;  // the letter's count
        std::string Literal;
    };
    QString pattern_;
    std::vector<Token> tokens_;
};

// Reads the dates of one file. ISO dates always read as such. For the rest,
// the reader is told every date text the file holds first, then chooses the
// one form they are read in: among the current locale's form and the forms
// of every other locale, the one under which the most of them read as real
// dates not later than the file's time. Where forms that fit give different
// dates, the current locale's form is no better than another: the one under
// which the file's latest date lies nearest to the file's time is taken (a
// file is saved soon after its last entry), and Ambiguity() says so.
class FileDateReader
{
public:
    // `fileTime`: when the file was last changed; no date in it is later.
    explicit FileDateReader(QDate fileTime);

    // A date text of the file; any number of times each.
    void Note(std::string_view text);
    // Chooses the form; call after every Note and before Read.
    void Choose();
    // The date `text` holds: ISO, or the chosen form; nothing when it does
    // not read.
    std::optional<QDate> Read(std::string_view text);

    // Empty when the file's dates leave no doubt; otherwise a sentence that
    // names the form taken and the others they also fit.
    const std::string &Ambiguity() const { return ambiguity_; }
    const DateForm &Chosen() const { return forms_[chosen_]; }

private:
    QDate latest_;
    std::vector<DateForm> forms_; // in the order they are preferred
    std::size_t chosen_ = 0;
    std::unordered_set<std::string> texts_;
    std::string lastNoted_;
    std::string lastText_;
    std::optional<QDate> lastDate_;
    bool haveLast_ = false;
    std::string ambiguity_;
};

// Reads times as they were written in files: "08:05:07" (also "8:05:07" or
// with dots), the same with an AM/PM word of any locale before or after it,
// and otherwise the current locale's long time form. Nothing when the text
// reads in none of them.
class FileTimeReader
{
public:
    FileTimeReader();
    std::optional<QTime> Read(std::string_view text) const;

private:
    LongTimeReader locale_;
};

} // namespace zelto
