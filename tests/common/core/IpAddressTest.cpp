// Addresses of both families as text: which texts are addresses, the one
// form each is shown in, and ranges with the reason a text is refused.
#include "common/core/IpAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

using namespace zelto;

// ASSERT_EQ stops the test at the first row whose acceptance is wrong, because a missing address
// has nothing to print.
TEST(IpAddress, ParsedInAnySpellingAndShownInOneForm)
{
    struct Case
    {
        const char *text;
        const char *shown; // nullptr: not an address
    } cases[] = {
        {"192.0.2.7", "192.0.2.7"},
        {"0.0.0.0", "0.0.0.0"},
        {"255.255.255.255", "255.255.255.255"},
        {"192.000.2.7", nullptr}, // leading zeros: octal to some tools
        {"192.0.2", nullptr},
        {"192.0.2.256", nullptr},
        {"192.0.2.7 ", nullptr},
        {"2001:0DB8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},    // the first of equal runs
        {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"}, // one zero group stays
        {"2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},          // the longest run
        {"::", "::"},
        {"::1", "::1"},
        {"::ffff:192.0.2.7", "192.0.2.7"}, // v4-mapped: the IPv4 address
        {"::ffff:c000:207", "192.0.2.7"},
        {"[::1]", nullptr},
        {"fe80::1%eth0", nullptr},
        {"2001:db8::1::2", nullptr},
        {"localhost", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        const std::optional<IpAddress> address = ParseIpAddress(c.text);
        ASSERT_EQ(address.has_value(), c.shown != nullptr) << c.text;
        if (address) {
            EXPECT_EQ(IpAddressText(*address), c.shown) << c.text;
        }
    }
    EXPECT_EQ(ParseIpAddress("2001:db8::1"), ParseIpAddress("2001:0db8:0:0::1"));
    EXPECT_NE(ParseIpAddress("::1"), ParseIpAddress("0.0.0.1"));
}

TEST(IpAddress, SocketAddressesOfBothFamilies)
{
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &v4.sin_addr);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, "::ffff:127.0.0.2", &v6.sin6_addr);
    // real6 starts as a copy of v6, so the two IPv6 cases differ only in their address bytes.
    sockaddr_in6 real6 = v6;
    ::inet_pton(AF_INET6, "::1", &real6.sin6_addr);
    EXPECT_EQ(IpAddressText(*IpAddressOf(reinterpret_cast<sockaddr *>(&v4))), "127.0.0.1");
    EXPECT_EQ(IpAddressText(*IpAddressOf(reinterpret_cast<sockaddr *>(&v6))), "127.0.0.2");
    EXPECT_EQ(IpAddressText(*IpAddressOf(reinterpret_cast<sockaddr *>(&real6))), "::1");
    sockaddr other{};
    other.sa_family = AF_UNIX;
    EXPECT_FALSE(IpAddressOf(&other));
}

// Each row is either accepted and shown in a canonical form, or refused with a reason that
// contains the row's fragment. A full-length prefix (/32 or /128) is dropped from the shown text,
// so it reads as a bare address.
TEST(AddressRange, ParsedShownAndRefusedWithTheReason)
{
    struct Case
    {
        const char *text;
        const char *shown;   // nullptr: refused
        const char *refusal; // part of the reason
    } cases[] = {
        {"192.168.1.0/24", "192.168.1.0/24", ""},
        {"192.168.1.0/24 ", nullptr, "must be a number"},
        {"192.168.1.20", "192.168.1.20", ""},
        {"192.168.1.20/32", "192.168.1.20", ""},
        {"0.0.0.0/0", "0.0.0.0/0", ""},
        {"2001:DB8::/32", "2001:db8::/32", ""},
        {"2001:db8::1/128", "2001:db8::1", ""},
        {"::/0", "::/0", ""},
        {"192.168.1.7/24", nullptr,
         "'192.168.1.7/24' is not the start of a range: 192.168.1.7 "
         "lies in 192.168.1.0/24."},
        {"2001:db8::1/32", nullptr, "lies in 2001:db8::/32."},
        {"10.0.0.0/33", nullptr, "must be a number from 0 to 32."},
        {"2001:db8::/129", nullptr, "must be a number from 0 to 128."},
        {"10.0.0.0/", nullptr, "must be a number"},
        {"10.0.0.0/08", nullptr, "must be a number"},
        {"", nullptr, "is not an IPv4 address such as 192.168.1.20, an IPv6 address"},
        {"host.example", nullptr, "'host.example' is not an IPv4 address"},
    };
    for (const Case &c : cases) {
        const AddressRangeParse parse = ParseAddressRange(c.text);
        ASSERT_EQ(parse.Range.has_value(), c.shown != nullptr) << c.text;
        if (parse.Range) {
            EXPECT_EQ(AddressRangeText(*parse.Range), c.shown);
            EXPECT_TRUE(parse.Refusal.empty());
        } else {
            // Only refused rows are checked here, and their fragments are never empty, so an empty
            // fragment cannot match any reason by accident.
            EXPECT_NE(parse.Refusal.find(c.refusal), std::string::npos) << parse.Refusal;
        }
    }
    // A /48 keeps the first three groups, 2001:db8:1. So 2001:db8:1:ffff::9 lies in the range,
    // while 2001:db8:2::9 differs in the third group and lies outside it.
    const AddressRange range = *ParseAddressRange("2001:db8:1::/48").Range;
    EXPECT_TRUE(range.Contains(*ParseIpAddress("2001:db8:1:ffff::9")));
    EXPECT_FALSE(range.Contains(*ParseIpAddress("2001:db8:2::9")));
}
