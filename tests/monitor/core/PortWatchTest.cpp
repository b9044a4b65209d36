#include "monitor/core/Adapters.h"
#include "monitor/core/PortWatchList.h"

#include "tests/monitor/core/MonitorTestSupport.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <gtest/gtest.h>

using namespace zelto::monitor;
using monitortest::LocaleScope;

namespace {

WallClockTime At(int y, int mo, int d, int h, int mi, int s)
{
    return WallClockAt(QDate(y, mo, d), QTime(h, mi, s));
}

} // namespace

TEST(WallClock, NowIsTheLocalDateAndTimeOfDay)
{
    const QDateTime before = QDateTime::currentDateTime();
    const WallClockTime now = WallClockNow();
    const QDateTime after = QDateTime::currentDateTime();
    const QDateTime read(DateOf(now), TimeOf(now));
    EXPECT_LE(before, read);
    EXPECT_LE(read, after);
}

TEST(WallClock, DateAndTimeComeBackAsTheyWent)
{
    // Day zero of old files, a leap day, and the last millisecond of a day.
    const std::pair<QDate, QTime> cases[] = {
        {QDate(1899, 12, 30), QTime(0, 0)},
        {QDate(2024, 2, 29), QTime(2, 30, 0)},
        {QDate(2006, 3, 12), QTime(23, 59, 59, 999)},
    };
    for (const auto &[date, time] : cases) {
        const WallClockTime t = WallClockAt(date, time);
        EXPECT_EQ(DateOf(t), date) << date.toString().toStdString();
        EXPECT_EQ(TimeOf(t), time) << time.toString().toStdString();
    }
    EXPECT_EQ(At(2006, 3, 13, 0, 0, 0) - At(2006, 3, 12, 23, 59, 59), std::chrono::seconds(1));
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
    EXPECT_FALSE(watch.LastConnect.has_value());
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
    RecordAttempt(watch, At(2006, 3, 12, 14, 5, 7), "10.0.0.7", 3345);
    RecordAttempt(watch, At(2006, 3, 13, 8, 0, 1), "192.168.0.7", 49152);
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
    EXPECT_EQ(MakeLogLine(At(2006, 3, 12, 14, 5, 7), "10.0.0.7", 3345),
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

TEST(Adapters, LabelsByKind)
{
    using Kind = QNetworkInterface::InterfaceType;
    const std::pair<Kind, const char *> labels[] = {
        {QNetworkInterface::Ethernet, "Ethernet adapter :"},
        {QNetworkInterface::Loopback, "Loopback adapter :"},
        {QNetworkInterface::Ppp, "PPP adapter :"},
        {QNetworkInterface::Slip, "Slip adapter :"},
        {QNetworkInterface::Fddi, "FDDI adapter :"},
        {QNetworkInterface::Virtual, "Other adapter :"},
        {QNetworkInterface::Ieee1394, "Other adapter :"},
        {QNetworkInterface::CanBus, "Other adapter :"},
        {QNetworkInterface::Phonet, "Other adapter :"},
    };
    for (const auto &[kind, label] : labels)
        EXPECT_EQ(AdapterTypeLabel(kind).value_or(""), label) << kind;
    for (Kind kind : {QNetworkInterface::Unknown, QNetworkInterface::Wifi,
                      QNetworkInterface::Ieee80216, QNetworkInterface::Ieee802154,
                      QNetworkInterface::SixLoWPAN, QNetworkInterface::Ieee80211})
        EXPECT_FALSE(AdapterTypeLabel(kind).has_value()) << kind;
}

TEST(Adapters, EntryListsEveryAddressWithSemicolons)
{
    EXPECT_EQ(
        AdapterEntry({QNetworkInterface::Ethernet, {"192.168.1.10", "10.0.0.5"}}).value_or(""),
        "Ethernet adapter :192.168.1.10;10.0.0.5;");
    EXPECT_EQ(AdapterEntry({QNetworkInterface::Loopback, {"0.0.0.0"}}).value_or(""),
              "Loopback adapter :0.0.0.0;");
    EXPECT_FALSE(AdapterEntry({QNetworkInterface::Wifi, {"10.1.1.1"}}).has_value());
}

TEST(Adapters, MachineAdaptersIncludeLoopback)
{
    const auto adapters = QueryMachineAdapters();
    ASSERT_TRUE(adapters.has_value());
    bool loopback = false;
    for (const AdapterInfo &adapter : *adapters) {
        EXPECT_FALSE(adapter.Addresses.empty());
        for (const std::string &address : adapter.Addresses)
            loopback = loopback ||
                       (address == "127.0.0.1" && adapter.Type == QNetworkInterface::Loopback &&
                        AdapterEntry(adapter).value_or("").starts_with("Loopback"));
    }
    EXPECT_TRUE(loopback);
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
