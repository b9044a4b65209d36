/*
 * Checks the socket helpers: dotted-quad parsing that reads "010" as decimal 10 and refuses any
 * stray character, lookup of localhost, and a UniqueFd that gives up its descriptor when moved and
 * when reset.
 */
#include "common/core/SocketUnit.h"

#include <gtest/gtest.h>

using namespace zelto;

TEST(SocketUnit, DottedTextIsConvertedDirectly)
{
    EXPECT_EQ(IPv4ToText(*ParseDottedIPv4("127.0.0.1")), "127.0.0.1");
    EXPECT_EQ(IPv4ToText(*ParseDottedIPv4("010.1.2.3")), "10.1.2.3");
    for (const char *bad :
         {"256.0.0.1", "1.2.3", "1.2.3.4.", " 1.2.3.4", "1.2.3.4 ", "a.b.c.d", ""})
        EXPECT_FALSE(ParseDottedIPv4(bad).has_value()) << bad;
}

TEST(SocketUnit, ResolvesLocalhostAndRejectsNonsense)
{
    auto addr = ResolveIPv4("localhost");
    ASSERT_TRUE(addr.has_value());
    EXPECT_EQ(IPv4ToText(*addr), "127.0.0.1");
    EXPECT_FALSE(ResolveIPv4("").has_value());
}

TEST(SocketUnit, UniqueFdClosesOnce)
{
    UniqueFd fd = CreateTcpSocket();
    ASSERT_TRUE(fd.valid());
    UniqueFd moved = std::move(fd);
    EXPECT_FALSE(fd.valid());
    EXPECT_TRUE(moved.valid());
    moved.reset();
    EXPECT_FALSE(moved.valid());
}
