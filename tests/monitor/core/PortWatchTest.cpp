#include "monitor/core/Adapters.h"
#include "monitor/core/DateTimeText.h"
#include "monitor/core/PortWatchList.h"

#include "tests/monitor/core/MonitorTestSupport.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <gtest/gtest.h>

using namespace zelto::monitor;
using monitortest::LocaleScope;

namespace {

double DateValue(int y, int m, int d)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d)));
}

double TimeValue(int h, int m, int s)
{
    return double(QTime(h, m, s).msecsSinceStartOfDay()) / 86400000.0;
}

} // namespace

TEST(DateTimeTexts, FollowTheLocaleWithoutTimeZone)
{
    struct Case
    {
        const char *locale;
        const char *date;
        const char *time;
    };
    const Case cases[] = {
        {"de_DE", "12.03.06", "14:05:07"},
        {"en_US", "3/12/06", "2:05:07 PM"},
        {"en_GB", "12/03/2006", "14:05:07"},
        // The C locale names the month: a numeric form is used instead.
        {"C", "2006-03-12", "14:05:07"},
    };
    for (const Case &c : cases) {
        LocaleScope scope(c.locale);
        EXPECT_EQ(FormatShortDate(DateValue(2006, 3, 12)), c.date) << c.locale;
        EXPECT_EQ(FormatLongTime(TimeValue(14, 5, 7)), c.time) << c.locale;
    }
}

TEST(DateTimeTexts, MorningTimesAndTwoDigitMinutes)
{
    {
        LocaleScope scope("en_US");
        EXPECT_EQ(FormatLongTime(TimeValue(9, 0, 3)), "9:00:03 AM");
    }
    {
        LocaleScope scope("de_DE");
        EXPECT_EQ(FormatLongTime(TimeValue(9, 0, 3)), "09:00:03");
        EXPECT_EQ(FormatLongTime(0), "00:00:00");
        EXPECT_EQ(FormatShortDate(0), "30.12.99");
    }
    {
        // Minutes and seconds keep two digits where the locale would drop one.
        LocaleScope scope("ko_KR");
        const QString text = QString::fromStdString(FormatLongTime(TimeValue(14, 5, 7)));
        EXPECT_TRUE(text.contains(u"05")) << text.toStdString();
        EXPECT_TRUE(text.contains(u"07")) << text.toStdString();
        EXPECT_FALSE(text.contains(u"UTC")) << text.toStdString();
    }
}

TEST(DateTimeTexts, ReadBackWithTheSamePatterns)
{
    for (const char *locale : {"de_DE", "en_US", "C"}) {
        LocaleScope scope(locale);
        const double date = DateValue(2011, 7, 4);
        const double time = TimeValue(23, 59, 58);
        EXPECT_EQ(ParseShortDate(FormatShortDate(date)).value_or(-1), date) << locale;
        EXPECT_DOUBLE_EQ(ParseLongTime(FormatLongTime(time)).value_or(-1), time) << locale;
        EXPECT_FALSE(ParseShortDate("not a date").has_value());
        // Day zero comes back within fifty years of today, as two-digit
        // years do.
        const auto zero = ParseShortDate(FormatShortDate(0));
        ASSERT_TRUE(zero.has_value());
        if (locale != std::string("C")) {
            EXPECT_EQ(*zero, DateValue(1999, 12, 30));
        }
        EXPECT_FALSE(ParseLongTime("25:99").has_value());
    }
}

TEST(DateTimeTexts, NowStampSplitsDateAndTime)
{
    const DateTimeStamp now = NowStamp();
    EXPECT_EQ(now.Date, double(QDate(1899, 12, 30).daysTo(QDate::currentDate())));
    EXPECT_GE(now.Time, 0.0);
    EXPECT_LT(now.Time, 1.0);
}

TEST(PortWatch, NewRowShowsNoAttempt)
{
    PortWatchList list;
    PortWatch &watch = list.Add(8080, "Any address");
    const auto texts = RowTexts(watch);
    EXPECT_EQ(texts[ColumnIP], "Any address");
    EXPECT_EQ(texts[ColumnPort], "8080");
    EXPECT_EQ(texts[ColumnLastConnect], "");
    EXPECT_EQ(texts[ColumnFromIP], "");
    EXPECT_EQ(texts[ColumnFromPort], "");
    EXPECT_TRUE(watch.Log.empty());
    EXPECT_FALSE(watch.Socket.valid());
    EXPECT_EQ(watch.LastConnectDate, 0);
    EXPECT_EQ(watch.RemotePort, 0);
}

TEST(PortWatch, RowReadFromAFileShowsZeroRemotePort)
{
    auto watch = std::make_unique<PortWatch>();
    watch->LocalPort = 21;
    watch->LocalAddress = "10.0.0.5";
    watch->RemotePortShown = true;
    PortWatchList list;
    const auto texts = RowTexts(list.Append(std::move(watch)));
    EXPECT_EQ(texts[ColumnLastConnect], "");
    EXPECT_EQ(texts[ColumnFromPort], "0");
}

TEST(PortWatch, LongAddressIsCut)
{
    PortWatchList list;
    EXPECT_EQ(list.Add(1, std::string(300, 'a')).LocalAddress, std::string(255, 'a'));
}

TEST(PortWatch, TwoAttemptsKeepTheSecondAndLogBoth)
{
    LocaleScope scope("de_DE");
    PortWatchList list;
    PortWatch &watch = list.Add(80, "Any address");
    RecordAttempt(watch, {DateValue(2006, 3, 12), TimeValue(14, 5, 7)}, "10.0.0.7", 3345);
    RecordAttempt(watch, {DateValue(2006, 3, 13), TimeValue(8, 0, 1)}, "192.168.0.7", 49152);
    ASSERT_EQ(watch.Log.size(), 2u);
    EXPECT_EQ(watch.Log[0], "12.03.06;14:05:07;10.0.0.7;3345;");
    EXPECT_EQ(watch.Log[1], "13.03.06;08:00:01;192.168.0.7;49152;");
    const auto texts = RowTexts(watch);
    EXPECT_EQ(texts[ColumnLastConnect], "13.03.06 08:00:01");
    EXPECT_EQ(texts[ColumnFromIP], "192.168.0.7");
    EXPECT_EQ(texts[ColumnFromPort], "49152");
}

TEST(PortWatch, LogLineInUsEnglish)
{
    LocaleScope scope("en_US");
    EXPECT_EQ(MakeLogLine(DateValue(2006, 3, 12), TimeValue(14, 5, 7), "10.0.0.7", 3345),
              "3/12/06;2:05:07 PM;10.0.0.7;3345;");
}

TEST(PortWatch, ListKeepsOrderAndRemovesRows)
{
    PortWatchList list;
    list.Add(1, "a");
    PortWatch &second = list.Add(2, "b");
    list.Add(3, "c");
    list.Remove(0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(&list[0], &second);
    EXPECT_EQ(list[1].LocalPort, 3);
    EXPECT_FALSE(list.FindBySocket(-1).has_value());
    EXPECT_FALSE(list.FindBySocket(3).has_value());
    list.Remove(7); // out of range: nothing
    EXPECT_EQ(list.size(), 2u);
    list.Clear();
    EXPECT_TRUE(list.empty());
}

TEST(Adapters, LabelsByTypeNumber)
{
    const std::pair<int, const char *> labels[] = {
        {1, "Other adapter :"}, {6, "Ethernet adapter :"}, {9, "Token Ring adapter :"},
        {15, "FDDI adapter :"}, {23, "PPP adapter :"},     {24, "Loopback adapter :"},
        {28, "Slip adapter :"},
    };
    for (const auto &[type, label] : labels)
        EXPECT_EQ(AdapterTypeLabel(type).value_or(""), label) << type;
    for (int type : {0, 71, 131, 2})
        EXPECT_FALSE(AdapterTypeLabel(type).has_value()) << type;
}

TEST(Adapters, EntryListsEveryAddressWithSemicolons)
{
    EXPECT_EQ(AdapterEntry({6, {"192.168.1.10", "10.0.0.5"}}).value_or(""),
              "Ethernet adapter :192.168.1.10;10.0.0.5;");
    EXPECT_EQ(AdapterEntry({24, {"0.0.0.0"}}).value_or(""), "Loopback adapter :0.0.0.0;");
    EXPECT_FALSE(AdapterEntry({71, {"10.1.1.1"}}).has_value());
}

TEST(Adapters, AddressesOfAnEntry)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(EntryAddresses("Ethernet adapter :192.168.1.10;10.0.0.5;"),
              (V{"192.168.1.10", "10.0.0.5"}));
    EXPECT_EQ(EntryAddresses("Error"), V{});
    EXPECT_EQ(EntryAddresses("no colon;x;"), (V{"no colon", "x"}));
    EXPECT_EQ(EntryAddresses("PPP adapter :1.2.3.4;tail"), V{"1.2.3.4"});
}
