/*
 * Tests the request-head code from end to end: ScanHead finding where a head ends, ParseRequest
 * choosing one target and one body framing, CarriesVia spotting the proxy's own Via entry,
 * ForwardedHead rewriting a head for the next hop, ProxyReply, and the readers of reply heads.
 * Most tests are gtest value tables: each row is a struct, and the last argument of each
 * INSTANTIATE_TEST_SUITE_P turns the row's name into the test's name. A random-input test feeds
 * 20000 generated heads to the shared invariant checker with a fixed seed, so any failure repeats.
 */
#include "proxy/engine/Request.h"
#include "tests/proxy/engine/RequestInvariants.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace zelto::proxy;
using namespace std::string_literals;
using namespace std::string_view_literals;

namespace {

// --- End of the head ---------------------------------------------------------

struct ScanCase
{
    // The suite's name generator turns this into the test's name, so it must be unique in the
    // table and use only letters, digits and underscores, as gtest requires.
    const char *name;
    std::string received;
    HeadScan::Result status;
    // Begin and End are compared only for a Complete row, so other rows leave them at zero.
    std::size_t begin = 0;
    std::size_t end = 0;
};

// An empty fixture; it exists only so that TEST_P and INSTANTIATE_TEST_SUITE_P have a class to
// carry the ScanCase rows.
class ScanHeadTable : public ::testing::TestWithParam<ScanCase>
{
};

TEST_P(ScanHeadTable, FindsTheEmptyLine)
{
    const ScanCase &c = GetParam();
    const HeadScan whole = ScanHead(c.received);
    EXPECT_EQ(whole.Status, c.status);
    // Incomplete, NoRequest and TooLarge rows say nothing about where a head lies, so the bounds
    // are checked only here.
    if (c.status == HeadScan::Complete) {
        EXPECT_EQ(whole.Begin, c.begin);
        EXPECT_EQ(whole.End, c.end);
    }
    // Byte by byte, as a slow client writes it, the same head is found.
    HeadScan piecewise;
    // Each call sees one more byte and is told how many bytes the previous call had already seen,
    // so the scanner must resume without losing a line end split across calls, as with
    // CutInTheEmptyLine. For the empty row the loop never runs, so the default-constructed scan
    // must compare equal to the whole one.
    for (std::size_t size = 1; size <= c.received.size(); ++size) {
        piecewise = ScanHead(std::string_view(c.received).substr(0, size), size - 1);
        if (piecewise.Status != HeadScan::Incomplete)
            break;
    }
    // Only Status and End are compared with the one-shot scan; the piecewise Begin is not checked
    // here.
    EXPECT_EQ(piecewise.Status, whole.Status);
    EXPECT_EQ(piecewise.End, whole.End);
}

const std::string Get = "GET http://h/ HTTP/1.1\r\nHost: h\r\n";
// MaxHeadSize bytes with no line break, used to build heads that end exactly at the limit or one
// byte past it.
const std::string Filler(MaxHeadSize, 'a');

// Worked bounds: "GET / HTTP/1.0\nHost: h\n\n" is 15 + 8 + 1 = 24 bytes; in EmptyLinesFirst the
// leading "\r\n\n" is skipped, so Begin is 3 and End is 3 + 16 + 2 = 21. A NUL before the method
// means NoRequest, but inside the line it does not stop the scan. "G" + (MaxHeadSize - 5) + 4
// bytes ends exactly at MaxHeadSize and is Complete; one more leading byte makes it TooLarge. A
// full buffer with no empty line is TooLarge, not Incomplete.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanHeadTable,
    ::testing::Values(
        ScanCase{"Nothing", "", HeadScan::Incomplete},
        ScanCase{"RequestLineOnly", "GET http://h/ HTTP/1.1\r\n", HeadScan::Incomplete},
        ScanCase{"NoEmptyLineYet", Get, HeadScan::Incomplete},
        ScanCase{"CutInTheEmptyLine", Get + "\r", HeadScan::Incomplete},
        ScanCase{"Whole", Get + "\r\n", HeadScan::Complete, 0, Get.size() + 2},
        ScanCase{"BodyAfterIt", Get + "\r\nx=1\r\n\r\n", HeadScan::Complete, 0, Get.size() + 2},
        ScanCase{"BareLineFeeds", "GET / HTTP/1.0\nHost: h\n\n", HeadScan::Complete, 0, 24},
        ScanCase{"MixedLineEnds", "GET / HTTP/1.0\r\nHost: h\n\r\n", HeadScan::Complete, 0, 26},
        ScanCase{"EmptyLinesFirst", "\r\n\nGET / HTTP/1.0\r\n\r\n", HeadScan::Complete, 3, 21},
        ScanCase{"NulFirst", "\0GET / HTTP/1.1\r\n\r\n"s, HeadScan::NoRequest},
        ScanCase{"NulLater", "GET /\0 HTTP/1.1\r\n\r\n"s, HeadScan::Complete, 0, 19},
        ScanCase{"EndsAtTheLimit", "G" + Filler.substr(0, MaxHeadSize - 5) + "\r\n\r\n",
                 HeadScan::Complete, 0, MaxHeadSize},
        ScanCase{"EndsPastTheLimit", "GE" + Filler.substr(0, MaxHeadSize - 5) + "\r\n\r\n",
                 HeadScan::TooLarge},
        ScanCase{"FullWithoutEnd", Filler, HeadScan::TooLarge}),
    [](const ::testing::TestParamInfo<ScanCase> &info) { return std::string(info.param.name); });

// --- Parsing ---------------------------------------------------------------

struct ParseCase
{
    const char *name;
    // The whole head as ParseRequest receives it, empty line included.
    std::string head;
    RequestFault fault;
    // Host, port, path and URL are compared only when fault is None; port defaults to 80, the
    // value expected when no port is given.
    std::string host = {};
    uint16_t port = 80;
    std::string path = {};
    std::string url = {};
};

// An empty fixture that carries both the Targets and the Lines tables.
class ParseRequestTable : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseRequestTable, FindsTheOneTarget)
{
    const ParseCase &c = GetParam();
    const ParsedRequest parsed = ParseRequest(c.head);
    EXPECT_EQ(parsed.Fault, c.fault);
    // A refused head's other members are not looked at, so rows with a fault leave them at their
    // defaults.
    if (c.fault == RequestFault::None) {
        EXPECT_EQ(parsed.Host, c.host);
        EXPECT_EQ(parsed.Port, c.port);
        EXPECT_EQ(parsed.Path, c.path);
        EXPECT_EQ(parsed.URL, c.url);
    }
}

using F = RequestFault;
// A 3000-byte Cookie value puts the Host line far into the head, so the Host lookup must not stop
// after the first bytes.
const std::string Long(3000, 'c');

INSTANTIATE_TEST_SUITE_P(
    Targets, ParseRequestTable,
    ::testing::Values(
        ParseCase{"AbsoluteUrl",
                  "GET http://example.com:8080/a?b HTTP/1.1\r\nHost: example.com:8080\r\n\r\n",
                  F::None, "example.com", 8080, "/a?b", "http://example.com:8080/a?b HTTP/1.1"},
        // HTTP/1.0 needs no Host line when the URL names the host.
        ParseCase{"AbsoluteWithoutPathOrHostLine", "GET http://10.1.2.3 HTTP/1.0\r\n\r\n", F::None,
                  "10.1.2.3", 80, "/", "http://10.1.2.3/ HTTP/1.0"},
        ParseCase{"AbsoluteQueryOnly", "GET http://h?q=1 HTTP/1.1\r\n\r\n", F::None, "h", 80,
                  "/?q=1", "http://h/?q=1 HTTP/1.1"},
        // The URL decides; Host lines, of any spelling, do not.
        ParseCase{"UrlWinsOverHostLine", "GET http://allowed/ HTTP/1.1\r\nHost: blocked\r\n\r\n",
                  F::None, "allowed", 80, "/", "http://allowed/ HTTP/1.1"},
        ParseCase{"ForwardedHostIsNoHostLine",
                  "GET / HTTP/1.1\r\nX-Forwarded-Host: blocked\r\nHost: allowed\r\n\r\n", F::None,
                  "allowed", 80, "/", "http://allowed/ HTTP/1.1"},
        ParseCase{"OriginFormNamesItsHost",
                  "GET /blocked-path HTTP/1.1\r\nHost: Example.COM:81\r\n\r\n", F::None,
                  "example.com", 81, "/blocked-path",
                  "http://example.com:81/blocked-path HTTP/1.1"},
        ParseCase{"SchemeAndHostInLowerCase", "GET HTTP://BLOCKED/Path HTTP/1.1\r\n\r\n", F::None,
                  "blocked", 80, "/Path", "http://blocked/Path HTTP/1.1"},
        ParseCase{"DefaultPortLeftOut", "GET /x HTTP/1.1\r\nHost: h:080\r\n\r\n", F::None, "h", 80,
                  "/x", "http://h/x HTTP/1.1"},
        ParseCase{"EmptyPortIsTheDefault", "GET /x HTTP/1.1\r\nHost: h:\r\n\r\n", F::None, "h", 80,
                  "/x", "http://h/x HTTP/1.1"},
        ParseCase{"HighestPort", "GET http://h:65535/ HTTP/1.1\r\n\r\n", F::None, "h", 65535, "/",
                  "http://h:65535/ HTTP/1.1"},
        // An IPv6 address is contacted without its brackets and shown with them.
        ParseCase{"IpLiteral", "GET http://[::1]:8080/path HTTP/1.1\r\n\r\n", F::None, "::1", 8080,
                  "/path", "http://[::1]:8080/path HTTP/1.1"},
        ParseCase{"IpLiteralInHostLine", "GET /x HTTP/1.1\r\nHost: [2001:DB8::1]\r\n\r\n", F::None,
                  "2001:db8::1", 80, "/x", "http://[2001:db8::1]/x HTTP/1.1"},
        ParseCase{"IpLiteralInHostLineWithPort", "GET /x HTTP/1.1\r\nHost: [::1]:8081\r\n\r\n",
                  F::None, "::1", 8081, "/x", "http://[::1]:8081/x HTTP/1.1"},
        ParseCase{"ConnectToIpLiteral", "CONNECT [::1]:443 HTTP/1.1\r\n\r\n", F::None, "::1", 443,
                  "", "[::1]:443 HTTP/1.1"},
        ParseCase{"ConnectToIpLiteralWithoutPort", "CONNECT [::1] HTTP/1.1\r\n\r\n", F::Port},
        ParseCase{"ConnectWithoutBrackets", "CONNECT ::1:443 HTTP/1.1\r\n\r\n", F::Host},
        ParseCase{"ConnectToUnclosedBracket", "CONNECT [::1:443 HTTP/1.1\r\n\r\n", F::Host},
        ParseCase{"HostLineWithoutBrackets", "GET /x HTTP/1.1\r\nHost: ::1\r\n\r\n", F::Host},
        ParseCase{"HostLineWithIPv4InBrackets", "GET /x HTTP/1.1\r\nHost: [1.2.3.4]:80\r\n\r\n",
                  F::Host},
        ParseCase{"UrlWithTextAfterTheBracket", "GET http://[::1]x/ HTTP/1.1\r\n\r\n", F::Host},
        ParseCase{"UrlWithNoAddressInBrackets", "GET http://[zz::1]/ HTTP/1.1\r\n\r\n", F::Host},
        ParseCase{"PostKeepsItsUrl", "POST http://h/form HTTP/1.1\r\nContent-Length: 3\r\n\r\n",
                  F::None, "h", 80, "/form", "http://h/form HTTP/1.1"},
        ParseCase{"Connect", "CONNECT Example.com:443 HTTP/1.1\r\nHost: other:1\r\n\r\n", F::None,
                  "example.com", 443, "", "example.com:443 HTTP/1.1"},
        ParseCase{"ConnectWithoutHostLine", "CONNECT 127.0.0.1:9443 HTTP/1.1\r\n\r\n", F::None,
                  "127.0.0.1", 9443, "", "127.0.0.1:9443 HTTP/1.1"},
        ParseCase{"ConnectWithoutPort", "CONNECT example HTTP/1.1\r\n\r\n", F::Port},
        ParseCase{"ConnectIsCaseSensitive", "connect h:443 HTTP/1.1\r\n\r\n", F::Target},
        ParseCase{"PortAbove16Bits", "GET http://h:70000/ HTTP/1.1\r\n\r\n", F::Port},
        ParseCase{"PortOneAbove", "GET / HTTP/1.1\r\nHost: h:65536\r\n\r\n", F::Port},
        ParseCase{"PortZero", "GET http://h:0/ HTTP/1.1\r\n\r\n", F::Port},
        ParseCase{"PortWithLetters", "GET / HTTP/1.1\r\nHost: h:8081x\r\n\r\n", F::Port},
        ParseCase{"PortAfterBlank", "GET / HTTP/1.1\r\nHost: h: 81\r\n\r\n", F::Port},
        ParseCase{"NoHostLine", "GET / HTTP/1.1\r\n\r\n", F::NoHost},
        ParseCase{"EmptyHostLine", "GET / HTTP/1.1\r\nHost: \r\n\r\n", F::Host},
        ParseCase{"HostStartsWithColon", "GET / HTTP/1.1\r\nHost: :8080\r\n\r\n", F::Host},
        ParseCase{"EmptyHostInUrl", "GET http:///x HTTP/1.1\r\n\r\n", F::Host},
        ParseCase{"UserInfoInUrl", "GET http://allowed@blocked/ HTTP/1.1\r\n\r\n", F::Host},
        ParseCase{"BlankInHost", "GET / HTTP/1.1\r\nHost: a b\r\n\r\n", F::Host},
        ParseCase{"TwoHostLines", "GET / HTTP/1.1\r\nHost: a\r\nhost: b\r\n\r\n", F::TwoHosts},
        ParseCase{"TwoHostLinesBesideUrl", "GET http://a/ HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n",
                  F::TwoHosts},
        ParseCase{"OtherScheme", "GET https://h/ HTTP/1.1\r\n\r\n", F::Target},
        ParseCase{"Asterisk", "OPTIONS * HTTP/1.1\r\nHost: h\r\n\r\n", F::Target},
        ParseCase{"Fragment", "GET http://h/a#b HTTP/1.1\r\n\r\n", F::Target},
        // What is contacted, sent, shown and matched: one normalized spelling.
        ParseCase{"NormalizedUrl", "GET http://0x7F.1./%61dmin/./x HTTP/1.1\r\n\r\n", F::None,
                  "127.0.0.1", 80, "/admin/x", "http://127.0.0.1/admin/x HTTP/1.1"},
        ParseCase{"NormalizedOriginForm",
                  "GET /a/../%7Eb?c=%7e HTTP/1.1\r\nHost: Example.ORG.:0081\r\n\r\n", F::None,
                  "example.org", 81, "/~b?c=~", "http://example.org:81/~b?c=~ HTTP/1.1"},
        ParseCase{"NormalizedConnect", "CONNECT 2130706433:443 HTTP/1.1\r\n\r\n", F::None,
                  "127.0.0.1", 443, "", "127.0.0.1:443 HTTP/1.1"},
        ParseCase{"HostThatEndsInNoAddress", "GET http://a.b.300/ HTTP/1.1\r\n\r\n", F::Host}),
    [](const ::testing::TestParamInfo<ParseCase> &info) { return std::string(info.param.name); });

// Field-line rules: the name is matched in any case, blanks or tabs around the value are dropped
// and bare LF line ends are accepted. A blank before the colon, a line that starts with a blank, a
// line without a colon or one holding a bare CR or a NUL are all refused. The request line needs
// exactly single blanks, an upper-case HTTP/1.0 or HTTP/1.1 and no control byte in the target.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseRequestTable,
    ::testing::Values(
        ParseCase{"HostInLowerCase", "GET /a HTTP/1.1\r\nhost: h\r\n\r\n", F::None, "h", 80, "/a",
                  "http://h/a HTTP/1.1"},
        ParseCase{"TabAfterColon", "GET /a HTTP/1.1\r\nHOST:\th:81\t\r\n\r\n", F::None, "h", 81,
                  "/a", "http://h:81/a HTTP/1.1"},
        ParseCase{"NoBlankAfterColon", "GET /a HTTP/1.1\r\nHost:h\r\n\r\n", F::None, "h", 80, "/a",
                  "http://h/a HTTP/1.1"},
        ParseCase{"BareLineFeeds", "GET /a HTTP/1.0\nHost: h\n\n", F::None, "h", 80, "/a",
                  "http://h/a HTTP/1.0"},
        ParseCase{"HostFarIntoTheHead",
                  "GET /a HTTP/1.1\r\nCookie: " + Long + "\r\nHost: h\r\n\r\n", F::None, "h", 80,
                  "/a", "http://h/a HTTP/1.1"},
        ParseCase{"BlankBeforeColon", "GET /a HTTP/1.1\r\nHost : h\r\n\r\n", F::BlankBeforeColon},
        ParseCase{"TabBeforeColon", "GET /a HTTP/1.1\r\nHost\t: h\r\n\r\n", F::BlankBeforeColon},
        ParseCase{"FoldedLine", "GET /a HTTP/1.1\r\nHost: h\r\nA: b\r\n c\r\n\r\n", F::FoldedLine},
        ParseCase{"BlankLineStart", "GET /a HTTP/1.1\r\n Host: h\r\n\r\n", F::FoldedLine},
        ParseCase{"NoColon", "GET /a HTTP/1.1\r\nHost: h\r\nnonsense\r\n\r\n", F::FieldLine},
        ParseCase{"NameWithBlank", "GET /a HTTP/1.1\r\nHost: h\r\nBad Name: x\r\n\r\n",
                  F::FieldLine},
        ParseCase{"BareCarriageReturn", "GET /a HTTP/1.1\r\nHost: h\rX: y\r\n\r\n", F::FieldLine},
        ParseCase{"NulInValue", "GET /a HTTP/1.1\r\nHost: h\r\nA: \0b\r\n\r\n"s, F::FieldLine},
        ParseCase{"NoVersion", "GET /\r\n\r\n", F::RequestLine},
        ParseCase{"TwoBlanks", "GET  / HTTP/1.1\r\nHost: h\r\n\r\n", F::RequestLine},
        ParseCase{"TrailingBlank", "GET / HTTP/1.1 \r\nHost: h\r\n\r\n", F::RequestLine},
        ParseCase{"OtherVersion", "GET / HTTP/2.0\r\nHost: h\r\n\r\n", F::RequestLine},
        ParseCase{"LowerCaseVersion", "GET / http/1.1\r\nHost: h\r\n\r\n", F::RequestLine},
        ParseCase{"ControlInTarget", "GET /a\x01 HTTP/1.1\r\nHost: h\r\n\r\n", F::RequestLine},
        ParseCase{"BareLineFeedInUrl", "GET http://h/a\n</USER> HTTP/1.1\r\n\r\n", F::RequestLine},
        ParseCase{"MethodNoToken", "G(ET / HTTP/1.1\r\nHost: h\r\n\r\n", F::RequestLine},
        ParseCase{"Empty", "", F::RequestLine}),
    [](const ::testing::TestParamInfo<ParseCase> &info) { return std::string(info.param.name); });

// --- The body's framing --------------------------------------------------------

struct FramingCase
{
    const char *name;
    // The field lines, each already ending in CRLF; the test adds the request line and the empty
    // line around them.
    std::string fields;
    RequestFault fault;
    // Body and length are compared only when the parse succeeds; the defaults give the expected
    // values for a request with no body.
    BodyFraming body = BodyFraming::None;
    uint64_t length = 0;
    // Only CodingInHttp10 overrides this, to show that a Transfer-Encoding line is refused in an
    // HTTP/1.0 request.
    const char *version = "HTTP/1.1";
};

// An empty fixture that carries the FramingCase rows.
class FramingTable : public ::testing::TestWithParam<FramingCase>
{
};

TEST_P(FramingTable, OneLengthOrRefused)
{
    const FramingCase &c = GetParam();
    // Every row uses the same absolute URL, so the Host check never interferes; with no fields the
    // head is just the request line and the empty line.
    const std::string head = "POST http://h/f "s + c.version + "\r\n" + c.fields + "\r\n";
    const ParsedRequest parsed = ParseRequest(head);
    EXPECT_EQ(parsed.Fault, c.fault);
    // Ok() rather than the row's fault decides, so when a refused head wrongly parses, the Fault
    // check above has already failed.
    if (parsed.Ok()) {
        EXPECT_EQ(parsed.Body, c.body);
        EXPECT_EQ(parsed.ContentLength, c.length);
    }
}

using B = BodyFraming;

// A Content-Length of 0 means no body. Repeated equal lengths, on one line or on several, count as
// one length, while differing lengths, signs, hex, an empty value or a value beyond uint64_t such
// as twenty nines are refused. Chunked must be the last coding, named once and without parameters,
// and it may sit on a later Transfer-Encoding line. A length together with chunked is refused in
// either order.
INSTANTIATE_TEST_SUITE_P(
    Cases, FramingTable,
    ::testing::Values(
        FramingCase{"NoBody", "", F::None},
        FramingCase{"Length", "Content-Length: 12\r\n", F::None, B::Length, 12},
        FramingCase{"LengthZero", "Content-Length: 0\r\n", F::None, B::None, 0},
        FramingCase{"SameLengthTwice", "Content-Length: 5\r\ncontent-length: 5\r\n", F::None,
                    B::Length, 5},
        FramingCase{"SameLengthListed", "Content-Length: 5, 5\r\n", F::None, B::Length, 5},
        FramingCase{"LargestLength", "Content-Length: 18446744073709551605\r\n", F::None, B::Length,
                    18446744073709551605ull},
        FramingCase{"Chunked", "Transfer-Encoding: chunked\r\n", F::None, B::Chunked},
        FramingCase{"ChunkedInCapitals", "transfer-encoding: CHUNKED\r\n", F::None, B::Chunked},
        FramingCase{"ChunkedLast", "Transfer-Encoding: gzip, chunked\r\n", F::None, B::Chunked},
        FramingCase{"ChunkedOnALaterLine",
                    "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", F::None,
                    B::Chunked},
        FramingCase{"LengthAndChunked", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n",
                    F::Framing},
        FramingCase{"ChunkedAndLength", "Transfer-Encoding: chunked\r\nContent-Length: 0\r\n",
                    F::Framing},
        FramingCase{"TwoLengths", "Content-Length: 5\r\nContent-Length: 6\r\n", F::Framing},
        FramingCase{"TwoLengthsListed", "Content-Length: 5, 6\r\n", F::Framing},
        FramingCase{"LengthWithASign", "Content-Length: +5\r\n", F::Framing},
        FramingCase{"LengthInHex", "Content-Length: 0x5\r\n", F::Framing},
        FramingCase{"EmptyLength", "Content-Length:\r\n", F::Framing},
        FramingCase{"LengthTooLarge", "Content-Length: 99999999999999999999\r\n", F::Framing},
        FramingCase{"OtherCodingOnly", "Transfer-Encoding: gzip\r\n", F::Framing},
        FramingCase{"ChunkedNotLast", "Transfer-Encoding: chunked, gzip\r\n", F::Framing},
        FramingCase{"ChunkedTwice", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n",
                    F::Framing},
        FramingCase{"ChunkedWithAParameter", "Transfer-Encoding: chunked;q=1\r\n", F::Framing},
        FramingCase{"EmptyCoding", "Transfer-Encoding:\r\n", F::Framing},
        FramingCase{"CodingInHttp10", "Transfer-Encoding: chunked\r\n", F::Framing, B::None, 0,
                    "HTTP/1.0"}),
    [](const ::testing::TestParamInfo<FramingCase> &info) { return std::string(info.param.name); });

// Every field is kept in order, the Host line included, which is why Accept is at index 1; values
// lose their blanks and tabs on both sides, and an empty value stays as an empty field.
TEST(ParseRequest, KeepsEveryFieldWithItsValueTrimmed)
{
    const ParsedRequest parsed =
        ParseRequest("GET /a HTTP/1.1\r\nHost: h\r\nAccept:\t*/*  \r\nX-Empty:\r\n\r\n");
    ASSERT_TRUE(parsed.Ok());
    EXPECT_EQ(parsed.Method, "GET");
    EXPECT_EQ(parsed.Target, "/a");
    EXPECT_EQ(parsed.Version, "HTTP/1.1");
    // Host, Accept and X-Empty: the empty X-Empty line still counts as a field.
    ASSERT_EQ(parsed.Fields.size(), 3u);
    EXPECT_EQ(parsed.Fields[1].Name, "Accept");
    EXPECT_EQ(parsed.Fields[1].Value, "*/*");
    EXPECT_EQ(parsed.Fields[2].Name, "X-Empty");
    EXPECT_EQ(parsed.Fields[2].Value, "");
}

// --- Loops -------------------------------------------------------------------

struct ViaCase
{
    const char *name;
    std::string fields;
    // Whether CarriesVia is expected to find the token "zelto-ab12" among the Via lines.
    bool ours;
};

// An empty fixture that carries the ViaCase rows.
class CarriesViaTable : public ::testing::TestWithParam<ViaCase>
{
};

TEST_P(CarriesViaTable, FindsOurNameAmongTheProxiesPassed)
{
    // The absolute URL names the host, so the rows need no Host line and every row must parse.
    const std::string head = "GET http://h/ HTTP/1.1\r\n" + GetParam().fields + "\r\n";
    const ParsedRequest parsed = ParseRequest(head);
    ASSERT_TRUE(parsed.Ok());
    // The rows show the token matched in any case, on any Via line and at any place in a comma
    // list, but only as the whole received-by name: not as a prefix of a longer name, not inside a
    // parenthesised comment and not in a field merely ending in "Via".
    EXPECT_EQ(CarriesVia(parsed, "zelto-ab12"), GetParam().ours);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CarriesViaTable,
    ::testing::Values(ViaCase{"None", "", false}, ViaCase{"Ours", "Via: 1.1 zelto-ab12\r\n", true},
                      ViaCase{"OursInAList", "Via: 1.0 fred, 1.1 zelto-ab12 (Zelto)\r\n", true},
                      ViaCase{"OursOnASecondLine", "Via: 1.0 fred\r\nvia: HTTP/1.1 ZELTO-AB12\r\n",
                              true},
                      ViaCase{"Longer", "Via: 1.1 zelto-ab123\r\n", false},
                      ViaCase{"OnlyAComment", "Via: 1.1 fred (zelto-ab12)\r\n", false},
                      ViaCase{"OtherField", "X-Via: 1.1 zelto-ab12\r\n", false}),
    [](const ::testing::TestParamInfo<ViaCase> &info) { return std::string(info.param.name); });

// The test compares addresses, so ProcessViaToken must return the same object on every call. The
// token may hold no blank, tab, comma or parenthesis, the characters that split a Via entry or
// open a comment; otherwise the ViaCase rules above show that CarriesVia could miss it.
TEST(ProcessViaToken, IsOneTokenForTheWholeRun)
{
    const std::string &token = ProcessViaToken();
    EXPECT_EQ(&token, &ProcessViaToken());
    EXPECT_TRUE(token.starts_with("zelto-")) << token;
    EXPECT_EQ(token.find_first_of(" \t,()"), std::string::npos) << token;
    const std::string head = "GET http://h/ HTTP/1.1\r\nVia: 1.1 " + token + "\r\n\r\n";
    const ParsedRequest parsed = ParseRequest(head);
    EXPECT_TRUE(CarriesVia(parsed, token));
}

// --- The head sent on --------------------------------------------------------

struct ForwardCase
{
    const char *name;
    std::string head;
    bool toOuterProxy;
    // The exact bytes ForwardedHead must produce for the token "tok".
    std::string forwarded;
};

// An empty fixture that carries the ForwardCase rows.
class ForwardedHeadTable : public ::testing::TestWithParam<ForwardCase>
{
};

TEST_P(ForwardedHeadTable, IsExactlyThis)
{
    const ParsedRequest parsed = ParseRequest(GetParam().head);
    ASSERT_TRUE(parsed.Ok());
    // The expected heads show the Via entry's protocol taken from the request's version, as "1.0
    // tok" for an HTTP/1.0 request.
    EXPECT_EQ(ForwardedHead(parsed, "tok", GetParam().toOuterProxy), GetParam().forwarded);
}

// Forwarding rules these rows show: a direct hop gets the origin form and an outer proxy the
// absolute URL. One normalized Host line comes first, while hop-by-hop lines and the fields
// Connection lists are dropped wherever they stand, except the two framing fields. Earlier Via
// lines are kept, then "Via: 1.1 tok" and "Connection: close" close the head. Lines are rewritten
// with CRLF and one blank after the colon, and repeated lengths become one line. A CONNECT head
// keeps its lines, adds only Via and sends its target normalized, but its Host line goes on as it
// came.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForwardedHeadTable,
    ::testing::Values(
        ForwardCase{"DirectGetsTheOriginForm",
                    "GET http://h:81/a?b HTTP/1.1\r\nHost: other\r\nUser-Agent: t\r\n"
                    "Proxy-Connection: Keep-Alive\r\nAccept: */*\r\n\r\n",
                    false,
                    "GET /a?b HTTP/1.1\r\nHost: h:81\r\nUser-Agent: t\r\nAccept: */*\r\n"
                    "Via: 1.1 tok\r\nConnection: close\r\n\r\n"},
        ForwardCase{"OuterProxyGetsTheAbsoluteUrl",
                    "GET http://h:81/a?b HTTP/1.1\r\nHost: other\r\nAccept: */*\r\n\r\n", true,
                    "GET http://h:81/a?b HTTP/1.1\r\nHost: h:81\r\nAccept: */*\r\n"
                    "Via: 1.1 tok\r\nConnection: close\r\n\r\n"},
        ForwardCase{"OriginFormToOuterProxyBecomesAbsolute", "GET /x HTTP/1.1\r\nHost: H\r\n\r\n",
                    true,
                    "GET http://h/x HTTP/1.1\r\nHost: h\r\nVia: 1.1 tok\r\n"
                    "Connection: close\r\n\r\n"},
        ForwardCase{"EmptyPathBecomesSlash", "GET http://h HTTP/1.0\r\n\r\n", false,
                    "GET / HTTP/1.0\r\nHost: h\r\nVia: 1.0 tok\r\nConnection: close\r\n\r\n"},
        ForwardCase{"HopByHopLinesGoWhereverTheyStand",
                    "GET /x HTTP/1.1\r\nConnection: keep-alive, X-Secret\r\nX-Secret: 1\r\n"
                    "Host: h\r\nkeep-alive: 300\r\nX-Keep: 2\r\nconnection: Upgrade\r\n"
                    "Upgrade: websocket\r\nPROXY-CONNECTION: keep-alive\r\n\r\n",
                    false,
                    "GET /x HTTP/1.1\r\nHost: h\r\nX-Keep: 2\r\nVia: 1.1 tok\r\n"
                    "Connection: close\r\n\r\n"},
        // The body's length stays whatever Connection lists.
        ForwardCase{"FramingFieldsStay",
                    "POST /f HTTP/1.1\r\nHost: h\r\nConnection: Content-Length, "
                    "Transfer-Encoding\r\nContent-Length: 3\r\n\r\n",
                    false,
                    "POST /f HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nVia: 1.1 tok\r\n"
                    "Connection: close\r\n\r\n"},
        ForwardCase{"EarlierProxiesStayBeforeUs",
                    "GET /x HTTP/1.1\r\nVia: 1.0 fred\r\nHost: h\r\n\r\n", false,
                    "GET /x HTTP/1.1\r\nHost: h\r\nVia: 1.0 fred\r\nVia: 1.1 tok\r\n"
                    "Connection: close\r\n\r\n"},
        ForwardCase{"LinesRewrittenWithCRLF", "GET /x HTTP/1.0\nhost:h\nA:\t b \nB:\n\n", false,
                    "GET /x HTTP/1.0\r\nHost: h\r\nA: b\r\nB:\r\nVia: 1.0 tok\r\n"
                    "Connection: close\r\n\r\n"},
        ForwardCase{"NormalizedTargetGoesOn",
                    "GET http://0x7f.1/./%61dmin//x?%7e HTTP/1.1\r\nHost: other\r\n\r\n", false,
                    "GET /admin//x?~ HTTP/1.1\r\nHost: 127.0.0.1\r\nVia: 1.1 tok\r\n"
                    "Connection: close\r\n\r\n"},
        ForwardCase{"LengthsGoOnAsOne",
                    "POST /f HTTP/1.1\r\nContent-Length: 3, 3\r\nHost: h\r\n"
                    "content-length: 3\r\n\r\n",
                    false,
                    "POST /f HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nVia: 1.1 tok\r\n"
                    "Connection: close\r\n\r\n"},
        ForwardCase{"CodingsGoOnAsTheyCame",
                    "POST /f HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip\r\n"
                    "Transfer-Encoding: chunked\r\n\r\n",
                    false,
                    "POST /f HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip\r\n"
                    "Transfer-Encoding: chunked\r\nVia: 1.1 tok\r\nConnection: close\r\n\r\n"},
        // Sent on only to an outer proxy; only the Via line is added.
        ForwardCase{"ConnectKeepsItsLines",
                    "CONNECT h:443 HTTP/1.1\r\nHost: h:443\r\nProxy-Connection: Keep-Alive\r\n\r\n",
                    true,
                    "CONNECT h:443 HTTP/1.1\r\nHost: h:443\r\nProxy-Connection: Keep-Alive\r\n"
                    "Via: 1.1 tok\r\n\r\n"},
        ForwardCase{"IpLiteralKeepsItsBracketsInTheHostLine",
                    "GET http://[2001:0db8::1]:8080/a HTTP/1.1\r\nHost: other\r\n\r\n", false,
                    "GET /a HTTP/1.1\r\nHost: [2001:db8::1]:8080\r\nVia: 1.1 tok\r\n"
                    "Connection: close\r\n\r\n"},
        ForwardCase{"IpLiteralConnectToOuterProxy",
                    "CONNECT [0::1]:443 HTTP/1.1\r\nHost: [0::1]:443\r\n\r\n", true,
                    "CONNECT [::1]:443 HTTP/1.1\r\nHost: [0::1]:443\r\nVia: 1.1 tok\r\n\r\n"},
        ForwardCase{"ConnectTargetGoesOnNormalized",
                    "CONNECT 0x7F.1.:443 HTTP/1.1\r\nHost: 0x7F.1.:443\r\n\r\n", true,
                    "CONNECT 127.0.0.1:443 HTTP/1.1\r\nHost: 0x7F.1.:443\r\n"
                    "Via: 1.1 tok\r\n\r\n"}),
    [](const ::testing::TestParamInfo<ForwardCase> &info) { return std::string(info.param.name); });

// --- The proxy's own replies -------------------------------------------------

TEST(ProxyReply, IsACompleteResponseWithTheLinesAsItsBody)
{
    // Content-Length counts each line plus its CRLF: "Access deny" is 11 + 2 = 13, and "Account
    // disabled. " adds 18 + 2 for 33. The 400 reply's body repeats its own 49-byte status line, so
    // its length is 51.
    EXPECT_EQ(ProxyReply(ForbiddenStatus, {"Access deny"}),
              "HTTP/1.0 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 13\r\n"
              "Connection: close\r\n\r\nAccess deny\r\n");
    EXPECT_EQ(ProxyReply(ForbiddenStatus, {"Account disabled. ", "Access deny"}),
              "HTTP/1.0 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 33\r\n"
              "Connection: close\r\n\r\nAccount disabled. \r\nAccess deny\r\n");
    EXPECT_EQ(ProxyReply(BadRequestStatus, {std::string(InvalidHeaderLine)}),
              "HTTP/1.0 400 Invalid header received from browser\r\nContent-Type: text/plain\r\n"
              "Content-Length: 51\r\nConnection: close\r\n\r\n"
              "HTTP/1.0 400 Invalid header received from browser\r\n");
}

} // namespace

namespace {

// Random heads: request lines and header lines picked from parts that
// matter to the parser, some of them damaged by a random byte, with a fixed
// seed so that a failure repeats.
std::string RandomHead(std::mt19937 &random)
{
    // A lower-case method is among them, beside the methods the parser accepts.
    static const std::string_view methods[] = {"GET", "POST", "CONNECT", "OPTIONS", "get"};
    // A mix of targets the parser accepts, targets it refuses (a scheme other than http, "*", an
    // oversized port, user info, a fragment, a host ending in no address) and ones it must
    // normalize, so every parse path is reached.
    static const std::string_view targets[] = {"http://h.example/x",
                                               "HTTP://H.Example:8080",
                                               "/path?q=1",
                                               "127.0.0.1:443",
                                               "http://[::1]:81/",
                                               "*",
                                               "http://h:70000/",
                                               "http://a@b/",
                                               "/",
                                               "http://0x7f.1./%61/./..//x%2F?%7e",
                                               "/%2e%2e//a%%2Fb?q=/../",
                                               "http://h.example./a#b",
                                               "2130706433:443",
                                               "http://example.300/"};
    // HTTP/2.0 is refused on the request line, so some heads fail to parse by version alone.
    static const std::string_view versions[] = {"HTTP/1.1", "HTTP/1.0", "HTTP/2.0"};
    // Field lines covering the Host, hop-by-hop, Via and framing rules, plus several the parser
    // refuses (a blank before the colon, a folded line, a blank in the name, a bare CR) and one
    // whose value must be trimmed.
    static const std::string_view fields[] = {"Host: h.example",
                                              "host:\t127.0.0.1:8080",
                                              "Connection: keep-alive, X-A",
                                              "Proxy-Connection: keep-alive",
                                              "Keep-Alive: 300",
                                              "X-A: 1",
                                              "Via: 1.1 fuzz-token",
                                              "Via: 1.0 other",
                                              "Content-Length: 3",
                                              "Content-Length: 3, 3",
                                              "Content-Length: 4",
                                              "Transfer-Encoding: chunked",
                                              "Transfer-Encoding: gzip, chunked",
                                              "Transfer-Encoding: gzip",
                                              "Connection: Content-Length, Host",
                                              "Host : bad",
                                              " folded",
                                              "Bad Name: x",
                                              "A: b\rc",
                                              "Accept:\t*/*  "};
    // The NUL is written with the sv suffix because a string_view made from a plain "\0" literal
    // stops at the NUL and would be empty.
    static const std::string_view damage[] = {"\r",   "\n",   "\r\n", " ", ":", ",",
                                              "\0"sv, "\x01", "\xff", "@", "[", "/"};
    // Values 0 to 99, so "< 10" means about one time in ten.
    std::uniform_int_distribution<int> percent(0, 99);
    // Draws an index over the whole array with std::size, so each entry is equally likely, and
    // returns a copy that can be edited.
    const auto pick = [&](const auto &from) {
        return std::string(
            from[std::uniform_int_distribution<std::size_t>(0, std::size(from) - 1)(random)]);
    };
    // About one line in ten gets one damage string inserted; the position runs up to line.size()
    // inclusive, so the damage can also land at the very end, just before the line end.
    const auto maybeDamaged = [&](std::string line) {
        if (percent(random) < 10) {
            const std::size_t at =
                std::uniform_int_distribution<std::size_t>(0, line.size())(random);
            line.insert(at, pick(damage));
        }
        return line;
    };
    // One line end for the whole head: CRLF about four times in five, otherwise a bare LF.
    const std::string end = percent(random) < 80 ? "\r\n" : "\n";
    // About one head in twenty begins with an empty line, which the scanner skips before the
    // request line.
    std::string head = percent(random) < 5 ? "\r\n" : "";
    head += maybeDamaged(pick(methods) + " " + pick(targets) + " " + pick(versions)) + end;
    // Zero to six field lines, so heads without a Host line and heads repeating a field both
    // occur.
    for (int n = std::uniform_int_distribution<int>(0, 6)(random); n > 0; --n)
        head += maybeDamaged(pick(fields)) + end;
    // Bytes after the head for the body check: plain text, a chunked body followed by a second
    // request, a chunked end with a trailer, a cut chunk size line and text running into another
    // method.
    static const std::string_view tails[] = {"abc", "3\r\nabc\r\n0\r\n\r\nGET / HTTP/1.1\r\n\r\n",
                                             "0\r\nX: y\r\n\r\n", "5\nab", "abcdGET"};
    // About one head in ten gets no closing empty line and stays Incomplete, unless a damaged line
    // happened to insert one.
    if (percent(random) < 90)
        head += end + pick(tails);
    return head;
}

TEST(RequestRobustness, RandomHeadsKeepTheInvariants)
{
    // A fixed seed makes the 20000 heads the same on every run, so a failure repeats.
    std::mt19937 random(20240521);
    int parsed = 0;
    for (int round = 0; round < 20000; ++round) {
        const std::string head = RandomHead(random);
        // Prints the head, escapes included, with any failure below.
        SCOPED_TRACE(::testing::PrintToString(head));
        // The piece size runs 1 to 7 as round goes on, so both the head scan and the body reading
        // are cut at many different points.
        ASSERT_EQ(requestinvariants::Check(head, 1 + round % 7), "");
        // Counts heads that scan whole and parse, to check that the generator reaches the
        // forwarding and body checks often enough.
        const HeadScan scan = ScanHead(head);
        parsed +=
            scan.Status == HeadScan::Complete &&
            ParseRequest(std::string_view(head).substr(scan.Begin, scan.End - scan.Begin)).Ok();
    }
    // Enough of them are requests for the forwarded heads to be checked.
    EXPECT_GT(parsed, 100);
}

// The access log reads a reply's status line and media type from its first
// bytes only.
TEST(ReplyHead, StatusAndMediaTypeFromTheFirstBytes)
{
    struct Case
    {
        std::string_view Bytes;
        int Status;
        const char *Type;
    };
    // The status must be three digits after the version, or the result is 0; "HTTP/1.1 502" with
    // no line end still gives 502. The media type is lower-cased with its parameters and blanks
    // dropped, and is taken only from a Content-Type field of the head, matched in any case; a
    // bare 0 and an empty type mean nothing usable was read.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html>", 200,
         "text/html"},
        {"HTTP/1.0 304 Not Modified\r\nETag: \"x\"\r\n\r\n", 304, ""},
        {"HTTP/1.1 404 Not Found\r\ncontent-TYPE:Text/Plain\r\n", 404, "text/plain"},
        {"HTTP/1.1 200 OK\r\nX-Content-Type: image/png\r\n\r\n", 200, ""},
        // A Content-Type in the body is none of the head's.
        {"HTTP/1.1 200 OK\r\n\r\nContent-Type: text/html\r\n", 200, ""},
        {"HTTP/1.1 200 OK\r\nServer: x\r\nContent-Type:  application/json  \r\n", 200,
         "application/json"},
        {"HTTP/1.1 502", 502, ""},
        {"HTTP/1.1 2000 Odd\r\n", 0, ""},
        {"HTTP/1.1 20 Short\r\n", 0, ""},
        {"SSH-2.0-OpenSSH\r\n", 0, ""},
        {"", 0, ""},
    };
    for (const Case &c : cases) {
        const ReplyHead head = ReadReplyHead(c.Bytes);
        EXPECT_EQ(head.Status, c.Status) << c.Bytes;
        EXPECT_EQ(head.ContentType, c.Type) << c.Bytes;
    }
    // StatusCodeOf reads the numeric code out of the status constants used for the proxy's own
    // replies.
    EXPECT_EQ(StatusCodeOf(ForbiddenStatus), 403);
    EXPECT_EQ(StatusCodeOf(BadRequestStatus), 400);
    EXPECT_EQ(StatusCodeOf(LoopDetectedStatus), 508);
}

// Interim answers before the final one, in one chunk or cut anywhere: the
// final status is the one read; a 101 is final itself.
TEST(ReplyHeadReader, FindsTheFinalStatusBehindInterimAnswers)
{
    struct Case
    {
        const char *Name;
        // The reply's bytes as successive Take calls receive them.
        std::vector<std::string> Chunks;
        int Status;
        const char *Type;
        // Whether the reader should report that it has finished reading the head.
        bool Done;
    };
    const std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
    const std::string hints = "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n";
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nhi";
    // Interim 1xx heads are skipped and the final head's status and type are kept, even when a
    // chunk boundary falls inside a line end or a status code. When only an interim head has come,
    // its 100 shows with Done still false. A 101 is final, and bytes that are not HTTP end the
    // reading at once with status 0.
    const Case cases[] = {
        {"plain answer", {ok}, 200, "text/plain", true},
        {"interim and final in one chunk", {cont + ok}, 200, "text/plain", true},
        {"interim alone, then the final", {cont, ok}, 200, "text/plain", true},
        {"two interims", {cont + hints, ok}, 200, "text/plain", true},
        {"cut inside the interim's end",
         {cont.substr(0, 20), cont.substr(20) + ok},
         200,
         "text/plain",
         true},
        {"cut inside the final status line",
         {cont + "HTTP/1.1 2", "04 No Content\r\n\r\n"},
         204,
         "",
         true},
        {"only the interim came", {cont}, 100, "", false},
        {"switching protocols is final",
         {"HTTP/1.1 101 Switching Protocols\r\n\r\nxyz"},
         101,
         "",
         true},
        {"no HTTP", {"SSH-2.0-OpenSSH\r\n"}, 0, "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh reader for each row, so no state carries over from the previous case.
        ReplyHeadReader reader;
        for (const std::string &chunk : c.Chunks)
            reader.Take(chunk);
        EXPECT_EQ(reader.Head().Status, c.Status);
        EXPECT_EQ(reader.Head().ContentType, c.Type);
        EXPECT_EQ(reader.Done(), c.Done);
    }
    // Interim answers without end stop being read, at a bound.
    ReplyHeadReader endless;
    endless.Take("HTTP/1.1 100 Continue\r\n");
    for (int i = 0; i < 1000 && !endless.Done(); ++i)
        endless.Take("X-Filler: " + std::string(100, 'x') + "\r\n");
    EXPECT_TRUE(endless.Done());
    EXPECT_EQ(endless.Head().Status, 100);
}

} // namespace
