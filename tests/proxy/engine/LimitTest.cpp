// Where the relay cuts a user off: right after the chunk that takes the count
// over the limit, with the count then at most LimitOvershoot past it, for
// limits around a chunk's size, for changes made while a transfer runs and
// for several transfers of one user at once.

#include "tests/proxy/engine/EngineFixture.h"
#include "tests/proxy/engine/LoopbackServer.h"

#include <functional>
#include <thread>

using namespace zelto::proxy;
using namespace enginetest;
using testsupport::ConnectLoopback;
using testsupport::SendText;

namespace {

constexpr int64_t Overshoot = ProxyLists::LimitOvershoot;

// How an exchange through a tunnel ended.
struct Echoed
{
    std::size_t Bytes = 0; // that came back
    bool Closed = false;   // the proxy closed (or reset) the connection
    bool TimedOut = false; // neither all bytes nor a close within the time
};

// Sends `size` bytes and reads until they are all back, the proxy closes, or
// five seconds pass without anything.
Echoed Exchange(int fd, std::size_t size)
{
    // The proxy may close while this still sends: that shows in the reads.
    ::send(fd, std::string(size, 'e').data(), size, MSG_NOSIGNAL);
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    Echoed out;
    char buf[16384];
    while (out.Bytes < size) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            out.Bytes += std::size_t(n);
            continue;
        }
        if (n == 0 || errno == ECONNRESET)
            out.Closed = true;
        else
            out.TimedOut = true;
        break;
    }
    return out;
}

class Limits : public EngineFixture
{
protected:
    // A tunnel through the proxy to the echo server, with the proxy's own
    // answer already read.
    int OpenTunnel(uint16_t proxy)
    {
        AllowTunnelsTo(echo.Port());
        const int fd = ConnectLoopback(proxy);
        const std::string target = "127.0.0.1:" + std::to_string(echo.Port());
        SendText(fd, "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
        const std::string established = "HTTP/1.0 200 Connection established\r\n\r\n";
        EXPECT_EQ(ReadExactly(fd, established.size()), established);
        return fd;
    }

    LoopbackServer echo{"", LoopbackServer::Mode::Echo};
};

// --- A download cut at limits around a chunk's size ---------------------------

class DownloadCut : public Limits, public ::testing::WithParamInterface<int64_t>
{
};

TEST_P(DownloadCut, EndsRightAfterTheCrossingChunk)
{
    const int64_t limit = GetParam();
    LoopbackServer origin(std::string(3 << 20, 'z'));
    const uint16_t proxy = StartProxy();
    const UserPtr user = AddUser(limit, 0, true, Download);
    const std::string host = "127.0.0.1:" + std::to_string(origin.Port());
    const std::string reply = enginetest::Exchange(
        proxy, "GET http://" + host + "/big HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    ASSERT_TRUE(WaitRemoved(1));
    EXPECT_GT(Traffic(user), limit);
    EXPECT_LE(Traffic(user), limit + Overshoot);
    // Every counted byte reached the browser, and nothing after the cut.
    EXPECT_EQ(int64_t(reply.size()), Traffic(user));
    EXPECT_EQ(activity->Ended().at(0)->Downloaded, Traffic(user));
}

INSTANTIATE_TEST_SUITE_P(AroundAChunk, DownloadCut,
                         ::testing::Values(1, 1024, 1025, 1026, 65535, 65536, 65537, 1'000'000),
                         [](const ::testing::TestParamInfo<int64_t> &info) {
                             return "Limit" + std::to_string(info.param);
                         });

TEST_F(Limits, AnUploadCrossingTheLimitEndsTheTunnel)
{
    const uint16_t proxy = StartProxy();
    const UserPtr user = AddUser(30000, 0, true, Upload);
    const int fd = OpenTunnel(proxy);
    const Echoed echoed = Exchange(fd, 200000);
    ::close(fd);
    EXPECT_TRUE(echoed.Closed);
    ASSERT_TRUE(WaitRemoved(1));
    EXPECT_GT(Traffic(user), 30000);
    EXPECT_LE(Traffic(user), 30000 + Overshoot);
    // What went through is what was counted.
    EXPECT_EQ(activity->Ended().at(0)->Uploaded, Traffic(user));
}

// --- Changes made while a transfer runs apply from the next chunk -------------

struct ChangeCase
{
    const char *name;
    int32_t type;
    int64_t limit;
    std::function<void(ProxyLists &, const UserPtr &)> change;
    bool closes;        // the tunnel ends during the second exchange
    int64_t countAfter; // exact count after it; 0: bounded by the new limit
    int64_t limitAfter; // the limit the count must not pass by more than a chunk
};

class ChangeMidTransfer : public Limits, public ::testing::WithParamInterface<ChangeCase>
{
};

UserFields WithType(ProxyLists &lists, const UserPtr &user, int32_t type)
{
    UserFields fields = lists.Fields(user);
    fields.TrafficType = type;
    return fields;
}

UserFields WithLimit(ProxyLists &lists, const UserPtr &user, int64_t limit)
{
    UserFields fields = lists.Fields(user);
    fields.MaxTraffic = limit;
    return fields;
}

TEST_P(ChangeMidTransfer, AppliesFromTheNextChunk)
{
    const ChangeCase &c = GetParam();
    const uint16_t proxy = StartProxy();
    const UserPtr user = AddUser(c.limit, 0, true, c.type);
    const int fd = OpenTunnel(proxy);
    const Echoed first = Exchange(fd, 10000);
    ASSERT_EQ(first.Bytes, 10000u);
    const int64_t before = Traffic(user);
    c.change(*lists, user);
    const Echoed second = Exchange(fd, 10000);
    ::close(fd);
    EXPECT_FALSE(second.TimedOut);
    EXPECT_EQ(second.Closed, c.closes);
    if (!c.closes) {
        EXPECT_EQ(second.Bytes, 10000u);
    }
    ASSERT_TRUE(WaitRemoved(1));
    if (c.countAfter > 0) {
        EXPECT_EQ(Traffic(user), c.countAfter) << "before the change: " << before;
    } else {
        EXPECT_GT(Traffic(user), c.limitAfter);
        EXPECT_LE(Traffic(user), c.limitAfter + Overshoot);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangeMidTransfer,
    ::testing::Values(
        // Downloads counted first, then only uploads.
        ChangeCase{"TypeChanged", Download, 0,
                   [](ProxyLists &l, const UserPtr &u) { l.SetFields(u, WithType(l, u, Upload)); },
                   false, 20000, 0},
        // Without the reset the second exchange would take 40000 past 30000.
        ChangeCase{"CounterReset", UploadDownload, 30000,
                   [](ProxyLists &l, const UserPtr &u) { l.ResetTraffic(u); }, false, 20000, 0},
        ChangeCase{"LimitLoweredJustAboveTheCount", UploadDownload, 0,
                   [](ProxyLists &l, const UserPtr &u) { l.SetFields(u, WithLimit(l, u, 20500)); },
                   true, 0, 20500},
        // Over the new limit already: nothing more passes.
        ChangeCase{"LimitLoweredBelowTheCount", UploadDownload, 0,
                   [](ProxyLists &l, const UserPtr &u) { l.SetFields(u, WithLimit(l, u, 19000)); },
                   true, 20000, 0}),
    [](const ::testing::TestParamInfo<ChangeCase> &info) { return info.param.name; });

// --- Several transfers of one user share the limit ----------------------------

TEST_F(Limits, TransfersOfOneUserAtOnceStayWithinAChunkOfTheLimit)
{
    const uint16_t proxy = StartProxy();
    const UserPtr user = AddUser(100000, 0, true, Upload);
    constexpr int Tunnels = 4;
    std::vector<int> fds;
    for (int i = 0; i < Tunnels; ++i)
        fds.push_back(OpenTunnel(proxy));
    std::vector<Echoed> results(Tunnels);
    std::vector<std::thread> senders;
    for (int i = 0; i < Tunnels; ++i)
        senders.emplace_back(
            [&, i] { results[std::size_t(i)] = Exchange(fds[std::size_t(i)], 300000); });
    for (std::thread &t : senders)
        t.join();
    for (int fd : fds)
        ::close(fd);
    for (const Echoed &echoed : results)
        EXPECT_TRUE(echoed.Closed);
    ASSERT_TRUE(WaitRemoved(Tunnels));
    EXPECT_GT(Traffic(user), 100000);
    EXPECT_LE(Traffic(user), 100000 + Overshoot);
    EXPECT_EQ(user->Reserved, 0); // every grant handed back
}

} // namespace
