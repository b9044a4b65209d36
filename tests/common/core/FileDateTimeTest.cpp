#include "common/core/FileDateTime.h"

#include "tests/support/LocaleTestSupport.h"

#include <gtest/gtest.h>

using namespace zelto;
using testsupport::LocaleScope;

// Files hold one form under every locale, and only a real date reads in it.
TEST(FileDateTime, FilesHoldIsoDatesAndTimesUnderEveryLocale)
{
    for (const char *name : {"de_DE", "en_US", "ar_EG", "C"}) {
        SCOPED_TRACE(name);
        LocaleScope locale(name);
        EXPECT_EQ(FileDateText(QDate(2026, 12, 1)), "2026-12-01");
        EXPECT_EQ(FileDateText(QDate(1899, 12, 30)), "1899-12-30");
        EXPECT_EQ(FileTimeText(QTime(8, 5, 7, 999)), "08:05:07");
        EXPECT_EQ(ReadIsoDate("2028-02-29"), QDate(2028, 2, 29));
    }
    for (const char *text :
         {"2026-02-30", "2026-2-01", "26-02-01", "2026-02-01 ", "2026/02/01", ""})
        EXPECT_FALSE(ReadIsoDate(text).has_value()) << text;
    const LocalSeconds when = LocalSecondsAt(QDate(2026, 3, 29), QTime(2, 30, 5));
    EXPECT_EQ(DateOf(when), QDate(2026, 3, 29));
    EXPECT_EQ(TimeOf(when), QTime(2, 30, 5));
}

// Times in this program's form and in the forms locales wrote: 24 hours,
// 12 hours with any locale's word for AM or PM before or after, dots; the
// current locale's own form for the rest.
TEST(FileDateTime, TimesReadInTheUsualForms)
{
    const std::pair<const char *, QTime> read[] = {
        {"08:05:07", QTime(8, 5, 7)},      {"8:05:07", QTime(8, 5, 7)},
        {"23:59:59", QTime(23, 59, 59)},   {"13.05.07", QTime(13, 5, 7)},
        {"1:05:07 PM", QTime(13, 5, 7)},   {"12:00:00 AM", QTime(0, 0, 0)},
        {"12:30:01 pm", QTime(12, 30, 1)}, {"9:05:07 a. m.", QTime(9, 5, 7)},
        {"11:00:00 p.m.", QTime(23, 0)},   {"PM 1:05:07", QTime(13, 5, 7)},
    };
    LocaleScope locale("C");
    const FileTimeReader reader;
    for (const auto &[text, time] : read)
        EXPECT_EQ(reader.Read(text), time) << text;
    for (const char *text :
         {"", "25:00:00", "12:60:00", "1:30:00 XM", "13:00:00 PM", "10::00", "10:00", "x10:00:00"})
        EXPECT_FALSE(reader.Read(text).has_value()) << text;
    // Korean names hours, minutes and seconds: its own locale reads them.
    EXPECT_FALSE(reader.Read("오후 1시 05분 07초").has_value());
    LocaleScope korean("ko_KR");
    EXPECT_EQ(FileTimeReader().Read(FormatLongTime(QTime(13, 5, 7))), QTime(13, 5, 7));
}

// Each date form reads its own texts, a two-digit year among the hundred
// years up to the file's; the reader takes the form under which most of the
// file's dates read, and ISO dates read as such whatever it took.
TEST(FileDateTime, ForEveryFileTheFormItsDatesFit)
{
    const QDate saved(2026, 12, 15);
    const auto form = [](const char *pattern) {
        return DateForm::Of(QString::fromUtf8(pattern)).value();
    };
    EXPECT_EQ(form("dd.MM.yy").Read("14.12.26", saved), QDate(2026, 12, 14));
    EXPECT_EQ(form("dd.MM.yy").Read("30.12.99", saved), QDate(1999, 12, 30));
    EXPECT_EQ(form("dd.MM.yy").Read("01.01.27", saved), QDate(1927, 1, 1));
    EXPECT_EQ(form("M/d/yy").Read("2/29/28", QDate(2028, 3, 1)), QDate(2028, 2, 29));
    EXPECT_EQ(form("d.MM.yy 'г'.").Read("1.12.26 г.", saved), QDate(2026, 12, 1));
    EXPECT_EQ(form("yyyy/MM/dd").Read("2026/12/01", saved), QDate(2026, 12, 1));
    for (const char *text : {"14/12/26", "32.12.26", "14.13.26", "14.12.2026", "14.12.26x", ""})
        EXPECT_FALSE(form("dd.MM.yy").Read(text, saved).has_value()) << text;
    EXPECT_FALSE(DateForm::Of(QLatin1String("d MMM yyyy")).has_value());
    EXPECT_EQ(form("d/M/yy").Description(), "day/month/year (d/M/yy)");

    LocaleScope locale("en_AU");
    FileDateReader reader(saved);
    for (const char *text : {"12/1/26", "12/14/26", "12/1/26", "2026-12-02", "13.12.26"})
        reader.Note(text);
    reader.Choose();
    EXPECT_EQ(reader.Chosen().Pattern(), "M/d/yy");
    EXPECT_TRUE(reader.Ambiguity().empty());
    EXPECT_EQ(reader.Read("12/1/26"), QDate(2026, 12, 1));
    EXPECT_EQ(reader.Read("2026-12-02"), QDate(2026, 12, 2));
    // Not one date of the file is later than its last change.
    EXPECT_FALSE(reader.Read("12/16/26").has_value());
    EXPECT_FALSE(reader.Read("13.12.26").has_value());
}
