// The access log's line for each kind of request, through real sessions on
// loopback, and a real report tool reading what curl's requests left.
#include "tests/proxy/engine/EngineFixture.h"
#include "tests/proxy/engine/LoopbackServer.h"
#include "tests/support/FileTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace zelto::proxy;
using enginetest::Exchange;
using enginetest::LoopbackServer;
using enginetest::RunCommand;
using enginetest::Url;

// Breaks a line at runs of whitespace with stream extraction, so leading and trailing blanks
// vanish and an empty line gives no fields. The URL, user and type columns therefore need their
// own blanks escaped, or a line would split into more than ten fields.
std::vector<std::string> Split(const std::string &line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; in >> field;)
        fields.push_back(field);
    return fields;
}

// Each test gets its own temporary directory, so access.log and any rotated files in it belong to
// that test alone.
class AccessLogLines : public enginetest::EngineFixture
{
protected:
    // Replaces the fixture's accessLog before the test body runs with one that writes access.log
    // in this test's directory, with every other setting at its default.
    void SetUp() override
    {
        AccessLogSettings settings;
        settings.Path = testsupport::LocalPath(LogPath());
        accessLog = std::make_shared<AccessLog>(settings);
    }
    // The same path serves the log's settings (through LocalPath) and the file reads, so both
    // always name one file.
    QString LogPath() const { return dir.filePath("access.log"); }
    // The lines written so far, once every finished session has handed its
    // line over.
    std::vector<std::string> Lines(std::size_t expected)
    {
        // Each pass flushes before reading, so lines still held in memory reach the file.
        // WaitUntil stops once at least `expected` lines are there, and more may be present.
        // Callers compare the size exactly, which also catches a wait that timed out short.
        std::vector<std::string> lines;
        testsupport::WaitUntil([&] {
            accessLog->Flush();
            lines = testsupport::ReadFileLines(LogPath());
            return lines.size() >= expected;
        });
        return lines;
    }
    // Deleted with its contents when the fixture is destroyed, rotated files included.
    QTemporaryDir dir;
};

// A request's line is handed over before the browser sees the close, so a
// stop that comes right after the answer still writes it.
TEST_F(AccessLogLines, EachLineIsHandedOverBeforeTheBrowserSeesTheClose)
{
    LoopbackServer ok("served");
    AddPolicy("/blocked", Error404);
    AddPolicy("/dropped", DropRequest);
    const uint16_t proxy = StartProxy();
    // One relayed request, one answered by a 404 policy and one dropped, so each outcome is
    // checked for a line that is already written by the time the browser's exchange returns.
    for (const std::string path : {"/page", "/blocked", "/dropped"}) {
        SCOPED_TRACE(path);
        const std::string answer = Exchange(proxy, testsupport::GetRequest(ok.Port(), path));
        EXPECT_EQ(answer.find("<still open>"), std::string::npos);
        // Flushes once with no polling, so the line must already be with the log when Exchange
        // returns. Each pass adds one line, so the newest line belongs to this path.
        accessLog->Flush(); // no waiting for a session
        const std::vector<std::string> lines = testsupport::ReadFileLines(LogPath());
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find(Url(ok.Port(), path)), std::string::npos) << lines.back();
    }
}

// What a line says after its time and elapsed fields.
struct Expected
{
    // Written as in the log, for example "TCP_MISS/200" or "TCP_DENIED/000" for a drop.
    std::string Action; // action/code
    std::string Bytes;  // "" : any number above 0
    // The remaining columns in log order, with "-" where a line has no value.
    std::string Method, Url, User, Hierarchy, Type;
};

TEST_F(AccessLogLines, EachKindOfRequest)
{
    // The type is sent as "text/HTML; charset=utf-8", yet the cases expect "text/html": the log
    // lowercases it and drops the parameters. The bytes column is the whole reply, head and body
    // together, which is why it is checked against okReply.size().
    const std::string okReply = "HTTP/1.1 200 OK\r\nContent-Type: text/HTML; charset=utf-8\r\n"
                                "Content-Length: 5\r\n\r\nhello";
    // A 304 answer carries no Content-Type, so its line has "-" in the type column.
    const std::string notModified = "HTTP/1.1 304 Not Modified\r\nETag: \"x\"\r\n\r\n";
    const std::string missing =
        "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n\r\nno\n";
    LoopbackServer ok(LoopbackServer::Whole{okReply});
    LoopbackServer unchanged(LoopbackServer::Whole{notModified});
    LoopbackServer gone(LoopbackServer::Whole{missing});
    // The echo servers answer tunnels. Each "ping" sent through one comes back unchanged.
    LoopbackServer echo("", LoopbackServer::Mode::Echo);
    // Its 200000-byte answer is far more than the 1000 bytes the early-closing browser reads, so
    // that session ends with the answer still being relayed.
    LoopbackServer gated(std::string(200000, 'g'), LoopbackServer::Mode::HttpGated);
    LoopbackServer ok6(LoopbackServer::Whole{okReply}, LoopbackServer::On::IPv6);
    LoopbackServer echo6("", LoopbackServer::Mode::Echo, LoopbackServer::On::IPv6);
    // Answers "100 Continue" to the head and its final answer after the body.
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    LoopbackServer continuing("posted", LoopbackServer::Mode::HttpWholeStream);
    continuing.InterimFirst(interim);
    continuing.AnswerAfter("body");
    // The bracketed spelling the log is expected to use for an IPv6 origin.
    const auto url6 = [](uint16_t port, const std::string &path) {
        return "http://[::1]:" + std::to_string(port) + path;
    };
    // Relayed and tunnelled requests name the address contacted. Refusals the proxy answers itself
    // use HIER_NONE.
    const std::string direct = "HIER_DIRECT/127.0.0.1";
    const std::string none = "HIER_NONE/-";
    // A refusal's bytes column is the size of the proxy's own reply, built from the same status
    // and lines. The expected count therefore follows any change to the reply text.
    const auto refusal = [](std::string_view status, std::vector<std::string> lines) {
        return std::to_string(ProxyReply(status, lines).size());
    };
    const auto get = [](uint16_t port, const std::string &path) {
        return testsupport::GetRequest(port, path);
    };
    // A tunnel to an echo server that one "ping" goes through.
    const auto tunnelPing = [](uint16_t proxy, const std::string &target) {
        const int fd = testsupport::ConnectLoopback(proxy);
        testsupport::SendText(fd,
                              "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
        enginetest::ReadExactly(fd, ConnectEstablishedReply.size());
        testsupport::SendText(fd, "ping");
        EXPECT_EQ(enginetest::ReadExactly(fd, 4), "ping");
        ::close(fd);
    };

    struct Case
    {
        const char *Name;
        // Run after the lists are replaced and before the proxy starts, so a case sees only the
        // users, policies and tunnel ports it sets itself.
        std::function<void()> Prepare; // on fresh lists
        std::function<void(uint16_t proxy)> Browse;
        Expected Line;
    };
    // Cases run in this order, and each adds one line to the shared log. Percent escapes in a URL
    // stay as they are, while the blank-free form of quotes (%22, %27) keeps the line at ten
    // fields.
    const Case cases[] = {
        {"relayed 200 for a user",
         [&] { AddUser(0, 0, true, Download)->Name = "ann lee"; },
         [&](uint16_t proxy) { Exchange(proxy, get(ok.Port(), "/page")); },
         {"TCP_MISS/200", std::to_string(okReply.size()), "GET", Url(ok.Port(), "/page"),
          "ann%20lee", direct, "text/html"}},
        {"relayed 304",
         nullptr,
         [&](uint16_t proxy) { Exchange(proxy, get(unchanged.Port(), "/")); },
         {"TCP_MISS/304", std::to_string(notModified.size()), "GET", Url(unchanged.Port(), "/"),
          "-", direct, "-"}},
        {"relayed 404 from the origin",
         nullptr,
         [&](uint16_t proxy) { Exchange(proxy, get(gone.Port(), "/x")); },
         {"TCP_MISS/404", std::to_string(missing.size()), "GET", Url(gone.Port(), "/x"), "-",
          direct, "text/plain"}},
        {"tunnel",
         [&] { AllowTunnelsTo(echo.Port()); },
         [&](uint16_t proxy) { tunnelPing(proxy, "127.0.0.1:" + std::to_string(echo.Port())); },
         {"TCP_TUNNEL/200", std::to_string(ConnectEstablishedReply.size() + 4), "CONNECT",
          "127.0.0.1:" + std::to_string(echo.Port()), "-", direct, "-"}},
        // The address contacted in its one spelling, however the URL spelt it.
        {"relayed from an IPv6 origin",
         nullptr,
         [&](uint16_t proxy) {
             // The URL spells the address as 0:0::1, but the line must show [::1] and
             // HIER_DIRECT/::1, the address in its one canonical form.
             Exchange(proxy, "GET http://[0:0::1]:" + std::to_string(ok6.Port()) +
                                 "/six HTTP/1.1\r\n\r\n");
         },
         {"TCP_MISS/200", std::to_string(okReply.size()), "GET", url6(ok6.Port(), "/six"), "-",
          "HIER_DIRECT/::1", "text/html"}},
        {"tunnel to an IPv6 target",
         [&] { AllowTunnelsTo(echo6.Port()); },
         [&](uint16_t proxy) { tunnelPing(proxy, "[::1]:" + std::to_string(echo6.Port())); },
         {"TCP_TUNNEL/200", std::to_string(ConnectEstablishedReply.size() + 4), "CONNECT",
          "[::1]:" + std::to_string(echo6.Port()), "-", "HIER_DIRECT/::1", "-"}},
        {"client not in the users list: 403",
         [&] { AddUser(0, 0, true, Download, "10.9.9.9"); },
         [&](uint16_t proxy) { Exchange(proxy, get(ok.Port(), "/")); },
         {"TCP_DENIED/403", refusal(ForbiddenStatus, {std::string(AccessDenyLine)}), "GET",
          Url(ok.Port(), "/"), "-", none, "-"}},
        {"disabled user: 403 with the name",
         [&] { AddUser(0, 0, false, Download)->Name = "bob"; },
         [&](uint16_t proxy) { Exchange(proxy, get(ok.Port(), "/")); },
         {"TCP_DENIED/403",
          refusal(ForbiddenStatus, {std::string(AccountDisabledLine), std::string(AccessDenyLine)}),
          "GET", Url(ok.Port(), "/"), "bob", none, "-"}},
        {"policy: 404",
         [&] { AddPolicy("/blocked", Error404); },
         [&](uint16_t proxy) { Exchange(proxy, get(ok.Port(), "/blocked")); },
         {"TCP_DENIED/404", refusal(NotFoundStatus, {std::string(HostNotFoundLine)}), "GET",
          Url(ok.Port(), "/blocked"), "-", none, "-"}},
        {"tunnel port not listed: 403",
         nullptr,
         [&](uint16_t proxy) {
             // No case before this one allowed port 25 on the fresh lists, so the CONNECT is
             // refused with 403.
             Exchange(proxy, "CONNECT 127.0.0.1:25 HTTP/1.1\r\nHost: 127.0.0.1:25\r\n\r\n");
         },
         {"TCP_DENIED/403", refusal(ForbiddenStatus, {std::string(AccessDenyLine)}), "CONNECT",
          "127.0.0.1:25", "-", none, "-"}},
        {"policy: drop",
         [&] { AddPolicy("/dropped", DropRequest); },
         [&](uint16_t proxy) { Exchange(proxy, get(ok.Port(), "/dropped")); },
         {"TCP_DENIED/000", "0", "GET", Url(ok.Port(), "/dropped"), "-", none, "-"}},
        {"malformed: 400",
         nullptr,
         [&](uint16_t proxy) { Exchange(proxy, "NOT HTTP\r\n\r\n"); },
         {"TCP_DENIED/400", refusal(BadRequestStatus, {std::string(InvalidHeaderLine)}), "NONE",
          "error:invalid-request", "-", none, "-"}},
        {"framing: 400",
         nullptr,
         [&](uint16_t proxy) {
             // Two different Content-Length values make the framing invalid. The request line
             // still parsed, so the line keeps POST and the URL, unlike the malformed case's NONE
             // and error:invalid-request.
             Exchange(proxy, "POST " + Url(ok.Port(), "/form") +
                                 " HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabc");
         },
         {"TCP_DENIED/400", refusal(BadRequestStatus, {std::string(InvalidHeaderLine)}), "POST",
          Url(ok.Port(), "/form"), "-", none, "-"}},
        {"loop: 508",
         nullptr,
         [&](uint16_t proxy) {
             // A Via header carrying this process's own token marks the request as having passed
             // here already, so the proxy answers 508 instead of relaying it.
             Exchange(proxy, "GET " + Url(ok.Port(), "/") + " HTTP/1.1\r\nHost: x\r\nVia: 1.1 " +
                                 ProcessViaToken() + "\r\n\r\n");
         },
         {"TCP_DENIED/508", refusal(LoopDetectedStatus, {std::string(LoopDetectedLine)}), "GET",
          Url(ok.Port(), "/"), "-", none, "-"}},
        {"browser closed early",
         nullptr,
         [&](uint16_t proxy) {
             // Closes after 1000 bytes of the gated answer. The line is then MISS_ABORTED, and its
             // byte count only needs to be above zero.
             const int fd = testsupport::ConnectLoopback(proxy);
             testsupport::SendText(fd, get(gated.Port(), "/big"));
             enginetest::ReadExactly(fd, 1000);
             ::close(fd);
         },
         {"TCP_MISS_ABORTED/200", "", "GET", Url(gated.Port(), "/big"), "-", direct, "-"}},
        // The interim answer and the final one reach the proxy apart: the
        // final one comes only after the browser has seen the first.
        {"POST expecting 100-continue: the final status",
         nullptr,
         [&](uint16_t proxy) {
             // The interim answer must be read before the body is sent, because the server gives
             // its final answer only after "body" arrives. The line logs the final status, and its
             // bytes cover both answers.
             const int fd = testsupport::ConnectLoopback(proxy);
             testsupport::SendText(fd, "POST " + Url(continuing.Port(), "/form") +
                                           " HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n"
                                           "Expect: 100-continue\r\n\r\n");
             EXPECT_EQ(enginetest::ReadExactly(fd, interim.size()), interim);
             testsupport::SendText(fd, "body");
             EXPECT_EQ(testsupport::ReadAll(fd), continuing.Response());
             ::close(fd);
         },
         {"TCP_MISS/200", std::to_string(interim.size() + continuing.Response().size()), "POST",
          Url(continuing.Port(), "/form"), "-", direct, "-"}},
        {"blanks and quotes in the URL",
         nullptr,
         [&](uint16_t proxy) { Exchange(proxy, get(ok.Port(), "/a%20b\"c'd")); },
         {"TCP_MISS/200", std::to_string(okReply.size()), "GET", Url(ok.Port(), "/a%20b%22c%27d"),
          "-", direct, "text/html"}},
    };
    // Counts the lines expected so far. The log is never reset between cases, so after case n it
    // must hold exactly n lines, with this case's line last.
    std::size_t written = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        lists = std::make_shared<ProxyLists>();
        if (c.Prepare)
            c.Prepare();
        const uint16_t proxy = StartProxy();
        // Taken before browsing, so the line's time field, Unix seconds with a fraction, must not
        // fall below it. The 1 ms slack allows for that field's rounding, and 30 seconds bounds it
        // from above.
        const auto before = std::chrono::system_clock::now();
        c.Browse(proxy);
        const std::vector<std::string> lines = Lines(++written);
        ASSERT_EQ(lines.size(), written);
        const std::vector<std::string> fields = Split(lines.back());
        // Time, elapsed, client, action/code, bytes, method, URL, user, hierarchy and type. Any
        // stray blank inside a value shows up here as a wrong count.
        ASSERT_EQ(fields.size(), 10u) << lines.back();
        const double time = std::stod(fields[0]);
        const double start = std::chrono::duration<double>(before.time_since_epoch()).count();
        EXPECT_GE(time, start - 0.001) << lines.back();
        EXPECT_LT(time, start + 30) << lines.back();
        EXPECT_GE(std::stoll(fields[1]), 0);
        // Every case browses from loopback over IPv4, so the client column is always 127.0.0.1.
        EXPECT_EQ(fields[2], "127.0.0.1");
        EXPECT_EQ(fields[3], c.Line.Action);
        if (c.Line.Bytes.empty())
            EXPECT_GT(std::stoll(fields[4]), 0);
        else
            EXPECT_EQ(fields[4], c.Line.Bytes);
        EXPECT_EQ(fields[5], c.Line.Method);
        EXPECT_EQ(fields[6], c.Line.Url);
        EXPECT_EQ(fields[7], c.Line.User);
        EXPECT_EQ(fields[8], c.Line.Hierarchy);
        EXPECT_EQ(fields[9], c.Line.Type);
        // Stops the last started server before the next case starts its own proxy on fresh lists.
        servers.back()->Stop();
    }
    // Releases the gated server's held answer at the end, after the early-closing case has already
    // been checked.
    gated.OpenGate();
}

TEST_F(AccessLogLines, SilentConnectionsLeaveNoLine)
{
    // A connection that sends no head is closed after 200 ms instead of being held open.
    headTimeout = std::chrono::milliseconds(200);
    const uint16_t proxy = StartProxy();
    ::close(testsupport::ConnectLoopback(proxy)); // nothing sent at all
    const int silent = testsupport::ConnectLoopback(proxy);
    EXPECT_EQ(testsupport::ReadToEnd(silent).End, testsupport::ReadEnd::Closed);
    ::close(silent);
    LoopbackServer ok("x");
    Exchange(proxy, testsupport::GetRequest(ok.Port(), "/only"));
    // Only the one real request may have written a line. A line from either silent connection
    // would raise the count or take its place.
    const std::vector<std::string> lines = Lines(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Split(lines[0])[6], Url(ok.Port(), "/only"));
}

// logrotate's move and SIGHUP's reopen, and rotation by size, while
// requests come and tunnels stay open across them: every request has
// exactly one line in one of the files.
TEST_F(AccessLogLines, NoLineLostOrDoubledAcrossRotationsWithSessionsOpen)
{
    // The files are rotated by size at 4096 bytes. Keep is high enough that no rotated file is
    // deleted during the test, so every line can still be counted at the end.
    AccessLogSettings settings;
    settings.Path = testsupport::LocalPath(LogPath());
    settings.Rotation = LogRotation::BySize;
    settings.MaxBytes = 4096;
    settings.Keep = 999;
    accessLog->Apply(settings);
    LoopbackServer origin("x");
    LoopbackServer echo("", LoopbackServer::Mode::Echo);
    AllowTunnelsTo(echo.Port());
    const uint16_t proxy = StartProxy();
    const std::string tunnelTarget = "127.0.0.1:" + std::to_string(echo.Port());
    // 16 tunnels plus 4 threads of 60 requests give 256 requests, and so 256 lines in all.
    constexpr int Tunnels = 16, Threads = 4, Each = 60;
    std::vector<int> tunnels;
    // The tunnels open before the rotator starts and end after many moves, so their lines are
    // written long after the file they began under was renamed.
    for (int i = 0; i < Tunnels; ++i) {
        const int fd = testsupport::ConnectLoopback(proxy);
        ASSERT_GE(fd, 0);
        testsupport::SendText(fd, "CONNECT " + tunnelTarget + " HTTP/1.1\r\nHost: " + tunnelTarget +
                                      "\r\n\r\n");
        ASSERT_EQ(enginetest::ReadExactly(fd, ConnectEstablishedReply.size()),
                  ConnectEstablishedReply);
        tunnels.push_back(fd);
    }
    std::atomic<bool> browsing{true};
    // Renames access.log as logrotate would, then asks the log to reopen as a SIGHUP would, every
    // 5 ms. A rename with no access.log in place just returns false. Each pass uses a new name, so
    // no moved file is overwritten.
    std::thread rotator([&] {
        for (int n = 1; browsing; ++n) {
            QFile::rename(LogPath(), dir.filePath(QString("moved.%1").arg(n)));
            accessLog->Reopen();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::vector<std::thread> browsers;
    for (int t = 0; t < Threads; ++t)
        browsers.emplace_back([&, t] {
            for (int i = 0; i < Each; ++i)
                Exchange(proxy,
                         testsupport::GetRequest(origin.Port(), "/" + std::to_string(t) + "-" +
                                                                    std::to_string(i)));
        });
    for (std::thread &browser : browsers)
        browser.join();
    // The tunnels end after the files moved many times.
    for (const int fd : tunnels) {
        // The echo proves each tunnel survived the moves. Closing it ends the session, which is
        // when its line is written.
        testsupport::SendText(fd, "ping");
        EXPECT_EQ(enginetest::ReadExactly(fd, 4), "ping");
        ::close(fd);
    }
    // The rotator stops only after the tunnels have closed, so their lines also face moves in
    // progress.
    browsing = false;
    rotator.join();
    const std::size_t expected = Tunnels + Threads * Each;
    std::multiset<std::string> urls;
    std::size_t files = 0;
    // Rereads every file in the directory on each pass: access.log, the moved.N files and any size
    // rotations. Counts are reset each time, so a pass reflects one whole reading.
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        accessLog->Flush();
        urls.clear();
        files = 0;
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files)) {
            ++files;
            for (const std::string &line : testsupport::ReadFileLines(dir.filePath(name)))
                urls.insert(Split(line).at(6));
        }
        return urls.size() >= expected;
    }));
    // More than three files shows that moves and size rotations really happened during the run.
    EXPECT_GT(files, 3u);
    // An exact total rules out both lost and doubled lines across all the files together.
    EXPECT_EQ(urls.size(), expected);
    // All 16 tunnels share one target, so its count must be 16.
    EXPECT_EQ(urls.count(tunnelTarget), std::size_t(Tunnels));
    for (int t = 0; t < Threads; ++t)
        for (int i = 0; i < Each; ++i)
            EXPECT_EQ(
                urls.count(Url(origin.Port(), "/" + std::to_string(t) + "-" + std::to_string(i))),
                1u);
}

// GoAccess, as Debian ships it, reads the log curl's browsing left and counts
// the same requests, clients and bytes.
TEST_F(AccessLogLines, GoAccessCountsWhatCurlDid)
{
    // The test depends on an installed goaccess and is skipped without one.
    if (RunCommand("command -v goaccess").empty())
        GTEST_SKIP() << "goaccess is not installed (scripts/deps.sh installs it)";
    LoopbackServer origin(std::string(3000, 'o'));
    AllowTunnelsTo(origin.Port());
    AddPolicy("/refused", Error404);
    AddPolicy("/dropped", DropRequest);
    const uint16_t proxy = StartProxy();
    // Unsets no_proxy so curl sends loopback URLs through the proxy. The -w output gives the
    // header and body sizes curl received, which are summed below.
    const std::string curl = "env -u no_proxy -u NO_PROXY curl -s -o /dev/null --max-time 10 -x "
                             "http://127.0.0.1:" +
                             std::to_string(proxy) + " -w '%{size_header} %{size_download}\\n' ";
    struct Request
    {
        const char *Source;
        std::string Url;
        const char *Options = "";
    };
    // Three source addresses, each bound with --interface, give three distinct visitors. The
    // tunnel request leaves a single CONNECT line, so six requests mean six lines.
    const Request requests[] = {
        {"127.0.0.1", Url(origin.Port(), "/a")},
        {"127.0.0.1", Url(origin.Port(), "/b")},
        {"127.0.0.2", Url(origin.Port(), "/a")},
        {"127.0.0.2", Url(origin.Port(), "/refused")},
        {"127.0.0.3", Url(origin.Port(), "/dropped")},
        // A tunnel: CONNECT to the origin's port, then the request inside it.
        {"127.0.0.3", Url(origin.Port(), "/through"), "--proxytunnel"},
    };
    // The total of what curl reports having received, which GoAccess's bandwidth must match.
    int64_t bytes = 0;
    for (const Request &request : requests) {
        const std::string out = RunCommand(curl + "--interface " + request.Source + " " +
                                           request.Options + " '" + request.Url + "'");
        int64_t head = 0, body = 0;
        std::istringstream(out) >> head >> body;
        bytes += head + body;
    }
    // All six lines must be written before GoAccess reads the file. The joined text is printed if
    // the count is wrong.
    std::vector<std::string> lines = Lines(std::size(requests));
    std::string all;
    for (const std::string &line : lines)
        all += line + "\n";
    ASSERT_EQ(lines.size(), std::size(requests)) << all;

    const QString report = dir.filePath("report.json");
    // The format maps the columns in order: %x takes the seconds before the dot with the fraction
    // skipped, %~%L takes the elapsed time, %h the client, %^/%s skips the action and takes the
    // status, then %b bytes, %m method and %U URL. A date format of %s reads the seconds as Unix
    // time.
    RunCommand("goaccess --no-global-config '" + testsupport::LocalPath(LogPath()) +
               "' --log-format='%x.%^ %~%L %h %^/%s %b %m %U' --date-format=%s "
               "--time-format=%s -o '" +
               testsupport::LocalPath(report) + "' 2>&1");
    const QJsonObject general =
        QJsonDocument::fromJson(QByteArray::fromStdString(testsupport::ReadFileBytes(report)))
            .object()
            .value("general")
            .toObject();
    ASSERT_FALSE(general.isEmpty()) << testsupport::ReadFileBytes(report);
    // One request for each curl run, the dropped one included.
    EXPECT_EQ(general.value("total_requests").toInt(), int(std::size(requests)));
    // A drop has no status; GoAccess counts its line as failed.
    EXPECT_EQ(general.value("valid_requests").toInt(), int(std::size(requests)) - 1);
    EXPECT_EQ(general.value("failed_requests").toInt(), 1);
    // The three loopback source addresses used above.
    EXPECT_EQ(general.value("unique_visitors").toInt(), 3);
    // The bytes on the lines, summed by GoAccess, must equal what curl reported receiving.
    EXPECT_EQ(general.value("bandwidth").toInteger(), bytes);
}

} // namespace
