#include "common/core/LocaleDateTime.h"

#include "tests/support/LocaleTestSupport.h"

#include <gtest/gtest.h>

using namespace zelto;
using testsupport::LocaleScope;

TEST(LocaleDateTime, FollowTheLocaleWithoutTimeZone)
{
    struct Case
    {
        const char *locale;
        const char *date;      // 12 March 2006
        const char *afternoon; // 14:05:07
        const char *morning;   // 09:00:03
    };
    const Case cases[] = {
        {"de_DE", "12.03.06", "14:05:07", "09:00:03"},
        {"en_US", "3/12/06", "2:05:07 PM", "9:00:03 AM"},
        {"en_GB", "12/03/2006", "14:05:07", "09:00:03"},
        // The C locale names the month: a numeric form is used instead.
        {"C", "2006-03-12", "14:05:07", "09:00:03"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        LocaleScope scope(c.locale);
        EXPECT_EQ(FormatShortDate(QDate(2006, 3, 12)), c.date);
        EXPECT_EQ(FormatLongTime(QTime(14, 5, 7)), c.afternoon);
        EXPECT_EQ(FormatLongTime(QTime(9, 0, 3)), c.morning);
    }
}

TEST(LocaleDateTime, MinutesAndSecondsKeepTwoDigits)
{
    // Korean drops a digit where it can, and names the time zone.
    LocaleScope scope("ko_KR");
    const QString text = QString::fromStdString(FormatLongTime(QTime(14, 5, 7)));
    EXPECT_TRUE(text.contains(u"05")) << text.toStdString();
    EXPECT_TRUE(text.contains(u"07")) << text.toStdString();
    EXPECT_FALSE(text.contains(u"UTC")) << text.toStdString();
}

TEST(LocaleDateTime, TimeFormatWithoutZone)
{
    const std::pair<const char *, const char *> cases[] = {
        {"HH:mm:ss t", "HH:mm:ss"},   {"h:mm:ss AP tttt", "h:mm:ss AP"}, {"t HH:mm:ss", "HH:mm:ss"},
        {"HH 'at' mm", "HH 'at' mm"}, {"HH:mm:ss", "HH:mm:ss"},          {"H:m:s (t)", "H:mm:ss"},
    };
    for (const auto &[pattern, expected] : cases)
        EXPECT_EQ(TimeFormatWithoutZone(QLatin1String(pattern)), QLatin1String(expected))
            << pattern;
}

// Hours on a chart read "12:00", whatever the locale's short pattern holds
// (the C locale's has seconds); the locale's own order and AM/PM stay.
TEST(LocaleDateTime, HourMinuteFormatLeavesOutTheSeconds)
{
    struct Case
    {
        const char *Locale;
        const char *Afternoon; // 14:00:00
    };
    const Case cases[] = {
        {"C", "14:00"},     {"de_DE", "14:00"}, {"en_US", "2:00 PM"},
        {"fi_FI", "14.00"}, {"ko_KR", nullptr}, // the locale's own words around the figures
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Locale);
        const QLocale locale{QLatin1String(c.Locale)};
        const QString format = HourMinuteFormat(locale);
        EXPECT_FALSE(format.contains(u's')) << format.toStdString();
        const QString text = locale.toString(QTime(14, 0, 0), format);
        if (c.Afternoon) {
            EXPECT_EQ(text, QString::fromUtf8(c.Afternoon));
        }
        EXPECT_TRUE(text.contains(u"00")) << text.toStdString();
        EXPECT_FALSE(text.contains(u"00:00")) << text.toStdString();
    }
}

// The fast reader reads every time as ParseLongTime does, in locales with
// 24- and 12-hour clocks, AM/PM before or after the time, texts of their own
// for AM/PM, and digits other than 0-9 (left to QLocale); and refuses what
// ParseLongTime refuses.
TEST(LocaleDateTime, LongTimeReaderReadsAsParseLongTime)
{
    const QTime times[] = {QTime(0, 0, 0),    QTime(0, 59, 59), QTime(9, 5, 7),
                           QTime(12, 0, 0),   QTime(12, 30, 1), QTime(13, 5, 9),
                           QTime(23, 59, 59), QTime(11, 59, 59)};
    for (const char *locale :
         {"en_US", "de_DE", "fr_FR", "ko_KR", "ja_JP", "zh_CN", "ar_EG", "fa_IR", "hi_IN", "C"}) {
        SCOPED_TRACE(locale);
        LocaleScope scope(locale);
        const zelto::LongTimeReader reader;
        for (const QTime &time : times) {
            const std::string text = zelto::FormatLongTime(time);
            SCOPED_TRACE(text);
            EXPECT_EQ(reader.Read(text), zelto::ParseLongTime(text));
            EXPECT_EQ(reader.Read(text), time);
        }
        for (const char *text : {"", "25:00:00", "12:60:00", "1:30:00 XM", "13:00:00 PM",
                                 "0:30:00 AM", "10:00:00x", "x10:00:00", "10::00"})
            EXPECT_EQ(reader.Read(text), zelto::ParseLongTime(text)) << text;
    }
}
