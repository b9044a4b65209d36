// Connecting to a target with several addresses: the order they are tried in,
// and the race between them on real loopback sockets, where one address's
// connect never completes (a listener whose queue is kept full).

#include "common/core/ConnectRace.h"
#include "common/core/Sockets.h"

#include "tests/support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace zelto;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

IpAddress Ip(const char *text)
{
    return *ParseIpAddress(text);
}

std::string Texts(const std::vector<IpAddress> &addresses)
{
    std::string out;
    for (const IpAddress &address : addresses)
        out += (out.empty() ? "" : " ") + IpAddressText(address);
    return out;
}

// A port listening on 127.0.0.1 whose number is stalled on ::1, since one
// port is tried at every address of a target.
struct StalledV6ListeningV4
{
    StalledV6ListeningV4() : listening(testsupport::ListenLoopback())
    {
        stalled = std::make_unique<testsupport::StalledPort>(true, Port());
    }
    ~StalledV6ListeningV4() { ::close(listening); }
    uint16_t Port() const { return testsupport::LocalPort(listening); }
    bool Ready() const { return listening >= 0 && stalled->Stalled(); }

    int listening;
    std::unique_ptr<testsupport::StalledPort> stalled;
};

milliseconds Since(Clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

} // namespace

TEST(ConnectRace, FamiliesTakeTurnsStartingWithTheFirstAddresssFamily)
{
    struct Case
    {
        std::vector<const char *> given;
        std::string tried;
    };
    const Case cases[] = {
        {{"2001:db8::1", "2001:db8::2", "192.0.2.1", "192.0.2.2"},
         "2001:db8::1 192.0.2.1 2001:db8::2 192.0.2.2"},
        {{"192.0.2.1", "2001:db8::1", "2001:db8::2"}, "192.0.2.1 2001:db8::1 2001:db8::2"},
        {{"2001:db8::1", "2001:db8::2", "2001:db8::3", "192.0.2.1"},
         "2001:db8::1 192.0.2.1 2001:db8::2 2001:db8::3"},
        {{"192.0.2.2", "192.0.2.1"}, "192.0.2.2 192.0.2.1"},
        {{}, ""},
    };
    for (const Case &c : cases) {
        std::vector<IpAddress> given;
        for (const char *text : c.given)
            given.push_back(Ip(text));
        EXPECT_EQ(Texts(InterleaveFamilies(given)), c.tried) << Texts(given);
    }
}

TEST(ConnectRace, AnAddressThatNeverAnswersGetsOnlyItsHeadStart)
{
    const StalledV6ListeningV4 target;
    ASSERT_TRUE(target.Ready()) << "no connect to ::1 could be kept waiting";
    const std::vector<IpAddress> addresses = {Ip("::1"), Ip("127.0.0.1")};
    const Clock::time_point start = Clock::now();
    const RaceResult result = ConnectFirst(addresses, target.Port());
    const milliseconds took = Since(start);
    ASSERT_TRUE(result.Socket.valid()) << SystemErrorText(result.Error);
    EXPECT_EQ(IpAddressText(result.Address), "127.0.0.1");
    // The first address had its head start, and nothing like its time-out
    // (half of it leaves room for a busy machine).
    EXPECT_GE(took, ConnectHeadStart - milliseconds(10));
    EXPECT_LT(took, ConnectAttemptTimeout / 2);
    // Handed over as the proxy's relay uses sockets: blocking.
    EXPECT_EQ(::fcntl(result.Socket.get(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(ConnectRace, AFailedAttemptHandsItsTurnOnAtOnce)
{
    const StalledV6ListeningV4 target;
    ASSERT_TRUE(target.Ready());
    // ::1 hangs; after its head start 127.0.0.2 is refused (nothing listens
    // there), and 127.0.0.1 starts at once rather than after another head
    // start while ::1 is still trying.
    // Long enough that a second head start stands out on a busy machine.
    const milliseconds headStart(3000);
    const std::vector<IpAddress> addresses = {Ip("::1"), Ip("127.0.0.2"), Ip("127.0.0.1")};
    const Clock::time_point start = Clock::now();
    const RaceResult result = ConnectFirst(addresses, target.Port(), {headStart, seconds(10)});
    const milliseconds took = Since(start);
    ASSERT_TRUE(result.Socket.valid());
    EXPECT_EQ(IpAddressText(result.Address), "127.0.0.1");
    EXPECT_GE(took, headStart - milliseconds(10));
    EXPECT_LT(took, 2 * headStart - milliseconds(1000));
}

TEST(ConnectRace, NoAddressAnsweringEndsWithTheLastError)
{
    const testsupport::StalledPort stalled(true);
    ASSERT_TRUE(stalled.Stalled());
    const std::vector<IpAddress> silent = {Ip("::1")};
    const Clock::time_point start = Clock::now();
    RaceResult result = ConnectFirst(silent, stalled.Port(), {milliseconds(50), milliseconds(300)});
    EXPECT_FALSE(result.Socket.valid());
    EXPECT_EQ(result.Error, ETIMEDOUT);
    const milliseconds took = Since(start);
    EXPECT_GE(took, milliseconds(290));
    EXPECT_LT(took, milliseconds(5000)); // its own time-out, not the system's minutes

    const testsupport::ClosedPort closed;
    const std::vector<IpAddress> refusing = {Ip("127.0.0.1")};
    result = ConnectFirst(refusing, closed.Port());
    EXPECT_FALSE(result.Socket.valid());
    EXPECT_EQ(result.Error, ECONNREFUSED);

    result = ConnectFirst({}, closed.Port());
    EXPECT_FALSE(result.Socket.valid());
    EXPECT_EQ(result.Error, 0);
}

TEST(ConnectRace, HostTextsGiveTheirAddresses)
{
    struct Case
    {
        const char *host;
        std::string addresses;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"010.1.2.3", "10.1.2.3"}, // dotted text reads as it always has
        {"::1", "::1"},
        {"[::1]", "::1"},
        {"[2001:0DB8:0::1]", "2001:db8::1"},
        {"[::ffff:192.0.2.7]", "192.0.2.7"},
        {"[127.0.0.1]", ""},
        {"[zz::1]", ""},
        {"[::1", ""},
        {"[localhost]", ""},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Texts(ResolveAddresses(c.host)), c.addresses) << c.host;
    const std::vector<IpAddress> local = ResolveAddresses("localhost");
    EXPECT_NE(std::find(local.begin(), local.end(), Ip("127.0.0.1")), local.end());
}

// A name with addresses of both families gives both, in the resolver's order:
// the lookup runs in a child process with a hosts file of its own (a mount
// namespace of its own), so no name server is asked and the system's hosts
// file stays as it is.
TEST(ConnectRace, NamesResolveToBothFamilies)
{
    QTemporaryDir dir;
    const std::string hosts = dir.filePath("hosts").toStdString();
    {
        std::FILE *file = std::fopen(hosts.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("::1 dual.test\n127.0.0.1 dual.test\n127.0.0.1 four.test\n", file);
        std::fclose(file);
    }
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(out[0]);
        std::string shown = "<no namespace>";
        if (::unshare(CLONE_NEWNS) == 0 &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0)
            shown =
                Texts(ResolveAddresses("dual.test")) + "|" + Texts(ResolveAddresses("four.test"));
        (void)::write(out[1], shown.data(), shown.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string shown;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        shown.append(buffer, std::size_t(n));
    ::close(out[0]);
    ::waitpid(child, nullptr, 0);
    if (shown == "<no namespace>")
        GTEST_SKIP() << "no mount namespace of its own here (needs root)";
    EXPECT_EQ(shown, "::1 127.0.0.1|127.0.0.1");
}
