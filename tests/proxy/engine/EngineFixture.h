#pragma once
// A running proxy on loopback whose activity is kept, and clients for it.

#include "proxy/engine/Listener.h"
#include "proxy/engine/Request.h"
#include "proxy/engine/Session.h"
#include "tests/proxy/engine/ActivityLog.h"
#include "tests/support/PortSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace enginetest {

struct ErrorLog
{
    std::mutex Mutex;
    std::vector<std::string> Messages;
    std::vector<std::string> Get()
    {
        std::lock_guard lock(Mutex);
        return Messages;
    }
};

class EngineFixture : public ::testing::Test
{
protected:
    zelto::proxy::EngineContext Context()
    {
        zelto::proxy::EngineContext context;
        context.Lists = lists;
        context.Log = accessLog;
        context.HeadTimeout = headTimeout;
        context.ThreadIdleWait = threadIdleWait;
        context.ShowError = [log = errors](const std::string &message) {
            std::lock_guard lock(log->Mutex);
            log->Messages.push_back(message);
        };
        return context;
    }

    // Starts a listener (port 0: any free port) and waits until it listens.
    // Two engines in one process are two proxies only with Via names of their
    // own; by default an engine uses the process's name.
    uint16_t StartProxy(int32_t outerPort = 0, std::string outerAddr = {}, int32_t localPort = 0,
                        std::string viaToken = {})
    {
        const uint16_t port =
            TryStartProxy(outerPort, std::move(outerAddr), localPort, std::move(viaToken));
        EXPECT_NE(port, 0) << (errors->Get().empty() ? "" : errors->Get().back());
        return port;
    }

    // The same, for a port that may have been taken: 0 when the listener
    // could not set up (its message is in `errors`).
    uint16_t TryStartProxy(int32_t outerPort = 0, std::string outerAddr = {}, int32_t localPort = 0,
                           std::string viaToken = {})
    {
        zelto::proxy::EngineContext context = Context();
        context.ViaToken = std::move(viaToken);
        auto server = zelto::proxy::Listener::Start(std::move(context), localPort, outerPort,
                                                    std::move(outerAddr));
        servers.push_back(server);
        testsupport::WaitUntil([&] { return server->ListeningPort() != 0 || !server->Running(); });
        return server->ListeningPort();
    }

    void TearDown() override
    {
        for (const auto &server : servers)
            server->Stop();
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            for (const auto &server : servers)
                if (server->Running())
                    return false;
            return zelto::proxy::Session::LiveSessions() == 0;
        }));
    }

    zelto::proxy::UserPtr AddUser(int64_t max, int64_t cur, bool enabled, int32_t type,
                                  std::string ip = "127.0.0.1")
    {
        auto user = std::make_shared<zelto::proxy::ProxyUser>();
        user->Name = "user";
        user->IP = std::move(ip);
        user->MaxTraffic = max;
        user->CurrentTraffic = cur;
        user->Enabled = enabled;
        user->TrafficType = type;
        lists->AddUser(user);
        return user;
    }

    void AddPolicy(std::string fragment, int32_t action)
    {
        auto entry = std::make_shared<zelto::proxy::PolicyEntry>();
        entry->URL = std::move(fragment);
        entry->ActionIndex = action;
        lists->AddPolicy(entry);
    }

    // CONNECT opens tunnels to 443 only unless told: test servers listen on
    // ports of their own.
    void AllowTunnelsTo(uint16_t port)
    {
        zelto::proxy::PolicyRules rules = lists->Rules();
        rules.TunnelPorts.push_back(port);
        lists->SetPolicyRules(std::move(rules));
    }

    int64_t Traffic(const zelto::proxy::UserPtr &user) { return lists->Traffic(user); }

    std::vector<std::string> History(const zelto::proxy::UserPtr &user)
    {
        return lists->History(user);
    }

    // Deletes every user, as the administrator would one by one.
    void RemoveAllUsers()
    {
        for (const zelto::proxy::UserPtr &user : lists->Users())
            lists->RemoveUser(user);
    }

    bool WaitRemoved(std::size_t count)
    {
        return testsupport::WaitUntil([&] { return activity->Ended().size() >= count; });
    }

    std::shared_ptr<zelto::proxy::ProxyLists> lists = std::make_shared<zelto::proxy::ProxyLists>();
    std::shared_ptr<ActivityLog> activity = std::make_shared<ActivityLog>(lists);
    std::shared_ptr<ErrorLog> errors = std::make_shared<ErrorLog>();
    // None unless a test keeps the access log.
    std::shared_ptr<zelto::proxy::AccessLog> accessLog;
    std::chrono::milliseconds headTimeout = std::chrono::seconds(60);
    std::chrono::milliseconds threadIdleWait = std::chrono::seconds(10);
    std::vector<std::shared_ptr<zelto::proxy::Listener>> servers;
};

// Sends the request on a new connection and reads until the proxy closes it.
inline std::string Exchange(uint16_t port, const std::string &request)
{
    const int fd = testsupport::ConnectLoopback(port);
    if (fd < 0)
        return "<no connection>";
    testsupport::SendText(fd, request);
    std::string reply = testsupport::ReadAll(fd);
    ::close(fd);
    return reply;
}

// Reads exactly `size` bytes (or less when the peer closes first).
inline std::string ReadExactly(int fd, std::size_t size)
{
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string out;
    char buf[4096];
    while (out.size() < size) {
        const ssize_t n = ::recv(fd, buf, std::min(sizeof buf, size - out.size()), 0);
        if (n <= 0)
            break;
        out.append(buf, std::size_t(n));
    }
    return out;
}

// Runs a shell command and gives what it wrote to standard output.
inline std::string RunCommand(const std::string &command)
{
    std::string out;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
            out.append(buf, n);
        ::pclose(pipe);
    }
    return out;
}

// Runs curl through the proxy and gives what it wrote to standard output.
inline std::string Curl(uint16_t proxyPort, const std::string &urls)
{
    return RunCommand("env -u no_proxy -u NO_PROXY curl -s --max-time 10 -x http://127.0.0.1:" +
                      std::to_string(proxyPort) + " " + urls);
}

inline std::string Url(uint16_t port, const std::string &path)
{
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

} // namespace enginetest
