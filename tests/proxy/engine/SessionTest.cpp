/*
 * Runs the whole proxy engine over loopback sockets. EngineFixture starts proxies and holds the
 * user lists and the activity record, and LoopbackServer plays origins, outer proxies and echo
 * targets. Each test sends requests with curl or raw sockets, then checks what the target
 * received, the reply the browser got, the Started and Ended request records, each user's history
 * and traffic count, and the pool of session threads. A session finishes after its reply, so tests
 * call WaitRemoved for the expected count before reading what finished sessions leave behind.
 */
#include "proxy/engine/Request.h"
#include "tests/proxy/engine/EngineFixture.h"
#include "tests/proxy/engine/LoopbackServer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

using namespace zelto::proxy;
using namespace enginetest;
using namespace std::string_literals;
using testsupport::GetRequest;

namespace {

class SessionTest : public EngineFixture
{
};

// For a plain GET, the origin gets the origin-form request line with Host first. At the end come a
// Via line with this process's token and then Connection: close, with no Proxy-Connection line
// anywhere.
TEST_F(SessionTest, CurlGetPassesThroughAndTargetClosesAfterIt)
{
    LoopbackServer origin("hello from A");
    const uint16_t proxy = StartProxy();
    EXPECT_EQ(Curl(proxy, Url(origin.Port(), "/x")), "hello from A");

    const auto received = origin.Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].starts_with(
        "GET /x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(origin.Port()) + "\r\n"))
        << received[0];
    EXPECT_TRUE(received[0].ends_with("\r\nVia: 1.1 " + ProcessViaToken() +
                                      "\r\nConnection: close\r\n\r\n"))
        << received[0];
    EXPECT_EQ(received[0].find("Proxy-Connection"), std::string::npos) << received[0];

    // The request record is complete only once its session has ended.
    ASSERT_TRUE(WaitRemoved(1));
    const RequestPtr added = activity->Started().at(0);
    EXPECT_EQ(added->ClientIP, "127.0.0.1");
    EXPECT_EQ(added->RequestHost, "127.0.0.1");
    EXPECT_EQ(added->RequestURL, Url(origin.Port(), "/x") + " HTTP/1.1");
    // No user was added, so the request has none.
    EXPECT_EQ(added->User, nullptr);
    EXPECT_EQ(activity->Ended().at(0), added);
    // Its own bytes each way, whether or not anyone counts them.
    EXPECT_EQ(added->Uploaded, int64_t(received[0].size()));
    EXPECT_EQ(added->Downloaded, int64_t(origin.Response().size()));
}

// Another spelling of the same target is contacted, sent, shown and kept in
// the user's history in its one spelling.
TEST_F(SessionTest, TargetGoesOnShownAndKeptInItsOneSpelling)
{
    LoopbackServer origin("page");
    const uint16_t proxy = StartProxy();
    const UserPtr user = AddUser(0, 0, true, UploadDownload);
    const std::string port = std::to_string(origin.Port());
    // --path-as-is stops curl from resolving the dot segment itself, so the proxy gets "/x/../"
    // and the hexadecimal host spelling. The expected text shows the dot segment removed, %7E and
    // %4a decoded to "~" and "J", and %2f kept but written %2F.
    EXPECT_EQ(Curl(proxy, "--path-as-is 'http://0x7F.1.:" + port + "/x/../%7Euser/%4a%2f'"),
              "page");
    const std::string normalized = "http://127.0.0.1:" + port + "/~user/J%2F HTTP/1.1";
    ASSERT_EQ(origin.Received().size(), 1u);
    EXPECT_TRUE(origin.Received()[0].starts_with(
        "GET /~user/J%2F HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n"))
        << origin.Received()[0];
    ASSERT_TRUE(WaitRemoved(1));
    EXPECT_EQ(activity->Started().at(0)->RequestHost, "127.0.0.1");
    EXPECT_EQ(activity->Started().at(0)->RequestURL, normalized);
    ASSERT_EQ(History(user).size(), 1u);
    // A history entry ends with a backslash, the host, another backslash and the URL.
    EXPECT_TRUE(History(user)[0].ends_with("\\127.0.0.1\\" + normalized)) << History(user)[0];
}

// One curl run with two URLs. The bodies arrive in order and each origin sees only its own
// request, so the second request never goes to the first target.
TEST_F(SessionTest, EachRequestOfOneCurlReachesItsOwnHost)
{
    // Origins that keep connections alive unless asked to close them.
    LoopbackServer a("body-A", LoopbackServer::Mode::HttpKeepAlive);
    LoopbackServer b("body-B", LoopbackServer::Mode::HttpKeepAlive);
    const uint16_t proxy = StartProxy();
    EXPECT_EQ(Curl(proxy, Url(a.Port(), "/x") + " " + Url(b.Port(), "/y")), "body-Abody-B");
    ASSERT_EQ(a.Received().size(), 1u);
    ASSERT_EQ(b.Received().size(), 1u);
    EXPECT_TRUE(a.Received()[0].starts_with("GET /x HTTP/1.1\r\n"));
    EXPECT_TRUE(b.Received()[0].starts_with("GET /y HTTP/1.1\r\n"));
    ASSERT_TRUE(WaitRemoved(2));
    // Each request gets its own Started record.
    EXPECT_EQ(activity->Started().size(), 2u);
}

// A user as AddUser takes it, with max the traffic limit and cur the count so far. The lines are
// what the 403 body must carry, in order.
struct AdmissionCase
{
    const char *name;
    int64_t max;
    int64_t cur;
    bool enabled;
    std::string ip;
    std::vector<std::string> lines;
};

class AdmissionRefusals : public EngineFixture, public ::testing::WithParamInterface<AdmissionCase>
{
};

// Each user is refused for GET and CONNECT alike, before anything is recorded: no history, an
// unchanged count, no connection to the origin and no Started record.
TEST_P(AdmissionRefusals, SendTheirLinesAs403)
{
    const AdmissionCase &c = GetParam();
    LoopbackServer origin("never");
    AllowTunnelsTo(origin.Port()); // so that only the admission refuses
    const uint16_t proxy = StartProxy();
    const UserPtr user = AddUser(c.max, c.cur, c.enabled, UploadDownload, c.ip);
    EXPECT_EQ(Exchange(proxy, GetRequest(origin.Port(), "/")),
              ProxyReply(ForbiddenStatus, c.lines));
    // A refused CONNECT gets the same answer, not a tunnel.
    EXPECT_EQ(
        Exchange(proxy, "CONNECT 127.0.0.1:" + std::to_string(origin.Port()) + " HTTP/1.1\r\n\r\n"),
        ProxyReply(ForbiddenStatus, c.lines));
    EXPECT_TRUE(History(user).empty());
    EXPECT_EQ(Traffic(user), c.cur);
    EXPECT_EQ(origin.Connections(), 0);
    EXPECT_TRUE(activity->Started().empty());
}

// A count equal to the limit already refuses. Reasons are listed limit first, then disabled, then
// "Access deny". A user address with a trailing blank never matches 127.0.0.1.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdmissionRefusals,
    ::testing::Values(
        AdmissionCase{"NotListed", 0, 0, true, "127.0.0.2", {"Access deny"}},
        AdmissionCase{"TrailingBlankNeverMatches", 0, 0, true, "127.0.0.1 ", {"Access deny"}},
        AdmissionCase{"Disabled", 0, 0, false, "127.0.0.1", {"Account disabled. ", "Access deny"}},
        AdmissionCase{"AtTheLimit",
                      100,
                      100,
                      true,
                      "127.0.0.1",
                      {"You exceed traffic limit. ", "Access deny"}},
        AdmissionCase{"OverTheLimit",
                      100,
                      101,
                      true,
                      "127.0.0.1",
                      {"You exceed traffic limit. ", "Access deny"}},
        AdmissionCase{"OverTheLimitAndDisabled",
                      100,
                      101,
                      false,
                      "127.0.0.1",
                      {"You exceed traffic limit. ", "Account disabled. ", "Access deny"}}),
    [](const ::testing::TestParamInfo<AdmissionCase> &info) {
        return std::string(info.param.name);
    });

// A path containing "/blocked" gets the proxy's own 404, and the HTTP/1.0 request is dropped with
// no reply at all. Neither reaches the origin, is recorded or counts.
TEST_F(SessionTest, PolicyAnswers404OrDrops)
{
    LoopbackServer origin("never");
    const uint16_t proxy = StartProxy();
    const UserPtr user = AddUser(0, 0, true, UploadDownload);
    AddPolicy("", Error404);
    AddPolicy("/skip", 5);
    AddPolicy("/blocked", Error404);
    AddPolicy("HTTP/1.0", DropRequest);

    EXPECT_EQ(Exchange(proxy, GetRequest(origin.Port(), "/blocked/page")),
              ProxyReply(NotFoundStatus, {"404 Host Not Found"}));
    EXPECT_EQ(Exchange(proxy, "GET " + Url(origin.Port(), "/skip") +
                                  " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(origin.Port()) +
                                  "\r\n\r\n"),
              "");
    EXPECT_EQ(origin.Connections(), 0);
    EXPECT_TRUE(activity->Started().empty());
    EXPECT_TRUE(History(user).empty());
    EXPECT_EQ(Traffic(user), 0);
}

// Every malformed head gets the same 400 with InvalidHeaderLine before any target is contacted.
TEST_F(SessionTest, MalformedRequestsGet400)
{
    LoopbackServer origin("never");
    const uint16_t proxy = StartProxy();
    const std::string host = "127.0.0.1:" + std::to_string(origin.Port());
    const std::string bad400 = ProxyReply(BadRequestStatus, {std::string(InvalidHeaderLine)});
    // In order: no HTTP version, an empty host before a port, no Host line, a blank before the
    // colon of Host, two Host lines, a header name with a blank, a port that does not fit 16 bits,
    // a head with no end, and a URL longer than MaxHeadSize.
    for (const std::string &request : {
             "GET /\r\n\r\n"s,
             "GET / HTTP/1.1\r\nHost: :8080\r\n\r\n"s,
             "GET / HTTP/1.1\r\n\r\n"s,
             "GET / HTTP/1.1\r\nHost : " + host + "\r\n\r\n",
             "GET / HTTP/1.1\r\nHost: " + host + "\r\nHost: " + host + "\r\n\r\n",
             "GET http://" + host + "/ HTTP/1.1\r\nBad Name: x\r\n\r\n",
             "GET http://127.0.0.1:" + std::to_string(origin.Port() + 65536) + "/ HTTP/1.1\r\n\r\n",
             // A head without its end, cut short by the browser's close.
             "GET http://" + host + "/ HTTP/1.1\r\nHost: " + host + "\r\n",
             "GET http://" + host + "/" + std::string(MaxHeadSize, 'a') + " HTTP/1.1\r\n\r\n",
         }) {
        SCOPED_TRACE(request.substr(0, 80));
        const int fd = testsupport::ConnectLoopback(proxy);
        ASSERT_GE(fd, 0);
        testsupport::SendText(fd, request);
        ::shutdown(fd, SHUT_WR);
        EXPECT_EQ(testsupport::ReadAll(fd), bad400);
        ::close(fd);
    }
    // Nothing usable: closed without a word.
    EXPECT_EQ(Exchange(proxy, "\0GET / HTTP/1.1\r\nHost: a\r\n\r\n"s), "");
    EXPECT_EQ(origin.Connections(), 0);
    EXPECT_TRUE(activity->Started().empty());
}

TEST_F(SessionTest, ClientWithoutAnIPv4AddressGetsTheAuthorizationError)
{
    // A local socket has no IP address to admit by.
    LoopbackServer origin("never");
    AddUser(0, 0, true, UploadDownload);
    // Session::Start is given one end of a Unix socket pair directly, without the listener. The
    // test writes and reads on the other end.
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    Session::Start(Context(), zelto::UniqueFd(ends[0]), 0, {});
    testsupport::SendText(ends[1], GetRequest(origin.Port(), "/"));
    EXPECT_EQ(testsupport::ReadAll(ends[1]),
              ProxyReply(ForbiddenStatus, {"Client autorization error"}));
    ::close(ends[1]);
    // The session must end on its own once the browser's end is closed.
    EXPECT_TRUE(testsupport::WaitUntil([] { return Session::LiveSessions() == 0; }));
    EXPECT_EQ(origin.Connections(), 0);
    EXPECT_TRUE(activity->Started().empty());
}

TEST_F(SessionTest, UnreachableTargetGets404AndItsNodeIsRemoved)
{
    const uint16_t proxy = StartProxy();
    const UserPtr user = AddUser(0, 0, true, UploadDownload);
    // ClosedPort gives a port with nothing listening, so the connect to the target fails.
    const testsupport::ClosedPort closed;
    const uint16_t closedPort = closed.Port();
    EXPECT_EQ(Exchange(proxy, GetRequest(closedPort, "/gone")),
              ProxyReply(NotFoundStatus, {"404 Host Not Found"}));
    // A failed target still adds its request record and removes it.
    ASSERT_TRUE(WaitRemoved(1));
    EXPECT_EQ(activity->Started().size(), 1u);
    EXPECT_EQ(activity->Ended()[0], activity->Started()[0]);
    // Recorded before the target was tried.
    ASSERT_EQ(History(user).size(), 1u);
    EXPECT_TRUE(
        History(user)[0].ends_with("\\127.0.0.1\\" + Url(closedPort, "/gone") + " HTTP/1.1"));
    // Nothing was relayed, so nothing is counted.
    EXPECT_EQ(Traffic(user), 0);
}

// With an outer proxy set, the host is never looked up here. The absolute URL goes to the outer
// proxy as it came, with Via and Connection: close added, and its answer comes back whole.
TEST_F(SessionTest, OuterProxyGetsTheRequestWithItsAbsoluteUrl)
{
    LoopbackServer outer("from outer");
    const uint16_t proxy = StartProxy(outer.Port(), "127.0.0.1");
    const std::string reply = Exchange(
        proxy,
        "GET http://no-such-host.invalid/page HTTP/1.1\r\nHost: no-such-host.invalid\r\n\r\n");
    EXPECT_EQ(reply, outer.Response());
    EXPECT_EQ(outer.Received(),
              std::vector<std::string>{"GET http://no-such-host.invalid/page HTTP/1.1\r\n"
                                       "Host: no-such-host.invalid\r\nVia: 1.1 " +
                                       ProcessViaToken() + "\r\nConnection: close\r\n\r\n"});
    ASSERT_TRUE(WaitRemoved(1));
    EXPECT_EQ(activity->Started()[0]->RequestHost, "no-such-host.invalid");
}

// The front engine uses the inner one as its outer proxy. The origin sees the origin-form path and
// both Via lines, front first, before Connection: close.
TEST_F(SessionTest, OuterProxyChainOfTwoEngines)
{
    LoopbackServer origin("through two");
    // The last argument becomes the engine's Via token, as the origin's head shows.
    const uint16_t inner = StartProxy(0, {}, 0, "inner-proxy");
    const uint16_t front = StartProxy(inner, "127.0.0.1", 0, "front-proxy");
    EXPECT_EQ(Curl(front, Url(origin.Port(), "/chain")), "through two");
    ASSERT_TRUE(WaitRemoved(2));
    ASSERT_EQ(origin.Received().size(), 1u);
    const std::string head = origin.Received()[0];
    EXPECT_TRUE(head.starts_with(
        "GET /chain HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(origin.Port()) + "\r\n"))
        << head;
    EXPECT_TRUE(head.ends_with("\r\nVia: 1.1 front-proxy\r\nVia: 1.1 inner-proxy\r\n"
                               "Connection: close\r\n\r\n"))
        << head;
}

// An outer proxy that refuses the connection gets the same 404 as an unreachable target.
TEST_F(SessionTest, UnreachableOuterProxyGets404)
{
    const testsupport::ClosedPort closed;
    const uint16_t proxy = StartProxy(closed.Port(), "127.0.0.1");
    EXPECT_EQ(Exchange(proxy, "GET http://h.invalid/ HTTP/1.1\r\nHost: h.invalid\r\n\r\n"),
              ProxyReply(NotFoundStatus, {"404 Host Not Found"}));
    ASSERT_TRUE(WaitRemoved(1));
}

TEST_F(SessionTest, ConnectOpensATunnel)
{
    LoopbackServer echo("", LoopbackServer::Mode::Echo);
    AllowTunnelsTo(echo.Port());
    const uint16_t proxy = StartProxy();
    const UserPtr user = AddUser(0, 0, true, UploadDownload);
    const std::string target = "127.0.0.1:" + std::to_string(echo.Port());
    // The tunnel target comes from the CONNECT line, whether or not a Host line is present.
    const std::string requests[] = {
        "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n",
        "CONNECT " + target + " HTTP/1.1\r\n\r\n",
    };
    std::size_t sessions = 0;
    for (const std::string &request : requests) {
        SCOPED_TRACE(request);
        const int fd = testsupport::ConnectLoopback(proxy);
        ASSERT_GE(fd, 0);
        testsupport::SendText(fd, request);
        const std::string_view established = "HTTP/1.0 200 Connection established\r\n\r\n";
        EXPECT_EQ(ReadExactly(fd, established.size()), established);
        testsupport::SendText(fd, "ping");
        EXPECT_EQ(ReadExactly(fd, 4), "ping");
        ::close(fd);
        // Each tunnel is its own session.
        ASSERT_TRUE(WaitRemoved(++sessions));
    }
    // The CONNECT itself never reaches the target; the tunnelled bytes count.
    EXPECT_EQ(echo.Received(), (std::vector<std::string>{"ping", "ping"}));
    // Each tunnel counts 4 bytes up and 4 echoed back, so two tunnels give 2 × 8 = 16. The CONNECT
    // heads are not in it.
    EXPECT_EQ(Traffic(user), 16);
    EXPECT_EQ(activity->Started()[0]->RequestHost, "127.0.0.1");
    // The URL shown is the CONNECT target and version, without the method.
    EXPECT_EQ(activity->Started()[0]->RequestURL, target + " HTTP/1.1");
    EXPECT_EQ(History(user).size(), 2u);
}

// To an outer proxy, a CONNECT head is passed on as it came, Proxy-Connection included. Only a Via
// line is added before the blank line, with no Connection: close, and the outer answer comes back
// whole.
TEST_F(SessionTest, ConnectGoesToOuterProxyWithOnlyAViaLineAdded)
{
    LoopbackServer outer("outer answer");
    const uint16_t proxy = StartProxy(outer.Port(), "127.0.0.1");
    const std::string request =
        "CONNECT secure.invalid:443 HTTP/1.1\r\nHost: secure.invalid:443\r\n"
        "Proxy-Connection: Keep-Alive\r\n";
    EXPECT_EQ(Exchange(proxy, request + "\r\n"), outer.Response());
    EXPECT_EQ(outer.Received(),
              std::vector<std::string>{request + "Via: 1.1 " + ProcessViaToken() + "\r\n\r\n"});
}

// type is a traffic type given to AddUser; upload and download say which directions it adds to the
// user's count.
struct CountCase
{
    int32_t type;
    bool upload;
    bool download;
};

class Counting : public EngineFixture, public ::testing::WithParamInterface<CountCase>
{
};

TEST_P(Counting, CountsTheDirectionsOfTheTrafficType)
{
    LoopbackServer origin(std::string(3000, 'b'));
    const uint16_t proxy = StartProxy();
    const UserPtr user = AddUser(0, 0, true, GetParam().type);
    const std::string request = GetRequest(origin.Port(), "/count");
    EXPECT_EQ(Exchange(proxy, request), origin.Response());
    ASSERT_TRUE(WaitRemoved(1));
    // Uploaded: the head as the origin received it.
    ASSERT_EQ(origin.Received().size(), 1u);
    const int64_t uploaded = int64_t(origin.Received()[0].size());
    // With Upload only the forwarded head counts, with Download only the origin's whole response,
    // and with UploadDownload their sum.
    const int64_t expected = (GetParam().upload ? uploaded : 0) +
                             (GetParam().download ? int64_t(origin.Response().size()) : 0);
    EXPECT_EQ(Traffic(user), expected);
    // The request's own bytes are all there, whatever the type counts.
    const RequestPtr relayed = activity->Ended().at(0);
    EXPECT_EQ(relayed->Uploaded, uploaded);
    EXPECT_EQ(relayed->Downloaded, int64_t(origin.Response().size()));
    EXPECT_EQ(History(user).size(), 1u);
}

// Type 7 is none of the named types and counts nothing, yet the request record still holds both
// sizes.
INSTANTIATE_TEST_SUITE_P(Types, Counting,
                         ::testing::Values(CountCase{Download, false, true},
                                           CountCase{Upload, true, false},
                                           CountCase{UploadDownload, true, true},
                                           CountCase{7, false, false}),
                         [](const ::testing::TestParamInfo<CountCase> &info) {
                             return "Type" + std::to_string(info.param.type);
                         });

TEST_F(SessionTest, LimitCutsTheRelayAfterTheCrossingChunk)
{
    LoopbackServer origin(std::string(200000, 'z'));
    const uint16_t proxy = StartProxy();
    // A Download limit of 5000 against a 200000-byte answer. The chunk that crosses 5000 is still
    // delivered, then the relay stops. The count therefore ends above the limit by at most
    // LimitOvershoot and equals exactly the bytes the browser got.
    const UserPtr user = AddUser(5000, 0, true, Download);
    const std::string reply = Exchange(proxy, GetRequest(origin.Port(), "/big"));
    ASSERT_TRUE(WaitRemoved(1));
    EXPECT_LT(reply.size(), origin.Response().size());
    EXPECT_GT(Traffic(user), 5000);
    EXPECT_LE(Traffic(user), 5000 + ProxyLists::LimitOvershoot);
    EXPECT_EQ(int64_t(reply.size()), Traffic(user));

    // The next request is refused by the count.
    EXPECT_EQ(Exchange(proxy, GetRequest(origin.Port(), "/big")),
              ProxyReply(ForbiddenStatus, {"You exceed traffic limit. ", "Access deny"}));
}

TEST_F(SessionTest, UploadLimitCutsTheTunnelAfterTheCrossingBrowserChunk)
{
    // A target that takes everything and never answers: only the browser's
    // chunks can end the tunnel.
    const int listener = testsupport::ListenLoopback();
    ASSERT_GE(listener, 0);
    const std::string target = "127.0.0.1:" + std::to_string(testsupport::LocalPort(listener));
    AllowTunnelsTo(testsupport::LocalPort(listener));

    const uint16_t proxy = StartProxy();
    // An Upload-only limit of 3000, so the first 2000 bytes stay under it.
    const UserPtr user = AddUser(3000, 0, true, Upload);
    const int fd = testsupport::ConnectLoopback(proxy);
    ASSERT_GE(fd, 0);
    testsupport::SendText(fd, "CONNECT " + target + " HTTP/1.1\r\n\r\n");
    ReadExactly(fd, std::string_view("HTTP/1.0 200 Connection established\r\n\r\n").size());
    const int received = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(received, 0);
    // Below the limit the browser's bytes go through.
    testsupport::SendText(fd, std::string(2000, 'u'));
    EXPECT_EQ(ReadExactly(received, 2000), std::string(2000, 'u'));
    // The chunk that crosses the limit is passed on, then the tunnel ends.
    testsupport::SendText(fd, std::string(2000, 'v'));
    // rest holds what reached the target of the crossing chunk before the close. With 2000 + 2000
    // = 4000 the count passes 3000.
    const testsupport::ReadResult rest = testsupport::ReadToEnd(received, 10000);
    EXPECT_EQ(rest.End, testsupport::ReadEnd::Closed) << "the tunnel stayed open";
    // The browser's side must end too, not hang until the timeout.
    EXPECT_NE(testsupport::ReadToEnd(fd, 10000).End, testsupport::ReadEnd::TimedOut);
    ::close(fd);
    ::close(received);
    ::close(listener);
    ASSERT_TRUE(WaitRemoved(1));
    EXPECT_GT(Traffic(user), 3000);
    EXPECT_LE(Traffic(user), 3000 + ProxyLists::LimitOvershoot);
    // Only browser bytes that reached the target are counted; the CONNECT head is not.
    EXPECT_EQ(Traffic(user), int64_t(2000 + rest.Bytes.size()));
}

TEST_F(SessionTest, ForwardedHeadIsCountedAndTheRelayGoesOnBelowTheLimit)
{
    LoopbackServer origin("small answer");
    const uint16_t proxy = StartProxy();
    // Room for the head: the answer comes whole, the head is what counted.
    const UserPtr roomy = AddUser(1000, 0, true, Upload);
    EXPECT_EQ(Exchange(proxy, GetRequest(origin.Port(), "/")), origin.Response());
    ASSERT_TRUE(WaitRemoved(1));
    ASSERT_EQ(origin.Received().size(), 1u);
    EXPECT_EQ(Traffic(roomy), int64_t(origin.Received()[0].size()));

    // A head that takes the count past the limit is passed on and counted;
    // the proxy then closes (with nothing more relayed), and the next
    // request is refused.
    RemoveAllUsers();
    const UserPtr tight = AddUser(10, 0, true, Upload);
    const int fd = testsupport::ConnectLoopback(proxy);
    ASSERT_GE(fd, 0);
    testsupport::SendText(fd, GetRequest(origin.Port(), "/"));
    EXPECT_NE(testsupport::ReadToEnd(fd).End, testsupport::ReadEnd::TimedOut);
    ::close(fd);
    ASSERT_TRUE(WaitRemoved(2));
    ASSERT_EQ(origin.Received().size(), 2u);
    // The count is exactly the forwarded head, which alone passes the limit of 10.
    EXPECT_EQ(Traffic(tight), int64_t(origin.Received()[1].size()));
    EXPECT_EQ(Exchange(proxy, GetRequest(origin.Port(), "/")),
              ProxyReply(ForbiddenStatus, {"You exceed traffic limit. ", "Access deny"}));
}

TEST_F(SessionTest, ZeroLimitNeverCuts)
{
    LoopbackServer origin(std::string(50000, 'z'));
    const uint16_t proxy = StartProxy();
    // A limit of 0 with a count already at 1e9: nothing is cut, and the whole response is added on
    // top.
    const UserPtr user = AddUser(0, 1'000'000'000, true, Download);
    EXPECT_EQ(Exchange(proxy, GetRequest(origin.Port(), "/big")), origin.Response());
    ASSERT_TRUE(WaitRemoved(1));
    EXPECT_EQ(Traffic(user), 1'000'000'000 + int64_t(origin.Response().size()));
}

TEST_F(SessionTest, DeletedUserKeepsCountingIntoItsDetachedRecord)
{
    LoopbackServer echo("", LoopbackServer::Mode::Echo);
    AllowTunnelsTo(echo.Port());
    const uint16_t proxy = StartProxy();
    std::weak_ptr<ProxyUser> watched = AddUser(0, 0, true, UploadDownload);
    const std::string target = "127.0.0.1:" + std::to_string(echo.Port());

    const int fd = testsupport::ConnectLoopback(proxy);
    ASSERT_GE(fd, 0);
    testsupport::SendText(fd, "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
    ReadExactly(fd, std::string_view("HTTP/1.0 200 Connection established\r\n\r\n").size());
    // The tunnel's request keeps its user, so removing all users mid-tunnel must not stop the
    // counting.
    RemoveAllUsers();
    const std::string payload(5000, 'q');
    testsupport::SendText(fd, payload);
    EXPECT_EQ(ReadExactly(fd, payload.size()), payload);
    ::close(fd);
    ASSERT_TRUE(WaitRemoved(1));

    // 5000 bytes up plus 5000 echoed gives 10000, counted into the object the request still holds.
    // The weak_ptr reaches that same object, though the lists no longer contain it.
    const UserPtr detached = activity->Ended()[0]->User;
    ASSERT_NE(detached, nullptr);
    EXPECT_EQ(Traffic(detached), 10000);
    EXPECT_EQ(watched.lock(), detached);
    EXPECT_TRUE(lists->Users().empty());
}

TEST_F(SessionTest, SilentClientDoesNotBlockOthers)
{
    LoopbackServer origin("still served");
    const uint16_t proxy = StartProxy();
    // A connection that never sends anything must not hold up the next client's request.
    const int silent = testsupport::ConnectLoopback(proxy);
    ASSERT_GE(silent, 0);
    EXPECT_EQ(Curl(proxy, Url(origin.Port(), "/")), "still served");
    ::close(silent);
}

// The kernel ids of this process's session threads (named so for ps and
// debuggers).
std::set<std::string> SessionThreads()
{
    std::set<std::string> ids;
    // Linux only: /proc/self/task has one entry per thread, with the thread's name in comm.
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "session")
            ids.insert(task.path().filename());
    }
    return ids;
}

TEST_F(SessionTest, AFinishedSessionsThreadServesTheNextConnection)
{
    LoopbackServer origin("again");
    const uint16_t proxy = StartProxy();
    std::set<std::string> afterFirst;
    // Three runs in a row. After each, no session is live and at least one thread is waiting.
    for (std::size_t i = 1; i <= 3; ++i) {
        EXPECT_EQ(Curl(proxy, Url(origin.Port(), "/")), "again");
        ASSERT_TRUE(WaitRemoved(i));
        ASSERT_TRUE(testsupport::WaitUntil(
            [] { return Session::LiveSessions() == 0 && Session::WaitingThreads() > 0; }));
        const std::set<std::string> now = SessionThreads();
        ASSERT_FALSE(now.empty());
        // The first run's threads are the reference set for the later runs.
        if (i == 1)
            afterFirst = now;
        // No new session thread: the waiting one served the connection.
        EXPECT_TRUE(std::includes(afterFirst.begin(), afterFirst.end(), now.begin(), now.end()));
    }
}

TEST_F(SessionTest, IdleSessionThreadsEndAfterTheirWait)
{
    // A short idle wait, set before the proxy starts.
    threadIdleWait = std::chrono::milliseconds(300);
    LoopbackServer origin("once");
    const uint16_t proxy = StartProxy();
    EXPECT_EQ(Curl(proxy, Url(origin.Port(), "/")), "once");
    ASSERT_TRUE(WaitRemoved(1));
    // Its thread waits for another session a while; nobody comes, and it
    // ends. (Threads of earlier tests in this process end after their own
    // wait of 10 s.)
    ASSERT_TRUE(testsupport::WaitUntil([] { return Session::WaitingThreads() > 0; }));
    EXPECT_FALSE(SessionThreads().empty());
    EXPECT_TRUE(testsupport::WaitUntil([] { return SessionThreads().empty(); }, 15000));
    // The thread leaving the pool is also taken off the waiting count.
    EXPECT_EQ(Session::WaitingThreads(), 0);
}

TEST_F(SessionTest, ControlCharactersAreRefusedBeforeTheDisplay)
{
    LoopbackServer outer("never");
    const uint16_t proxy = StartProxy(outer.Port(), "127.0.0.1");
    const UserPtr user = AddUser(0, 0, true, UploadDownload);
    const std::string bad400 = ProxyReply(BadRequestStatus, {std::string(InvalidHeaderLine)});
    EXPECT_EQ(Exchange(proxy, "GET http://evil\x01host/a\x02\x1f"
                              "b HTTP/1.1\r\n\r\n"),
              bad400);
    EXPECT_EQ(Exchange(proxy, "GET /a HTTP/1.1\r\nHost: evil\x01host\x1b\r\n\r\n"), bad400);
    EXPECT_EQ(outer.Connections(), 0);
    EXPECT_TRUE(activity->Started().empty());
    EXPECT_TRUE(History(user).empty());
}

} // namespace
