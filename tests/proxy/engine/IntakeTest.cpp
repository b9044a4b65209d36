// Request heads as today's clients and servers send and expect them, on
// 127.0.0.1: the replies curl, wget and Python read from the proxy, origins
// that take only the origin form, heads that come in pieces or run long, and
// requests that try to reach past the web policy.

#include "proxy/engine/Request.h"
#include "tests/proxy/engine/EngineFixture.h"
#include "tests/proxy/engine/LoopbackServer.h"

#include <QTemporaryDir>

#include <netinet/tcp.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

using namespace zelto::proxy;
using namespace enginetest;
using testsupport::ConnectLoopback;
using testsupport::SendText;

namespace {

class Intake : public EngineFixture
{
};

std::string HostPort(uint16_t port)
{
    return "127.0.0.1:" + std::to_string(port);
}

// Every "@" in the text replaced by the host and port.
std::string WithHost(std::string text, const std::string &host)
{
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at))
        text.replace(at, 1, host), at += host.size();
    return text;
}

std::size_t Count(const std::string &text, const std::string &part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// --- What clients show of a refusal ------------------------------------------

struct RefusalCase
{
    const char *name;
    std::vector<UserAccount> users;
    std::vector<std::pair<std::string, int32_t>> policy;
    std::string curlOptions; // before the URL
    bool closedTarget;
    std::string shown; // body, "|", status
    int curlExit = 0;  // 52: the proxy closed without a reply (28 would be curl's own time-out)
};

class Refusals : public EngineFixture, public ::testing::WithParamInterface<RefusalCase>
{
};

UserAccount User(std::string ip, int64_t max, int64_t cur, bool enabled)
{
    UserAccount user;
    user.IP = std::move(ip);
    user.MaxTraffic = max;
    user.CurrentTraffic = cur;
    user.Enabled = enabled;
    return user;
}

TEST_P(Refusals, CurlShowsTheTextAndTheStatus)
{
    const RefusalCase &c = GetParam();
    LoopbackServer origin("never");
    for (const UserAccount &user : c.users)
        AddUser(user.MaxTraffic, user.CurrentTraffic, user.Enabled, UploadDownload, user.IP);
    for (const auto &[fragment, action] : c.policy)
        AddPolicy(fragment, action);
    const uint16_t proxy = StartProxy();
    const testsupport::ClosedPort closed;
    const uint16_t target = c.closedTarget ? closed.Port() : origin.Port();
    EXPECT_EQ(Curl(proxy, "-w '|%{http_code}' " + c.curlOptions + " " + Url(target, "/blocked") +
                              "; echo \"|$?\""),
              c.shown + "|" + std::to_string(c.curlExit) + "\n");
    EXPECT_EQ(origin.Connections(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(
        RefusalCase{
            "NotListed", {User("127.0.0.2", 0, 0, true)}, {}, "", false, "Access deny\r\n|403"},
        RefusalCase{"Disabled",
                    {User("127.0.0.1", 0, 0, false)},
                    {},
                    "",
                    false,
                    "Account disabled. \r\nAccess deny\r\n|403"},
        RefusalCase{"OverTheLimit",
                    {User("127.0.0.1", 100, 101, true)},
                    {},
                    "",
                    false,
                    "You exceed traffic limit. \r\nAccess deny\r\n|403"},
        RefusalCase{
            "Policy404", {}, {{"/blocked", Error404}}, "", false, "404 Host Not Found\r\n|404"},
        RefusalCase{"Unreachable", {}, {}, "", true, "404 Host Not Found\r\n|404"},
        RefusalCase{"Malformed",
                    {},
                    {},
                    "-H 'Bad Name: x'",
                    false,
                    "HTTP/1.0 400 Invalid header received from browser\r\n|400"},
        // Dropped: closed without a word, so curl has no status to show.
        RefusalCase{"Dropped", {}, {{"/blocked", DropRequest}}, "", false, "|000", 52}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

namespace {

// Python's urllib through the proxy at `proxyUrl`: "status|body".
std::string PythonGet(const std::string &proxyUrl, const std::string &page)
{
    return "env -u no_proxy -u NO_PROXY python3 -c \"\n"
           "import sys, urllib.request, urllib.error\n"
           "proxy = urllib.request.ProxyHandler({'http': '" +
           proxyUrl +
           "'})\n"
           "try:\n"
           "    reply = urllib.request.build_opener(proxy).open('" +
           page +
           "', timeout=10)\n"
           "    sys.stdout.write('%d|%s' % (reply.status, reply.read().decode()))\n"
           "except urllib.error.HTTPError as e:\n"
           "    sys.stdout.write('%d|%s' % (e.code, e.read().decode()))\n"
           "\"";
}

} // namespace

TEST_F(Intake, WgetAndPythonShowTheRefusalAndThePage)
{
    LoopbackServer origin("the page");
    const uint16_t proxy = StartProxy();
    const std::string page = Url(origin.Port(), "/page");
    const std::string wget =
        "env -u no_proxy -u NO_PROXY http_proxy=http://127.0.0.1:" + std::to_string(proxy) +
        " wget -q --tries=1 --timeout=10 --content-on-error -O - " + page + "; echo \"|$?\"";
    const std::string python = PythonGet("http://127.0.0.1:" + std::to_string(proxy), page);
    EXPECT_EQ(RunCommand(wget), "the page|0\n");
    EXPECT_EQ(RunCommand(python), "200|the page");

    AddUser(0, 0, true, UploadDownload, "127.0.0.2");
    // wget's status 8: the server answered with an error.
    EXPECT_EQ(RunCommand(wget), "Access deny\r\n|8\n");
    EXPECT_EQ(RunCommand(python), "403|Access deny\r\n");
}

// The listener takes IPv6 clients beside IPv4 ones, and targets are reached
// over IPv6 too: a client on ::1 asking for an origin on [::1] is admitted as
// ::1 (a local address while the list is empty; a user listed as ::1 is its
// user and counts its bytes), refused by a list of IPv4 users, and IPv4
// clients are still their IPv4 address.
TEST_F(Intake, IPv6ClientsAreAdmittedAndCountedByTheirAddress)
{
    LoopbackServer origin("served", LoopbackServer::Mode::Http, LoopbackServer::On::IPv6);
    const uint16_t proxy = StartProxy();
    const std::string page = "http://[::1]:" + std::to_string(origin.Port());
    const std::string viaV6 = "env -u no_proxy -u NO_PROXY curl -s --max-time 10 -x "
                              "'http://[::1]:" +
                              std::to_string(proxy) + "' '" + page + "/six'";
    const std::string python = PythonGet("http://[::1]:" + std::to_string(proxy), page + "/py");
    EXPECT_EQ(RunCommand(viaV6), "served");
    EXPECT_EQ(RunCommand(python), "200|served");
    ASSERT_EQ(origin.Received().size(), 2u);
    // The origin gets the origin form, and its address in brackets.
    EXPECT_EQ(origin.Received()[0].rfind("GET /six HTTP/1.1\r\n", 0), 0u) << origin.Received()[0];
    EXPECT_NE(origin.Received()[0].find("\r\nHost: " + page.substr(7) + "\r\n"), std::string::npos)
        << origin.Received()[0];

    const zelto::proxy::UserPtr six = AddUser(0, 0, true, UploadDownload, "0:0::1");
    EXPECT_EQ(RunCommand(viaV6), "served");
    EXPECT_GT(Traffic(six), 0);
    ASSERT_EQ(History(six).size(), 1u);
    // What the history keeps is the URL with the address in brackets.
    EXPECT_NE(History(six)[0].find(page + "/six"), std::string::npos) << History(six)[0];
    EXPECT_EQ(Curl(proxy, "'" + page + "/four'"), "Access deny\r\n");

    RemoveAllUsers();
    const zelto::proxy::UserPtr four = AddUser(0, 0, true, UploadDownload, "127.0.0.1");
    EXPECT_EQ(RunCommand(viaV6), "Access deny\r\n");
    EXPECT_EQ(Curl(proxy, "'" + page + "/four'"), "served");
    EXPECT_GT(Traffic(four), 0);
}

// A tunnel to an IPv6 target: curl asks the proxy on [::1] for CONNECT
// [::1]:port and speaks HTTP through it.
TEST_F(Intake, TunnelsReachIPv6Targets)
{
    LoopbackServer origin("through", LoopbackServer::Mode::Http, LoopbackServer::On::IPv6);
    AllowTunnelsTo(origin.Port());
    const uint16_t proxy = StartProxy();
    const std::string target = "[::1]:" + std::to_string(origin.Port());
    EXPECT_EQ(RunCommand("env -u no_proxy -u NO_PROXY curl -s --max-time 10 -p -x "
                         "'http://[::1]:" +
                         std::to_string(proxy) + "' 'http://" + target + "/tunnelled'"),
              "through");
    ASSERT_EQ(origin.Received().size(), 1u);
    EXPECT_EQ(origin.Received()[0].rfind("GET /tunnelled HTTP/1.1\r\n", 0), 0u);
    ASSERT_TRUE(WaitRemoved(1));
    EXPECT_EQ(activity->Ended()[0]->RequestURL, target + " HTTP/1.1");
}

// Brackets that hold no IPv6 address, and an IPv6 address without them, are
// answered with the proxy's page for a malformed request.
TEST_F(Intake, MalformedBracketsAreRefusedAsMalformed)
{
    LoopbackServer origin("never", LoopbackServer::Mode::Http, LoopbackServer::On::IPv6);
    const uint16_t proxy = StartProxy();
    const std::string port = std::to_string(origin.Port());
    const std::string refusal = ProxyReply(BadRequestStatus, {std::string(InvalidHeaderLine)});
    for (const std::string &head : {"GET http://[::1:" + port + "/ HTTP/1.1\r\n\r\n",
                                    "GET http://[zz::1]:" + port + "/ HTTP/1.1\r\n\r\n",
                                    std::string("GET http://[::1]x/ HTTP/1.1\r\n\r\n"),
                                    "GET / HTTP/1.1\r\nHost: [127.0.0.1]:" + port + "\r\n\r\n",
                                    "CONNECT ::1:" + port + " HTTP/1.1\r\n\r\n"})
        EXPECT_EQ(Exchange(proxy, head), refusal) << head;
    EXPECT_EQ(origin.Connections(), 0);
}

// A name whose first address is ::1 on a port where the connection never
// completes, and whose second is 127.0.0.1 where an origin answers: the
// ::1 attempt gets its head start, then 127.0.0.1 wins well within a second.
TEST_F(Intake, ANameWhoseIPv6PathIsBrokenLoadsOverIPv4Quickly)
{
    LoopbackServer origin("over four");
    const testsupport::StalledPort stalled(true, origin.Port());
    ASSERT_TRUE(stalled.Stalled()) << "no connect to [::1]:" << origin.Port()
                                   << " could be kept "
                                      "waiting";
    struct LookupGuard
    {
        ~LookupGuard() { Session::SetNameLookupForTesting({}); }
    } guard;
    Session::SetNameLookupForTesting([](const std::string &name) {
        return name == "dual.test"
                   ? std::vector<zelto::IpAddress>{*zelto::ParseIpAddress("::1"),
                                                   *zelto::ParseIpAddress("127.0.0.1")}
                   : std::vector<zelto::IpAddress>{};
    });
    const uint16_t proxy = StartProxy();
    const std::string page = "http://dual.test:" + std::to_string(origin.Port()) + "/";
    // The proxy's own time from the request to the answer, as curl measures
    // it (its own start-up left out).
    const std::string shown = Curl(proxy, "-w '|%{time_total}' " + page);
    ASSERT_EQ(shown.substr(0, shown.find('|')), "over four");
    const double seconds = std::stod(shown.substr(shown.find('|') + 1));
    // Well within the 10 s that ::1 alone would be given, also on a busy
    // machine.
    EXPECT_LT(seconds, 5.0);
    EXPECT_GE(seconds, 0.2); // ::1 was tried first, and had its head start
    EXPECT_EQ(origin.Connections(), 1);
    // A name with no address is still a host not found.
    EXPECT_EQ(Curl(proxy, "http://nowhere.test/"), "404 Host Not Found\r\n");
}

// An outer proxy on ::1, its address spelt as the options keep it or with
// brackets (a settings file edited by hand): requests go there with their
// absolute URL, and a target given by an IPv6 address keeps its brackets.
TEST_F(Intake, TheOuterProxyMayBeAnIPv6Address)
{
    LoopbackServer outer("from the outer proxy", LoopbackServer::Mode::Http,
                         LoopbackServer::On::IPv6);
    for (const char *address : {"::1", "[::1]"}) {
        SCOPED_TRACE(address);
        const uint16_t proxy = StartProxy(outer.Port(), address);
        EXPECT_EQ(Curl(proxy, "'http://[2001:db8::7]:8080/far'"), "from the outer proxy");
    }
    ASSERT_EQ(outer.Received().size(), 2u);
    for (const std::string &head : outer.Received())
        EXPECT_EQ(head.rfind("GET http://[2001:db8::7]:8080/far HTTP/1.1\r\nHost: "
                             "[2001:db8::7]:8080\r\n",
                             0),
                  0u)
            << head;
}

// --- Origins that take only the origin form ----------------------------------

// python3 -m http.server on 127.0.0.1, serving a folder; it answers 404 to a
// request line with an absolute URL.
class PythonOrigin
{
public:
    explicit PythonOrigin(const QString &folder)
    {
        int out[2];
        if (::pipe(out) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            const std::string dir = folder.toStdString();
            ::execlp("python3", "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                     "--directory", dir.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // "Serving HTTP on 127.0.0.1 port N (...) ..."
        std::string line;
        char c;
        while (line.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1)
            line.push_back(c);
        ::close(out[0]);
        const std::size_t at = line.find(" port ");
        if (at != std::string::npos)
            port_ = uint16_t(std::atoi(line.c_str() + at + 6));
    }
    ~PythonOrigin()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    uint16_t Port() const { return port_; }

private:
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

TEST_F(Intake, OriginFormOnlyServerServesDirectlyAndThroughAChain)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::ofstream(folder.filePath("page.txt").toStdString()) << "served by python";
    PythonOrigin origin(folder.path());
    ASSERT_NE(origin.Port(), 0);
    const std::string page = Url(origin.Port(), "/page.txt");
    // The server itself refuses the absolute form.
    EXPECT_EQ(
        RunCommand("curl -s -o /dev/null -w '%{http_code}' --request-target " + page + " " + page),
        "404");

    const uint16_t inner = StartProxy(0, {}, 0, "inner-proxy");
    const uint16_t front = StartProxy(inner, "127.0.0.1", 0, "front-proxy");
    EXPECT_EQ(Curl(inner, page), "served by python");
    EXPECT_EQ(Curl(front, page), "served by python");
    ASSERT_TRUE(WaitRemoved(3));
}

// --- The web policy sees the target actually contacted -----------------------

struct BypassCase
{
    const char *name;
    std::string request; // "@A" and "@B": the allowed and the blocked origin's host:port
    const char *outcome; // "allowed", "404", "403" or "400"
};

class Bypasses : public EngineFixture, public ::testing::WithParamInterface<BypassCase>
{
};

TEST_P(Bypasses, MeetThePolicy)
{
    LoopbackServer allowed("allowed page");
    LoopbackServer blocked("blocked page");
    AddPolicy(HostPort(blocked.Port()), Error404);
    AddPolicy("localhost", Error404);
    AddPolicy("/admin/", Error404);
    const uint16_t proxy = StartProxy();
    std::string request = GetParam().request;
    for (auto [mark, port] : {std::pair{"@A", allowed.Port()}, std::pair{"@B", blocked.Port()},
                              std::pair{"@W", uint16_t(0)}})
        for (std::size_t at = request.find(mark); at != std::string::npos; at = request.find(mark))
            request.replace(at, 2,
                            port ? std::to_string(port)
                                 : std::to_string(blocked.Port() + 65536)); // wraps onto B

    const std::string reply = Exchange(proxy, request);
    const std::string outcome = GetParam().outcome;
    if (outcome == "allowed")
        EXPECT_EQ(reply, allowed.Response());
    else if (outcome == "404")
        EXPECT_EQ(reply, ProxyReply(NotFoundStatus, {"404 Host Not Found"}));
    else if (outcome == "403")
        EXPECT_EQ(reply, ProxyReply(ForbiddenStatus, {"Access deny"}));
    else
        EXPECT_EQ(reply, ProxyReply(BadRequestStatus, {std::string(InvalidHeaderLine)}));
    EXPECT_EQ(blocked.Connections(), 0);
    if (outcome != "allowed") {
        EXPECT_EQ(allowed.Connections(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Bypasses,
    ::testing::Values(
        BypassCase{"HostLineNamesTheBlockedOrigin",
                   "GET http://127.0.0.1:@A/ HTTP/1.1\r\nHost: 127.0.0.1:@B\r\n\r\n", "allowed"},
        BypassCase{"ForwardedHostBeforeTheHostLine",
                   "GET http://127.0.0.1:@A/ HTTP/1.1\r\nX-Forwarded-Host: 127.0.0.1:@B\r\n"
                   "Host: 127.0.0.1:@A\r\n\r\n",
                   "allowed"},
        BypassCase{"OriginFormShowsItsHost",
                   "GET /blocked-path HTTP/1.1\r\nHost: 127.0.0.1:@B\r\n\r\n", "404"},
        BypassCase{"PortThatWrapsOntoTheBlockedOne",
                   "GET http://127.0.0.1:@W/ HTTP/1.1\r\nHost: 127.0.0.1:@W\r\n\r\n", "400"},
        BypassCase{"HostInCapitals",
                   "GET http://LOCALHOST:@B/ HTTP/1.1\r\nHost: LOCALHOST:@B\r\n\r\n", "404"},
        BypassCase{"SchemeInCapitals", "GET HTTP://127.0.0.1:@B/ HTTP/1.1\r\n\r\n", "404"},
        // Other spellings of the blocked host, all read as 127.0.0.1.
        BypassCase{"ShortenedAddress", "GET http://127.1:@B/ HTTP/1.1\r\n\r\n", "404"},
        BypassCase{"AddressAsOneNumber", "GET http://2130706433:@B/ HTTP/1.1\r\n\r\n", "404"},
        BypassCase{"HexAddress", "GET http://0x7f.1:@B/ HTTP/1.1\r\n\r\n", "404"},
        BypassCase{"TrailingDot", "GET /x HTTP/1.1\r\nHost: 127.0.0.1.:@B\r\n\r\n", "404"},
        // Other spellings of a blocked path on an allowed origin.
        BypassCase{"EncodedPath", "GET http://127.0.0.1:@A/%61dmin/ HTTP/1.1\r\n\r\n", "404"},
        BypassCase{"DoubleSlash", "GET http://127.0.0.1:@A//admin/ HTTP/1.1\r\n\r\n", "404"},
        BypassCase{"DotSegment", "GET /./admin/ HTTP/1.1\r\nHost: 127.0.0.1:@A\r\n\r\n", "404"},
        BypassCase{"OrdinaryPathPasses", "GET http://127.0.0.1:@A/admin HTTP/1.1\r\n\r\n",
                   "allowed"},
        // A tunnel to a web server's port would carry requests the policy
        // never sees.
        BypassCase{"TunnelToAnyPort",
                   "CONNECT 127.0.0.1:@A HTTP/1.1\r\n\r\nGET /admin/ HTTP/1.1\r\nHost: x\r\n\r\n",
                   "403"}),
    [](const ::testing::TestParamInfo<BypassCase> &info) { return std::string(info.param.name); });

// --- Allowing only what is listed --------------------------------------------

// curl through the proxy, which forwards to an outer proxy on 127.0.0.1, so
// that any host name can be asked for without a name lookup.
TEST_F(Intake, AllowListPassesOnlyListedHostsAndPaths)
{
    LoopbackServer outer("listed page");
    auto listed = std::make_shared<PolicyEntry>();
    listed->URL = "example.org";
    listed->ActionIndex = DropRequest; // the action does not matter here
    listed->HostOnly = true;
    lists->AddPolicy(listed);
    AddPolicy("/open/", Error404);
    lists->SetPolicyRules({PolicyMode::AllowOnlyMatching});
    const uint16_t proxy = StartProxy(outer.Port(), "127.0.0.1");
    struct Case
    {
        const char *url;
        const char *shown;
    };
    const std::string refused = "404 Host Not Found\r\n|404";
    for (const Case &c : {Case{"http://example.org/", "listed page|200"},
                          Case{"http://www.example.org/x", "listed page|200"},
                          Case{"http://WWW.Example.ORG./x", "listed page|200"},
                          Case{"http://other.test/open/", "listed page|200"},
                          Case{"http://example.net/", refused.c_str()},
                          Case{"http://badexample.org/", refused.c_str()},
                          Case{"http://example.org.other.test/", refused.c_str()},
                          Case{"http://other.test/?example.org", refused.c_str()},
                          Case{"http://other.test/closed/", refused.c_str()}}) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(Curl(proxy, std::string("-w '|%{http_code}' '") + c.url + "'"), c.shown);
    }
    EXPECT_EQ(outer.Received().size(), 4u);
}

// Entries that name a place, an international name and tunnels, against an
// origin on 127.0.0.1 that records what it served. The test names resolve
// to it through the proxy's lookup seam, never through a name server.
TEST_F(Intake, PlacesAndHostsDecideWhatTheOriginServes)
{
    LoopbackServer origin("served");
    const std::string port = std::to_string(origin.Port());
    struct LookupGuard
    {
        ~LookupGuard() { Session::SetNameLookupForTesting({}); }
    } guard;
    Session::SetNameLookupForTesting([](const std::string &name) {
        for (const char *known : {"allowed.test", "other.test", "localhost", "xn--bcher-kva.test"})
            if (name == known)
                return std::vector<zelto::IpAddress>{*zelto::ParseIpAddress("127.0.0.1")};
        return std::vector<zelto::IpAddress>{};
    });
    const std::string notFound = ProxyReply(NotFoundStatus, {"404 Host Not Found"});
    struct Case
    {
        const char *Name;
        PolicyMode Mode;
        std::vector<PolicyEntry> Entries; // "@" stands for the origin's port
        std::string Request;              // the same
        bool Served;                      // what the origin served: the request's path
    };
    const PolicyMode allow = PolicyMode::AllowOnlyMatching;
    const PolicyMode block = PolicyMode::BlockMatching;
    const PolicyEntry publicPlace{"http://allowed.test:@/public/", "", Error404, false};
    const PolicyEntry otherSite{"http://other.test:@/", "", Error404, false};
    const PolicyEntry buecher{"b\xC3\xBC"
                              "cher.test",
                              "", Error404, true};
    const Case cases[] = {
        {"the allowed place", allow, {publicPlace}, "GET http://allowed.test:@/public/a", true},
        {"another host with the place in its query",
         allow,
         {publicPlace},
         "GET http://localhost:@/admin/x?http://allowed.test:@/public/",
         false},
        {"the allowed host, another path",
         allow,
         {publicPlace},
         "GET http://allowed.test:@/admin/x?/public/",
         false},
        {"a tunnel past a path prefix", allow, {publicPlace}, "CONNECT allowed.test:@", false},
        {"a blocked site", block, {otherSite}, "GET http://other.test:@/x", false},
        {"a tunnel to a blocked site", block, {otherSite}, "CONNECT other.test:@", false},
        {"a tunnel to another site", block, {otherSite}, "CONNECT allowed.test:@", true},
        {"an international name as browsers send it",
         block,
         {buecher},
         "GET http://xn--bcher-kva.test:@/",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        lists = std::make_shared<ProxyLists>();
        for (PolicyEntry entry : c.Entries) {
            entry.URL = WithHost(entry.URL, port);
            lists->AddPolicy(std::make_shared<PolicyEntry>(entry));
        }
        lists->SetPolicyRules({c.Mode, {443, origin.Port()}});
        const uint16_t proxy = StartProxy();
        const std::size_t before = origin.Received().size();
        const int connectionsBefore = origin.Connections();
        const std::string line = WithHost(c.Request, port);
        const bool tunnel = line.starts_with("CONNECT");
        const std::string path = tunnel ? "/through" : line.substr(line.find('/', 13));
        const int fd = ConnectLoopback(proxy);
        ASSERT_GE(fd, 0);
        SendText(fd, line + " HTTP/1.1\r\n\r\n");
        if (tunnel && c.Served) {
            ASSERT_EQ(ReadExactly(fd, ConnectEstablishedReply.size()), ConnectEstablishedReply);
            SendText(fd, "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
        }
        const std::string reply = testsupport::ReadAll(fd);
        ::close(fd);
        EXPECT_EQ(reply, c.Served ? origin.Response() : notFound);
        const std::vector<std::string> received = origin.Received();
        if (c.Served) {
            ASSERT_EQ(received.size(), before + 1);
            EXPECT_NE(received.back().find(" " + path + " HTTP/1.1\r\n"), std::string::npos)
                << received.back();
        } else {
            EXPECT_EQ(origin.Connections(), connectionsBefore);
            EXPECT_EQ(received.size(), before);
        }
        servers.back()->Stop();
    }
}

// --- One request per connection, its body framed one way -------------------

struct FramingCase
{
    const char *name;
    std::string fields; // the head's lines about the body
    std::string body;   // as the browser sends it
    bool refused;
    std::string end = {}; // what ends the body, for the origin to answer
};

class Framing : public EngineFixture, public ::testing::WithParamInterface<FramingCase>
{
};

// Behind the body comes a second request, as a browser keeping the
// connection would send it or a smuggler would hide it: it never reaches the
// origin, which gets exactly the head and the first body; the answer comes
// back whole and the proxy then closes.
TEST_P(Framing, OnlyTheFirstBodyReachesTheOrigin)
{
    const FramingCase &c = GetParam();
    LoopbackServer origin("answered", LoopbackServer::Mode::HttpWholeStream);
    origin.AnswerAfter(c.end);
    const uint16_t proxy = StartProxy();
    const std::string host = HostPort(origin.Port());
    const int fd = ConnectLoopback(proxy);
    ASSERT_GE(fd, 0);
    SendText(fd, "POST http://" + host + "/form HTTP/1.1\r\nHost: " + host + "\r\n" + c.fields +
                     "\r\n" + c.body + "GET /admin/ HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    const testsupport::ReadResult read = testsupport::ReadToEnd(fd);
    EXPECT_EQ(read.End, testsupport::ReadEnd::Closed);
    const std::string &reply = read.Bytes;
    ::close(fd);

    if (c.refused) {
        EXPECT_EQ(reply, ProxyReply(BadRequestStatus, {std::string(InvalidHeaderLine)}));
        EXPECT_EQ(origin.Connections(), 0);
        return;
    }
    EXPECT_EQ(reply, origin.Response());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return origin.OpenConnections() == 0; }));
    ASSERT_EQ(origin.Received().size(), 1u);
    const std::string stream = origin.Received()[0];
    const std::size_t headEnd = stream.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    const std::string head = stream.substr(0, headEnd + 4);
    EXPECT_TRUE(head.starts_with("POST /form HTTP/1.1\r\n")) << head;
    EXPECT_EQ(stream.substr(headEnd + 4), c.body) << head;
    // The length goes on once, as the proxy read it.
    EXPECT_EQ(Count(head, "Content-Length:") + Count(head, "Transfer-Encoding:"),
              c.fields.empty() ? 0u : 1u)
        << head;
}

const std::string BigChunks = [] {
    std::string body;
    for (int i = 0; i < 3; ++i)
        body +=
            "30d40;n=" + std::to_string(i) + "\r\n" + std::string(200000, char('a' + i)) + "\r\n";
    return body + "0\r\n\r\n";
}();

INSTANTIATE_TEST_SUITE_P(
    Cases, Framing,
    ::testing::Values(
        FramingCase{"LengthAndChunked", "Content-Length: 16\r\nTransfer-Encoding: chunked\r\n",
                    "5\r\nhello\r\n0\r\n\r\n", true},
        FramingCase{"ChunkedAndLength", "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n",
                    "hello", true},
        FramingCase{"TwoLengths", "Content-Length: 5\r\nContent-Length: 47\r\n", "hello", true},
        FramingCase{"CodingNotChunked", "Transfer-Encoding: gzip\r\n", "hello", true},
        FramingCase{"ChunkedNotLast", "Transfer-Encoding: chunked, gzip\r\n",
                    "5\r\nhello\r\n0\r\n\r\n", true},
        FramingCase{"NoBody", "", "", false},
        FramingCase{"Length", "Content-Length: 5\r\n", "hello", false, "hello"},
        FramingCase{"SameLengthTwice", "Content-Length: 5\r\nContent-Length: 5\r\n", "hello", false,
                    "hello"},
        FramingCase{"ChunkedEmpty", "Transfer-Encoding: chunked\r\n", "0\r\n\r\n", false,
                    "0\r\n\r\n"},
        FramingCase{"ChunkedOneByte", "Transfer-Encoding: chunked\r\n", "1\r\na\r\n0\r\n\r\n",
                    false, "0\r\n\r\n"},
        FramingCase{"ChunkedLarge", "Transfer-Encoding: chunked\r\n", BigChunks, false,
                    "\r\n0\r\n\r\n"},
        FramingCase{"ChunkedWithTrailers", "Transfer-Encoding: chunked\r\n",
                    "5\r\nhello\r\n0\r\nX-Sum: 1\r\nX-Other: 2\r\n\r\n", false,
                    "X-Other: 2\r\n\r\n"}),
    [](const ::testing::TestParamInfo<FramingCase> &info) { return std::string(info.param.name); });

// --- Heads in pieces, long heads, any spelling --------------------------------

struct HeadCase
{
    const char *name;
    std::vector<std::string> pieces; // "@": the origin's host:port
    std::string requestLine;         // as the origin receives it
};

class Heads : public EngineFixture, public ::testing::WithParamInterface<HeadCase>
{
};

// Sends each piece on its own, a moment apart, so that they arrive apart.
int SendInPieces(uint16_t port, const std::vector<std::string> &pieces, const std::string &host)
{
    const int fd = ConnectLoopback(port);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        SendText(fd, WithHost(pieces[i], host));
    }
    return fd;
}

TEST_P(Heads, AreServedRight)
{
    LoopbackServer origin("whole");
    const uint16_t proxy = StartProxy();
    const int fd = SendInPieces(proxy, GetParam().pieces, HostPort(origin.Port()));
    ASSERT_GE(fd, 0);
    EXPECT_EQ(testsupport::ReadAll(fd), origin.Response());
    ::close(fd);
    ASSERT_EQ(origin.Received().size(), 1u);
    const std::string head = origin.Received()[0];
    EXPECT_TRUE(
        head.starts_with(GetParam().requestLine + "\r\nHost: " + HostPort(origin.Port()) + "\r\n"))
        << head.substr(0, 200);
    EXPECT_EQ(Count(head, "\r\nHost:"), 1u);
    EXPECT_EQ(Count(head, "\r\nConnection:"), 1u);
    EXPECT_EQ(Count(head, "keep-alive"), 0u);
}

const std::string Cookie(3000, 'c');
const std::string LongPath(1000, 'u');

INSTANTIATE_TEST_SUITE_P(
    Cases, Heads,
    ::testing::Values(HeadCase{"RequestLineThenHeaders",
                               {"GET http://@/two HTTP/1.1\r\n", "Host: @\r\n\r\n"},
                               "GET /two HTTP/1.1"},
                      HeadCase{"SplitInsideLineEnds",
                               {"GET http://@/three HTTP/1.1\r", "\nHost: @\r\n", "\r", "\n"},
                               "GET /three HTTP/1.1"},
                      HeadCase{"HostBeyondByte1024",
                               {"GET /deep HTTP/1.1\r\nCookie: " + Cookie +
                                "\r\nConnection: keep-alive\r\nHost: @\r\n\r\n"},
                               "GET /deep HTTP/1.1"},
                      HeadCase{"UrlOfAThousandCharacters",
                               {"GET http://@/" + LongPath +
                                " HTTP/1.1\r\nHost: @\r\nConnection: keep-alive\r\n\r\n"},
                               "GET /" + LongPath + " HTTP/1.1"},
                      HeadCase{"HostInLowerCaseWithATab",
                               {"GET /lower HTTP/1.1\r\nhost:\t@\r\n\r\n"},
                               "GET /lower HTTP/1.1"},
                      HeadCase{"Http10WithoutHostLine",
                               {"GET http://@/old HTTP/1.0\r\n\r\n"},
                               "GET /old HTTP/1.0"}),
    [](const ::testing::TestParamInfo<HeadCase> &info) { return std::string(info.param.name); });

TEST_F(Intake, ConnectHeadInTwoPiecesKeepsTheTunnelClean)
{
    LoopbackServer echo("", LoopbackServer::Mode::Echo);
    AllowTunnelsTo(echo.Port());
    const uint16_t proxy = StartProxy();
    const UserPtr user = AddUser(0, 0, true, UploadDownload);
    // The second piece brings the first tunnel bytes along.
    const int fd = SendInPieces(proxy, {"CONNECT @ HTTP/1.1\r\n", "Host: @\r\n\r\nhello"},
                                HostPort(echo.Port()));
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ReadExactly(fd, ConnectEstablishedReply.size() + 5),
              std::string(ConnectEstablishedReply) + "hello");
    SendText(fd, "ping");
    EXPECT_EQ(ReadExactly(fd, 4), "ping");
    ::close(fd);
    ASSERT_TRUE(WaitRemoved(1));
    EXPECT_EQ(echo.Received(), std::vector<std::string>{"helloping"});
    EXPECT_EQ(Traffic(user), 18);
}

TEST_F(Intake, CurlWithALongUrlAndLargeCookies)
{
    LoopbackServer origin("long");
    const uint16_t proxy = StartProxy();
    EXPECT_EQ(Curl(proxy, "-H 'Cookie: " + Cookie + "' -H 'Connection: keep-alive' " +
                              Url(origin.Port(), "/" + LongPath)),
              "long");
    ASSERT_EQ(origin.Received().size(), 1u);
    EXPECT_TRUE(origin.Received()[0].starts_with("GET /" + LongPath + " HTTP/1.1\r\n"));
    EXPECT_EQ(Count(origin.Received()[0], "Connection:"), 1u);
}

// --- The head the target sees ------------------------------------------------

TEST_F(Intake, ForwardedHeadIsExactlyWhatTheOriginReceives)
{
    LoopbackServer echo("", LoopbackServer::Mode::Echo);
    const uint16_t proxy = StartProxy();
    const UserPtr user = AddUser(0, 0, true, UploadDownload);
    const std::string host = HostPort(echo.Port());
    const std::string request =
        "POST http://" + host +
        "/exact?q=1 HTTP/1.1\r\nhost: wrong.invalid\r\n"
        "User-Agent: raw\r\nConnection: keep-alive, X-Hop\r\nX-Hop: 1\r\n"
        "Proxy-Connection: Keep-Alive\r\nKeep-Alive: 300\r\n"
        "Accept:\t*/*  \r\nVia: 1.0 earlier\r\nContent-Length: 3\r\n\r\nx=1";
    const std::string forwarded = "POST /exact?q=1 HTTP/1.1\r\nHost: " + host +
                                  "\r\nUser-Agent: raw\r\nAccept: */*\r\nVia: 1.0 earlier\r\n"
                                  "Content-Length: 3\r\nVia: 1.1 " +
                                  ProcessViaToken() + "\r\nConnection: close\r\n\r\nx=1";
    const int fd = ConnectLoopback(proxy);
    ASSERT_GE(fd, 0);
    SendText(fd, request);
    // The echo sends back exactly what the proxy sent it.
    EXPECT_EQ(ReadExactly(fd, forwarded.size()), forwarded);
    ::close(fd);
    ASSERT_TRUE(WaitRemoved(1));
    // What was sent is what counts, both ways.
    EXPECT_EQ(Traffic(user), int64_t(2 * forwarded.size()));
    EXPECT_EQ(activity->Started()[0]->RequestURL, "http://" + host + "/exact?q=1 HTTP/1.1");
    EXPECT_EQ(activity->Started()[0]->RequestHost, "127.0.0.1");
}

} // namespace
