#include "proxy/engine/Request.h"
#include "tests/proxy/engine/EngineFixture.h"
#include "tests/proxy/engine/LoopbackServer.h"
#include "tests/support/ProcessTestSupport.h"

#include <cerrno>
#include <cstring>

using namespace zelto::proxy;
using namespace enginetest;

namespace {

class ListenerTest : public EngineFixture
{
};

const std::string InvalidRequest = "GET /\r\n\r\n";
const std::string InvalidReply = ProxyReply(BadRequestStatus, {std::string(InvalidHeaderLine)});

TEST_F(ListenerTest, StopThenStartOnTheSamePortAtOnce)
{
    const uint16_t port = StartProxy();
    EXPECT_EQ(Exchange(port, InvalidRequest), InvalidReply);
    servers.back()->Stop();
    // No waiting for the old listener's thread to finish.
    EXPECT_EQ(StartProxy(0, {}, port), port);
    EXPECT_EQ(Exchange(port, InvalidRequest), InvalidReply);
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
        if (c.Error == EACCES && testsupport::FirstUnprivilegedPort() <= c.LocalPort)
            continue; // every user may listen there
        errors->Messages.clear();
        std::shared_ptr<Listener> server;
        {
            // The listener's thread starts with this thread's capabilities.
            const testsupport::DropCapabilities unprivileged({CAP_NET_BIND_SERVICE});
            server = Listener::Start(Context(), c.LocalPort, 0, {});
        }
        servers.push_back(server);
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
    const uint16_t free = testsupport::FreePort();
    EXPECT_EQ(StartProxy(0, {}, 65536 + free), free);
    EXPECT_EQ(Exchange(free, InvalidRequest), InvalidReply);
}

TEST_F(ListenerTest, StopLeavesRunningSessionsAlone)
{
    LoopbackServer echo("", LoopbackServer::Mode::Echo);
    AllowTunnelsTo(echo.Port());
    const uint16_t port = StartProxy();
    const std::string target = "127.0.0.1:" + std::to_string(echo.Port());
    const int fd = testsupport::ConnectLoopback(port);
    ASSERT_GE(fd, 0);
    testsupport::SendText(fd, "CONNECT " + target + " HTTP/1.1\r\n\r\n");
    ReadExactly(fd, std::string_view("HTTP/1.0 200 Connection established\r\n\r\n").size());

    servers.back()->Stop();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !servers.back()->Running(); }));
    EXPECT_LT(testsupport::ConnectLoopback(port), 0);

    testsupport::SendText(fd, "after stop");
    EXPECT_EQ(ReadExactly(fd, 10), "after stop");
    ::close(fd);
    EXPECT_TRUE(WaitRemoved(1));
}

TEST_F(ListenerTest, StopBeforeTheThreadListensEndsTheRun)
{
    auto server = Listener::Start(Context(), 0, 0, {});
    servers.push_back(server);
    server->Stop();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !server->Running(); }));
    EXPECT_TRUE(errors->Get().empty());
}

} // namespace
