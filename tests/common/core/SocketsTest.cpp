#include "common/core/Sockets.h"

#include "tests/support/ProcessTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <vector>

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

namespace {

// Whether the number is an open descriptor of this process; a closed one
// gives EBADF.
bool IsOpen(int fd)
{
    errno = 0;
    const bool open = ::fcntl(fd, F_GETFD) != -1;
    EXPECT_TRUE(open || errno == EBADF) << std::strerror(errno);
    return open;
}

} // namespace

TEST(SocketUnit, UniqueFdClosesOnce)
{
    UniqueFd fd = CreateTcpSocket();
    ASSERT_TRUE(fd.valid());
    const int number = fd.get();
    UniqueFd moved = std::move(fd);
    EXPECT_FALSE(fd.valid());
    EXPECT_EQ(moved.get(), number);
    EXPECT_TRUE(IsOpen(number)); // a move closes nothing
    moved.reset();
    EXPECT_FALSE(moved.valid());
    EXPECT_FALSE(IsOpen(number));

    // Going out of scope, and taking another descriptor, close the one held.
    int scoped = -1;
    {
        UniqueFd held(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        scoped = held.get();
        ASSERT_TRUE(IsOpen(scoped));
    }
    EXPECT_FALSE(IsOpen(scoped));
    UniqueFd replaced(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int first = replaced.get();
    replaced = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_NE(replaced.get(), first);
    EXPECT_FALSE(IsOpen(first));
    EXPECT_TRUE(IsOpen(replaced.get()));
}

TEST(SocketUnit, SocketsStayOutOfTheDescriptorReserve)
{
    int highest = 0;
    testsupport::CountOpenDescriptors(&highest);
    const testsupport::DescriptorLimit lowered{rlim_t(highest + 1 + 4 * DescriptorReserve)};
    ASSERT_TRUE(lowered.Ok());
    const int start = DescriptorReserveStart();
    // Everything below the reserve taken.
    std::vector<UniqueFd> fillers;
    while (testsupport::LowestFreeDescriptor() < start)
        fillers.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));

    errno = 0;
    EXPECT_FALSE(CreateTcpSocket().valid());
    EXPECT_EQ(errno, EMFILE);
    // The reserve itself is free for everything else.
    EXPECT_EQ(testsupport::LowestFreeDescriptor(), start);

    // A number freed below lets a descriptor in the reserve move down.
    UniqueFd high(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_GE(high.get(), start);
    EXPECT_FALSE(KeepOutOfReserve(high));
    const int freed = fillers.front().get();
    fillers.front().reset();
    EXPECT_TRUE(KeepOutOfReserve(high));
    EXPECT_EQ(high.get(), freed);
    EXPECT_FALSE(CreateTcpSocket().valid());
    fillers.back().reset();
    EXPECT_TRUE(CreateTcpSocket().valid());
}
