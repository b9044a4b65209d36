/*
 * Tests the monitor's core pieces without a window: wall-clock times built from a date and time of
 * day, port rows and the texts they show, the log kept for each connection attempt, the row list,
 * and the adapter entries offered for a local address. Attempts are recorded with RecordAttempt on
 * a row taken from a PortWatchList, and RowTexts turns a row into its column texts. Tests that
 * depend on the locale set it with LocaleScope, so the same assertions hold on any machine.
 */
#include "monitor/core/Adapters.h"
#include "monitor/core/PortWatchList.h"

#include "tests/monitor/core/MonitorTestSupport.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <gtest/gtest.h>

using namespace zelto::monitor;
using monitortest::Ip;
using monitortest::Line;
using monitortest::LocaleScope;

namespace {

// Builds a WallClockTime from year, month, day, hour, minute and second through WallClockAt, so
// the cases below can be written as plain numbers.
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
    // The read-back time is rebuilt as a QDateTime so it can be compared with the two system
    // readings taken just before and just after the call.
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
    // Subtracting two WallClockTime values gives a std::chrono duration, even across midnight:
    // 23:59:59 on 12 March to 00:00:00 on 13 March is one second, not a day minus one second.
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
    // A row made by Add has no open socket and no last attempt, and its remote port is 0.
    EXPECT_FALSE(watch.Socket.valid());
    EXPECT_FALSE(watch.LastConnect.has_value());
    EXPECT_EQ(watch.RemotePort, 0);
}

TEST(PortWatch, RowReadFromAFileShowsZeroRemotePort)
{
    auto watch = std::make_unique<PortWatch>();
    watch->LocalPort = 21;
    watch->LocalAddress = "10.0.0.5";
    // With RemotePortShown set, the From-port column shows the 0 instead of leaving it blank, as a
    // row from a file does; the last-connect column stays empty.
    watch->RemotePortShown = true;
    PortWatchList list;
    const auto texts = RowTexts(list.Append(std::move(watch)));
    EXPECT_EQ(texts[ColumnLastConnect], "");
    EXPECT_EQ(texts[ColumnFromPort], "0");
}

TEST(PortWatch, LongAddressIsCut)
{
    PortWatchList list;
    // A 300-byte address is kept as its first 255 bytes.
    EXPECT_EQ(list.Add(1, std::string(300, 'a')).LocalAddress, std::string(255, 'a'));
}

TEST(PortWatch, TwoAttemptsKeepTheSecondAndLogBoth)
{
    LocaleScope scope("de_DE");
    PortWatchList list;
    PortWatch &watch = list.Add(80, "Any address");
    RecordAttempt(watch, At(2006, 3, 12, 14, 5, 7), Ip("10.0.0.7"), 3345);
    RecordAttempt(watch, At(2006, 3, 13, 8, 0, 1), Ip("192.168.0.7"), 49152);
    ASSERT_EQ(watch.Log.size(), 2u);
    EXPECT_EQ(watch.Log[0].When(), At(2006, 3, 12, 14, 5, 7));
    EXPECT_EQ(watch.Log[0].From(), Ip("10.0.0.7"));
    EXPECT_EQ(watch.Log[0].Port, 3345);
    EXPECT_EQ(watch.Log[1].When(), At(2006, 3, 13, 8, 0, 1));
    EXPECT_EQ(watch.Log[1].From(), Ip("192.168.0.7"));
    EXPECT_EQ(watch.Log[1].Port, 49152);
    // The row shows the last one in the locale's forms.
    const auto texts = RowTexts(watch);
    // Under de_DE the row shows the second attempt as a two-digit-year date, 13.03.06, followed by
    // the time.
    EXPECT_EQ(texts[ColumnLastConnect], "13.03.06 08:00:01");
    EXPECT_EQ(texts[ColumnFromIP], "192.168.0.7");
    EXPECT_EQ(texts[ColumnFromPort], "49152");
}

// The file's line for an attempt is the same under every locale; an
// attempt is logged to the second, an IPv6 peer in canonical form.
TEST(PortWatch, LogLineIsTheSameInEveryLocale)
{
    for (const char *name : {"en_US", "de_DE", "ko_KR", "C"}) {
        SCOPED_TRACE(name);
        LocaleScope scope(name);
        PortWatchList list;
        PortWatch &watch = list.Add(80, "Any address");
        // The 999 ms are dropped in the log line (14:05:07, not 14:05:08), so the log keeps whole
        // seconds by cutting, not rounding.
        RecordAttempt(watch, At(2006, 3, 12, 14, 5, 7) + std::chrono::milliseconds(999),
                      Ip("10.0.0.7"), 3345);
        // The peer is written with a zero group and leading zeros, and its log line uses the
        // shortest form 2001:db8::7.
        RecordAttempt(watch, At(2026, 12, 1, 0, 0, 0), Ip("2001:0db8:0::7"), 1);
        EXPECT_EQ(Line(watch.Log, 0), "2006-03-12;14:05:07;10.0.0.7;3345;");
        EXPECT_EQ(Line(watch.Log, 1), "2026-12-01;00:00:00;2001:db8::7;1;");
    }
}

TEST(PortWatch, ListKeepsOrderAndRemovesRows)
{
    PortWatchList list;
    list.Add(1, "a");
    PortWatch &second = list.Add(2, "b");
    list.Add(3, "c");
    list.Remove(0);
    ASSERT_EQ(list.size(), 2u);
    // After the first row is removed, the old second row sits at index 0 at the same address, so
    // references to the remaining rows stay valid.
    EXPECT_EQ(&list[0], &second);
    EXPECT_EQ(list[1].LocalPort, 3);
    // No row here has an open socket, so neither an invalid descriptor nor an ordinary one finds a
    // row.
    EXPECT_FALSE(list.FindBySocket(-1).has_value());
    EXPECT_FALSE(list.FindBySocket(3).has_value());
    // An index past the end removes nothing and raises no error.
    list.Remove(7); // out of range: nothing
    EXPECT_EQ(list.size(), 2u);
    list.Clear();
    EXPECT_TRUE(list.empty());
}

TEST(Adapters, EachAdapterWithAnAddressOnceByName)
{
    using Q = QNetworkInterface;
    struct Case
    {
        std::vector<AdapterInfo> adapters;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {{{Q::Ethernet, "eth0", {"192.0.2.10"}}}, {"eth0 — 192.0.2.10"}},
        // Several addresses in one entry; a repeated one once.
        {{{Q::Ethernet, "eth0", {"192.0.2.10", "10.0.0.5", "192.0.2.10"}}},
         {"eth0 — 192.0.2.10, 10.0.0.5"}},
        // IPv6 addresses as well; an adapter with IPv6 alone is offered.
        {{{Q::Ethernet, "eth0", {"192.0.2.10", "2001:db8::5", "fe80::1%eth0"}},
          {Q::Ethernet, "eth1", {"fd00::2"}}},
         {"eth0 — 192.0.2.10, 2001:db8::5, fe80::1%eth0", "eth1 — fd00::2"}},
        // Adapters without an address are not offered, however many.
        {{{Q::Ethernet, "eth1", {}}, {Q::Ethernet, "eth2", {}}, {Q::Loopback, "lo", {"127.0.0.1"}}},
         {"lo — 127.0.0.1"}},
        // A name reported twice is listed once; wireless adapters are listed.
        {{{Q::Wifi, "wlan0", {"10.1.1.1"}}, {Q::Wifi, "wlan0", {"10.1.1.1"}}},
         {"wlan0 — 10.1.1.1"}},
        {{}, {}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> texts;
        for (const AdapterEntry &entry : AdapterEntries(c.adapters))
            texts.push_back(entry.Text);
        EXPECT_EQ(texts, c.texts);
    }
    EXPECT_EQ(AdapterEntries({{Q::Ethernet, "eth0", {"192.0.2.10", "10.0.0.5"}}})[0].Addresses,
              (std::vector<std::string>{"192.0.2.10", "10.0.0.5"}));
}

TEST(Adapters, AddressesAreOfferedInCanonicalFormWithTheirAdapter)
{
    const std::pair<const char *, const char *> cases[] = {
        {"192.0.2.10", "192.0.2.10"},
        {"2001:0DB8:0:0::5", "2001:db8::5"},
        {"::1", "::1"},
        // Link-local: only an address together with its adapter.
        {"FE80::FC:FF:FE00:1", "fe80::fc:ff:fe00:1%eth0"},
        {"fe80::1%7", "fe80::1%eth0"},
        {"", nullptr},
    };
    for (const auto &[address, offered] : cases) {
        SCOPED_TRACE(address);
        // A link-local address always gets the adapter's name as its scope, even when it came with
        // the numeric scope %7. An empty string makes a null QHostAddress, which yields no text.
        const auto text = AdapterAddressText(QHostAddress(QString::fromLatin1(address)), "eth0");
        if (offered == nullptr)
            EXPECT_FALSE(text.has_value());
        else
            EXPECT_EQ(text.value_or("(none)"), offered);
    }
}

TEST(Adapters, MachineAdaptersIncludeLoopback)
{
    const auto adapters = QueryMachineAdapters();
    ASSERT_TRUE(adapters.has_value());
    // Whether this machine has IPv6 on its loopback, asked of the system.
    const int probe = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 six{};
    six.sin6_family = AF_INET6;
    six.sin6_addr = in6addr_loopback;
    const bool hasSix =
        probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr *>(&six), sizeof six) == 0;
    if (probe >= 0)
        ::close(probe);
    std::vector<std::string> expected = {"127.0.0.1"};
    if (hasSix)
        expected.push_back("::1");
    bool loopback = false;
    for (const AdapterEntry &entry : AdapterEntries(*adapters))
        loopback = loopback || entry.Addresses == expected;
    EXPECT_TRUE(loopback);
}
