/*
 * Tests of the proxy's Listener: rebinding a port at once after Stop, bind errors that name the
 * reason and the port, ports above 65535 wrapping, Stop leaving open tunnels running, listening
 * only on the given addresses, and a Stop that comes before the thread listens. Each listener is
 * pushed onto the fixture's servers, and the fixture's errors collects what the listeners report.
 * Probes send a request that the proxy itself rejects, so a listener can be checked without any
 * origin server.
 */
#include "proxy/engine/Request.h"
#include "tests/proxy/engine/EngineFixture.h"
#include "tests/proxy/engine/LoopbackServer.h"
#include "tests/support/PortSupport.h"
#include "tests/support/ProcessTestSupport.h"

#include <cerrno>
#include <cstring>

using namespace zelto::proxy;
using namespace enginetest;

namespace {

class ListenerTest : public EngineFixture
{
};

// A request line with no HTTP version. The tests expect the proxy's fixed bad-request reply to it,
// so any answer shows the listener accepted the connection.
const std::string InvalidRequest = "GET /\r\n\r\n";
const std::string InvalidReply = ProxyReply(BadRequestStatus, {std::string(InvalidHeaderLine)});

// The second listener must get the port at once, while the first listener's thread may still be
// ending. The first must still end, with its ListeningPort back at 0.
TEST_F(ListenerTest, StopThenStartOnTheSamePortAtOnce)
{
    // A port no connection of another test can take between Stop and Start.
    const uint16_t port = StartProxy(0, {}, testsupport::FreePortFor(testsupport::AnyAddress));
    ASSERT_NE(port, 0);
    EXPECT_EQ(Exchange(port, InvalidRequest), InvalidReply);
    // Only one listener exists at this point, so back() is the first one; after the restart,
    // front() still names it.
    servers.back()->Stop();
    // No waiting for the old listener's thread to finish.
    EXPECT_EQ(StartProxy(0, {}, port), port);
    EXPECT_EQ(Exchange(port, InvalidRequest), InvalidReply);
    // The old listener is checked only after the new one has served, so the rebinding happened
    // while the old one could still be running.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !servers.front()->Running(); }));
    EXPECT_EQ(servers.front()->ListeningPort(), 0);
    EXPECT_TRUE(errors->Get().empty());
}

TEST_F(ListenerTest, BindErrorNamesTheReasonAndThePort)
{
    // Another program holds the port.
    const int holder = testsupport::ListenLoopback();
    ASSERT_GE(holder, 0);
    const uint16_t taken = testsupport::LocalPort(holder);

    struct Case
    {
        const char *Name;
        int32_t LocalPort;
        uint16_t NamedPort;
        int Error;
    };
    // The value 65536 + port listens on port, and the message names port.
    const Case cases[] = {{"in use", 65536 + taken, taken, EADDRINUSE},
                          {"privileged", 80, 80, EACCES}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // Port 80 is not privileged on systems whose first unprivileged port is 80 or lower, so
        // that case cannot fail with EACCES there.
        if (c.Error == EACCES && testsupport::FirstUnprivilegedPort() <= c.LocalPort)
            continue; // every user may listen there
        // Cleared for each case so each one expects exactly its own single message.
        errors->Messages.clear();
        std::shared_ptr<Listener> server;
        {
            // The listener's thread starts with this thread's capabilities.
            const testsupport::DropCapabilities unprivileged({CAP_NET_BIND_SERVICE});
            // Started inside the scope so that the listener's thread lacks the capability.
            server = Listener::Start(Context(), c.LocalPort, 0, {});
        }
        servers.push_back(server);
        // The bind fails on the listener's thread, so the test waits for the run to end instead of
        // checking only once.
        EXPECT_TRUE(testsupport::WaitUntil([&] { return !server->Running(); }));
        EXPECT_EQ(errors->Get(),
                  std::vector<std::string>{"Error in bind - Unknown Error\n" +
                                           std::string(std::strerror(c.Error)) + " (port " +
                                           std::to_string(c.NamedPort) + ")"});
        EXPECT_EQ(server->ListeningPort(), 0);
    }
    ::close(holder);
}

TEST_F(ListenerTest, PortAbove65535ListensModulo65536)
{
    const uint16_t free = testsupport::FreePortFor(testsupport::AnyAddress);
    // StartProxy returns the port actually listened on. For example, 65536 + 40000 = 105536
    // listens on 40000.
    EXPECT_EQ(StartProxy(0, {}, 65536 + free), free);
    EXPECT_EQ(Exchange(free, InvalidRequest), InvalidReply);
}

TEST_F(ListenerTest, StopLeavesRunningSessionsAlone)
{
    LoopbackServer echo("", LoopbackServer::Mode::Echo);
    AllowTunnelsTo(echo.Port());
    // Nothing but this proxy listens there, before or after its Stop.
    const uint16_t port = StartProxy(0, {}, testsupport::FreePortFor(testsupport::AnyAddress));
    const std::string target = "127.0.0.1:" + std::to_string(echo.Port());
    const int fd = testsupport::ConnectLoopback(port);
    ASSERT_GE(fd, 0);
    testsupport::SendText(fd, "CONNECT " + target + " HTTP/1.1\r\n\r\n");
    // Only the 200 line is read, so every byte after it comes through the established tunnel.
    ReadExactly(fd, std::string_view("HTTP/1.0 200 Connection established\r\n\r\n").size());

    servers.back()->Stop();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !servers.back()->Running(); }));
    // Nothing else listens on the port, so a failed connect shows that the listener itself has
    // closed.
    EXPECT_LT(testsupport::ConnectLoopback(port), 0);

    testsupport::SendText(fd, "after stop");
    // Ten bytes: the whole "after stop" text, echoed back through the tunnel that was opened
    // before Stop.
    EXPECT_EQ(ReadExactly(fd, 10), "after stop");
    ::close(fd);
    // The one tunnel session is expected to end only after the client closes its side.
    EXPECT_TRUE(WaitRemoved(1));
}

// "Listen on": every address of both families, loopback only, or one
// address; the others refuse the connection.
TEST_F(ListenerTest, ListensOnTheAddressesItIsGivenAndNoOthers)
{
    struct Case
    {
        const char *Name;
        std::vector<const char *> Addresses;
        bool Reaches4, Reaches6;
        // The expected ListeningAt text. Every %d in it becomes the port; the loopback case has
        // two.
        const char *At; // %d: the port
    } cases[] = {
        {"all", {}, true, true, "[::]:%d (IPv4 and IPv6)"},
        {"loopback", {"127.0.0.1", "::1"}, true, true, "127.0.0.1:%d and [::1]:%d"},
        {"IPv4 one", {"127.0.0.1"}, true, false, "127.0.0.1:%d"},
        {"IPv6 one", {"0:0::1"}, false, true, "[::1]:%d"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // An empty list passes no addresses, which the "all" case expects to listen on [::] for
        // both families.
        std::vector<zelto::IpAddress> addresses;
        for (const char *text : c.Addresses)
            addresses.push_back(*zelto::ParseIpAddress(text));
        // A port that no other test listens on, on either family, so that
        // a refused connection is this listener's doing.
        auto server = Listener::Start(Context(), testsupport::FreePortFor(testsupport::AnyAddress),
                                      0, {}, addresses);
        servers.push_back(server);
        // Start returns before the thread has bound, so the port is only known once ListeningPort
        // turns nonzero.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return server->ListeningPort() != 0; }));
        const uint16_t port = server->ListeningPort();
        std::string at = c.At;
        for (std::size_t mark; (mark = at.find("%d")) != std::string::npos;)
            at.replace(mark, 2, std::to_string(port));
        EXPECT_EQ(server->ListeningAt(), at);
        for (const auto &[address, reaches] :
             {std::pair{"127.0.0.1", c.Reaches4}, std::pair{"::1", c.Reaches6}}) {
            SCOPED_TRACE(address);
            const int fd = testsupport::ConnectAddress(address, port);
            if (!reaches) {
                EXPECT_LT(fd, 0);
                EXPECT_EQ(errno, ECONNREFUSED);
                continue;
            }
            ASSERT_GE(fd, 0) << std::strerror(errno);
            testsupport::SendText(fd, InvalidRequest);
            EXPECT_EQ(testsupport::ReadAll(fd), InvalidReply);
            ::close(fd);
        }
        server->Stop();
        EXPECT_TRUE(testsupport::WaitUntil([&] { return !server->Running(); }));
        // After Stop, the address that was reachable before must now refuse.
        EXPECT_EQ(testsupport::ConnectAddress(c.Reaches6 ? "::1" : "127.0.0.1", port), -1);
    }
    EXPECT_TRUE(errors->Get().empty());
}

// An address this machine does not hold is not replaced by any other.
TEST_F(ListenerTest, AnAddressTheMachineLacksListensNowhereAndSaysWhy)
{
    const uint16_t port = testsupport::FreePortFor(testsupport::AnyAddress);
    // The machine does not hold this address, so the bind fails with EADDRNOTAVAIL. The listener
    // then listens nowhere, not even on loopback.
    auto server = Listener::Start(Context(), port, 0, {}, {*zelto::ParseIpAddress("192.0.2.1")});
    servers.push_back(server);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !server->Running(); }));
    EXPECT_EQ(errors->Get(), std::vector<std::string>{"Error in bind - Unknown Error\n" +
                                                      std::string(std::strerror(EADDRNOTAVAIL)) +
                                                      " (port " + std::to_string(port) + ")"});
    EXPECT_LT(testsupport::ConnectLoopback(port), 0);
}

TEST_F(ListenerTest, StopBeforeTheThreadListensEndsTheRun)
{
    auto server = Listener::Start(Context(), 0, 0, {});
    servers.push_back(server);
    // Stop is called right after Start, possibly before the thread binds. The run must still end,
    // and no error may be reported.
    server->Stop();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !server->Running(); }));
    EXPECT_TRUE(errors->Get().empty());
}

} // namespace
