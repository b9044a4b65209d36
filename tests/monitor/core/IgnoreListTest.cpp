#include "monitor/core/IgnoreList.h"

#include "tests/monitor/core/MonitorTestSupport.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace zelto::monitor;
using namespace monitortest;
using testsupport::ConnectLoopback;
using testsupport::WaitUntil;

namespace {

// How a client's connection stands, seen without blocking the engine that
// runs on this thread: its peer closed it (true), or it is still open.
bool PeerClosed(int fd)
{
    char byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

bool StillOpen(int fd)
{
    char byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

} // namespace

TEST(IgnoreList, EntriesAcceptedAsTheyAreShownAndRefusedWithAReason)
{
    struct Case
    {
        const char *Text;
        const char *Shown;   // nullptr: refused
        const char *Because; // a part of the refusal
    } cases[] = {
        {"192.168.1.20", "192.168.1.20", nullptr},
        {"  10.0.0.0/8 ", "10.0.0.0/8", nullptr},
        {"192.168.1.0/24", "192.168.1.0/24", nullptr},
        {"192.168.1.7/32", "192.168.1.7", nullptr},
        {"0.0.0.0/0", "0.0.0.0/0", nullptr},
        {"172.16.0.0/12", "172.16.0.0/12", nullptr},
        {"2001:DB8:0:0::20", "2001:db8::20", nullptr},
        {" 2001:db8::/32 ", "2001:db8::/32", nullptr},
        {"fe80::/10", "fe80::/10", nullptr},
        {"::1/128", "::1", nullptr},
        {"::/0", "::/0", nullptr},
        // A v4-mapped address is the IPv4 address it holds.
        {"::ffff:192.0.2.7", "192.0.2.7", nullptr},
        {"", nullptr, "Type an IPv4 address such as 192.168.1.20, an IPv6 address"},
        {"scanner.lan", nullptr, "'scanner.lan' is not an IPv4 address"},
        {"256.1.1.1", nullptr, "is not an IPv4 address"},
        {"1.2.3", nullptr, "is not an IPv4 address"},
        {"1.2.3.4.5", nullptr, "is not an IPv4 address"},
        {"010.0.0.1", nullptr, "is not an IPv4 address"},
        {"1.2.3.-4", nullptr, "is not an IPv4 address"},
        {"10.0.0.0/33", nullptr, "from 0 to 32"},
        {"10.0.0.0/", nullptr, "from 0 to 32"},
        {"10.0.0.0/08", nullptr, "from 0 to 32"},
        {"10.1.2.3/8", nullptr,
         "'10.1.2.3/8' is not the start of a range: 10.1.2.3 lies in "
         "10.0.0.0/8."},
        {"2001:db8::/129", nullptr, "from 0 to 128"},
        {"2001:db8::1/32", nullptr,
         "'2001:db8::1/32' is not the start of a range: 2001:db8::1 lies in 2001:db8::/32."},
        {"fe80::1%eth0", nullptr, "is not an IPv4 address"},
        {"[::1]", nullptr, "is not an IPv4 address"},
        {"1:2:3:4:5:6:7:8:9", nullptr, "is not an IPv4 address"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Text);
        const IgnoreEntryParse parsed = ParseIgnoreEntry(c.Text);
        if (c.Shown) {
            ASSERT_TRUE(parsed.Range);
            EXPECT_EQ(IgnoreEntryText(*parsed.Range), c.Shown);
            EXPECT_TRUE(parsed.Refusal.empty());
        } else {
            EXPECT_FALSE(parsed.Range);
            EXPECT_NE(parsed.Refusal.find(c.Because), std::string::npos) << parsed.Refusal;
        }
    }
}

TEST(IgnoreList, AddressesInAndOutOfTheEntries)
{
    IgnoreList list;
    for (const char *entry : {"192.168.1.20", "10.0.0.0/8", "172.16.0.0/12", "192.168.2.128/25",
                              "2001:db8:1::/48", "fd00::7"})
        ASSERT_TRUE(list.Add(*ParseIgnoreEntry(entry).Range));
    // An entry already there is not added twice, however it was typed.
    EXPECT_FALSE(list.Add(*ParseIgnoreEntry(" 10.0.0.0/8").Range));
    EXPECT_FALSE(list.Add(*ParseIgnoreEntry("FD00:0::7").Range));
    EXPECT_EQ(list.Texts(),
              (std::vector<std::string>{"192.168.1.20", "10.0.0.0/8", "172.16.0.0/12",
                                        "192.168.2.128/25", "2001:db8:1::/48", "fd00::7"}));

    struct Case
    {
        const char *Address;
        bool Ignored;
    } cases[] = {
        {"192.168.1.20", true},
        {"192.168.1.21", false},
        {"192.168.1.2", false},
        {"10.0.0.0", true},
        {"10.255.255.255", true},
        {"11.0.0.0", false},
        {"9.255.255.255", false},
        {"172.16.0.1", true},
        {"172.31.255.255", true},
        {"172.32.0.0", false},
        {"172.15.255.255", false},
        {"192.168.2.128", true},
        {"192.168.2.255", true},
        {"192.168.2.127", false},
        {"127.0.0.1", false},
        {"2001:db8:1::", true},
        {"2001:db8:1:ffff:ffff:ffff:ffff:ffff", true},
        {"2001:0db8:0001:0:0:0:0:9", true},
        {"2001:db8:2::", false},
        {"2001:db8::ffff", false},
        {"fd00::7", true},
        {"fd00:0:0:0:0:0:0:7", true},
        {"fd00::8", false},
        // Families never mix: the IPv6 form of an IPv4 address is that
        // address, and the IPv4 address whose bytes begin an IPv6 range is
        // not in it.
        {"::ffff:10.1.2.3", true},
        {"::ffff:127.0.0.1", false},
        {"::a01:203", false},
        {"32.1.13.184", false},
        {"not an address", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(list.Matches(c.Address), c.Ignored) << c.Address;

    // Everything, and nothing.
    IgnoreList all;
    all.Add(*ParseIgnoreEntry("0.0.0.0/0").Range);
    EXPECT_TRUE(all.Matches("203.0.113.9"));
    EXPECT_FALSE(all.Matches("2001:db8::9"));
    IgnoreList all6;
    all6.Add(*ParseIgnoreEntry("::/0").Range);
    EXPECT_TRUE(all6.Matches("2001:db8::9"));
    EXPECT_FALSE(all6.Matches("203.0.113.9"));
    EXPECT_FALSE(IgnoreList().Matches("203.0.113.9"));
}

// An ignored source's attempt is accepted and closed at once, and leaves no
// log line, no row change and no system log line; other sources are
// recorded as ever, also while monitoring runs and the list changes.
TEST(IgnoreList, AttemptsFromIgnoredSourcesLeaveNoTrace)
{
    Harness h;
    ASSERT_TRUE(h.systemLog.Bound());
    h.monitor.Ignored().Add(*ParseIgnoreEntry("127.0.0.2").Range);
    h.monitor.Ignored().Add(*ParseIgnoreEntry("127.0.1.0/24").Range);
    const uint16_t port = h.WatchOne("Any address");
    ASSERT_NE(port, 0);

    for (const char *source : {"127.0.0.2", "127.0.1.200"}) {
        const int ignored = ConnectLoopback(port, source);
        ASSERT_GE(ignored, 0) << source;
        EXPECT_TRUE(WaitUntil([&] { return PeerClosed(ignored); })) << source;
        ::close(ignored);
    }
    const int kept = ConnectLoopback(port, "127.0.0.3");
    ASSERT_GE(kept, 0);
    ASSERT_TRUE(h.WaitRecorded(1));
    EXPECT_EQ(h.recorded.load(), 1);
    ASSERT_EQ(h.ports[0].Log.size(), 1u);
    EXPECT_EQ(h.ports[0].RemoteAddress, "127.0.0.3");
    EXPECT_TRUE(StillOpen(kept));
    const std::vector<std::string> lines = h.systemLog.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("from 127.0.0.3 port"), std::string::npos) << lines[0];

    // Taken off the list, the source is recorded again at once.
    h.monitor.Ignored().Clear();
    const int again = ConnectLoopback(port, "127.0.0.2");
    ASSERT_GE(again, 0);
    ASSERT_TRUE(h.WaitRecorded(2));
    EXPECT_EQ(h.ports[0].RemoteAddress, "127.0.0.2");
    ::close(kept);
    ::close(again);
}

// An IPv6 entry ignores IPv6 attempts, and leaves the IPv4 ones of the same
// host (the dual-stack "Any address" socket) to be recorded.
TEST(IgnoreList, IPv6EntriesIgnoreIPv6Attempts)
{
    Harness h;
    h.monitor.Ignored().Add(*ParseIgnoreEntry("0::1/128").Range);
    const uint16_t port = h.WatchOne("Any address");
    ASSERT_NE(port, 0);
    const int ignored = testsupport::ConnectAddress("::1", port);
    ASSERT_GE(ignored, 0);
    EXPECT_TRUE(WaitUntil([&] { return PeerClosed(ignored); }));
    const int kept = ConnectLoopback(port);
    ASSERT_GE(kept, 0);
    ASSERT_TRUE(h.WaitRecorded(1));
    EXPECT_EQ(h.recorded.load(), 1);
    ASSERT_EQ(h.ports[0].Log.size(), 1u);
    EXPECT_EQ(h.ports[0].RemoteAddress, "127.0.0.1");
    ::close(ignored);
    ::close(kept);
}
