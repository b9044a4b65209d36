/*
 * Checks the request-head helpers on fixed and random input. ParseRequest must take the host, port
 * and URL from a first chunk by plain text search. RewriteFirstChunk must turn a head into the one
 * that is forwarded, with a single Connection: close. DataAfterHeader must give the bytes behind
 * the blank line. The tables pin exact outputs, including odd ones that follow from the search,
 * such as a host of "tp" or a URL starting with a blank or "ECT". The random test checks only
 * bounds and characters that must hold for any input.
 */
#include "proxy/engine/RequestUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

using namespace zelto::proxy;
using namespace std::string_literals;

namespace {

// One row of the parse table: the chunk given and each field ParseRequest must return. An empty
// host here means EmptyHost is expected to be true.
struct ParseCase
{
    const char *name;
    std::string chunk;
    bool empty;
    std::string host;
    int32_t port;
    std::string url;
    // Only the CONNECT rows set this, and the lowercase "connect" row sets it false.
    bool isConnect = false;
};

class ParseRequestTable : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseRequestTable, TakesHostPortAndUrl)
{
    const ParseCase &c = GetParam();
    const ParsedRequest parsed = ParseRequest(c.chunk);
    EXPECT_EQ(parsed.Empty, c.empty);
    EXPECT_EQ(parsed.Host, c.host);
    // EmptyHost must agree with the host text in every row, whatever the reason the host came out
    // empty.
    EXPECT_EQ(parsed.EmptyHost, c.host.empty());
    EXPECT_EQ(parsed.Port, c.port);
    EXPECT_EQ(parsed.URL, c.url);
    EXPECT_EQ(parsed.IsConnect, c.isConnect);
}

// Longer than either cut, so the host and URL rows show where each cut falls.
const std::string a300(300, 'a');

// Port text that is not wholly a number, such as "8081x" or "443 HTTP/1.1", leaves the port at 80,
// while a leading blank ("h: 81") or a value above 65535 is kept. URLs are cut to 251 characters
// and hosts to 249, and the random test bounds the same texts by MaxParsedText less 4 and less 6.
// Lowercase "connect" is no CONNECT: with no "Host: " the host is the line less 6 characters, "t
// h:443 HTTP/1.1", cut at the colon.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseRequestTable,
    ::testing::Values(
        ParseCase{"NameWithPort",
                  "GET http://example.com:8080/a HTTP/1.1\r\nHost: example.com:8080\r\n\r\n", false,
                  "example.com", 8080, "http://example.com:8080/a HTTP/1.1"},
        // No ":" - the port text is the whole host text, not a number.
        ParseCase{"DottedNoPort", "GET http://10.1.2.3/ HTTP/1.0\r\nHost: 10.1.2.3\r\n\r\n", false,
                  "10.1.2.3", 80, "http://10.1.2.3/ HTTP/1.0"},
        ParseCase{"PortWithLetters", "GET http://h/ HTTP/1.1\r\nHost: h:8081x\r\n\r\n", false, "h",
                  80, "http://h/ HTTP/1.1"},
        ParseCase{"PortWithBlank", "GET / HTTP/1.1\r\nHost: h: 81\r\n\r\n", false, "h", 81,
                  "/ HTTP/1.1"},
        ParseCase{"NumericHostIsItsOwnPort", "GET / HTTP/1.1\r\nHost: 8080\r\n\r\n", false, "8080",
                  8080, "/ HTTP/1.1"},
        ParseCase{"PortAbove16Bits", "GET / HTTP/1.1\r\nHost: h:70000\r\n\r\n", false, "h", 70000,
                  "/ HTTP/1.1"},
        // Without "Host: " the first line less 6 characters: "tp" of "http".
        ParseCase{"NoHostLine", "GET http://example.com/ HTTP/1.0\r\n\r\n", false, "tp", 80,
                  "http://example.com/ HTTP/1.0"},
        ParseCase{"NoHostShortLine", "GET /\r\n\r\n", false, "", 80, "/"},
        ParseCase{"HostFollowedByCR", "GET / HTTP/1.1\r\nHost: \r\n\r\n", false, "", 80,
                  "/ HTTP/1.1"},
        ParseCase{"HostStartsWithColon", "GET / HTTP/1.1\r\nHost: :8080\r\n\r\n", false, "", 8080,
                  "/ HTTP/1.1"},
        ParseCase{"SearchIsCaseSensitive", "get http://x/ HTTP/1.1\r\nhost: x\r\n\r\n", false, "tp",
                  80, "http://x/ HTTP/1.1"},
        ParseCase{"PostUrlKeepsBlank", "POST http://h/form HTTP/1.1\r\nHost: h\r\n\r\nx=1", false,
                  "h", 80, " http://h/form HTTP/1.1"},
        ParseCase{"LongHostCutTo249", "GET / HTTP/1.1\r\nHost: " + a300 + "\r\n\r\n", false,
                  std::string(249, 'a'), 80, "/ HTTP/1.1"},
        ParseCase{"LongUrlCutTo251", "GET " + a300 + "\r\nHost: h\r\n\r\n", false, "h", 80,
                  std::string(251, 'a')},
        // A cut never splits a multi-byte character.
        ParseCase{"CutKeepsCharactersWhole",
                  "GET / HTTP/1.1\r\nHost: " + std::string(248, 'a') + "\xc3\xa9" + "\r\n", false,
                  std::string(248, 'a'), 80, "/ HTTP/1.1"},
        ParseCase{"NulEndsTheText", "GET http://a/ HTTP/1.1\r\nHost: a:81\r\n\0Host: b:82\r\n"s,
                  false, "a", 81, "http://a/ HTTP/1.1"},
        ParseCase{"NulHidesHostLine", "GET http://a/ HTTP/1.1\r\nHo\0st: a:81\r\n"s, false, "tp",
                  80, "http://a/ HTTP/1.1"},
        ParseCase{"LeadingNulIsEmpty", "\0GET / HTTP/1.1\r\nHost: a\r\n"s, true, "", 80, ""},
        ParseCase{"NothingIsEmpty", "", true, "", 80, ""},
        // A CONNECT line has no "GET ": its URL is the start less 4 characters.
        ParseCase{"ConnectWithHost", "CONNECT h:443 HTTP/1.1\r\nHost: h:443\r\n\r\n", false, "h",
                  443, "ECT h:443 HTTP/1.1", true},
        ParseCase{"ConnectTargetWithoutHost", "CONNECT 127.0.0.1:9443 HTTP/1.1\r\n\r\n", false,
                  "127.0.0.1", 9443, "ECT 127.0.0.1:9443 HTTP/1.1", true},
        ParseCase{"ConnectTargetWithoutPort", "CONNECT example HTTP/1.1\r\n\r\n", false, "example",
                  80, "ECT example HTTP/1.1", true},
        ParseCase{"ConnectTargetEmptyHost", "CONNECT :443 HTTP/1.1\r\n\r\n", false, "", 443,
                  "ECT :443 HTTP/1.1", true},
        ParseCase{"ConnectIsCaseSensitive", "connect h:443 HTTP/1.1\r\n\r\n", false, "t h", 80,
                  "ect h:443 HTTP/1.1", false}),
    [](const ::testing::TestParamInfo<ParseCase> &info) { return std::string(info.param.name); });

// One row: a first chunk and the exact bytes RewriteFirstChunk must return for it.
struct RewriteCase
{
    const char *name;
    std::string chunk;
    std::string forwarded;
};

class RewriteFirstChunkTable : public ::testing::TestWithParam<RewriteCase>
{
};

TEST_P(RewriteFirstChunkTable, HoldsTargetToOneAnswer)
{
    EXPECT_EQ(RewriteFirstChunk(GetParam().chunk), GetParam().forwarded);
}

// Connection: close goes straight after the request line. Proxy-Connection and Connection lines
// are dropped in any letter case, along with the folded lines (starting with a blank) under them,
// while names that only contain "Connection" stay. The scan stops at the blank line, so a body
// that looks like a header is kept, and a last line without its CRLF is passed on as it is. A
// chunk with no CRLF at all comes back unchanged, with no Connection line added.
INSTANTIATE_TEST_SUITE_P(
    Cases, RewriteFirstChunkTable,
    ::testing::Values(
        RewriteCase{
            "DropsConnectionHeadersAnyCase",
            "GET http://h/ HTTP/1.1\r\nHost: h\r\nProxy-Connection: Keep-Alive\r\n"
            "connection: keep-alive\r\nAccept: */*\r\n\r\n",
            "GET http://h/ HTTP/1.1\r\nConnection: close\r\nHost: h\r\nAccept: */*\r\n\r\n"},
        RewriteCase{
            "KeepsSimilarNames", "GET / HTTP/1.1\r\nX-Connection: a\r\nConnectionx: b\r\n\r\n",
            "GET / HTTP/1.1\r\nConnection: close\r\nX-Connection: a\r\nConnectionx: b\r\n\r\n"},
        RewriteCase{"DropsFoldedContinuation",
                    "GET / HTTP/1.1\r\nConnection: keep-alive,\r\n Upgrade\r\nA: b\r\n c\r\n\r\n",
                    "GET / HTTP/1.1\r\nConnection: close\r\nA: b\r\n c\r\n\r\n"},
        RewriteCase{
            "BodyUntouched", "POST / HTTP/1.1\r\nHost: h\r\n\r\nConnection: keep-alive\r\n",
            "POST / HTTP/1.1\r\nConnection: close\r\nHost: h\r\n\r\nConnection: keep-alive\r\n"},
        RewriteCase{"CutOffLineStays", "GET / HTTP/1.1\r\nHost: h\r\nConnection: kee",
                    "GET / HTTP/1.1\r\nConnection: close\r\nHost: h\r\nConnection: kee"},
        RewriteCase{"NoRequestLineEnd", "GET / HTTP/1.1", "GET / HTTP/1.1"},
        RewriteCase{"NulBytesForwarded", "GET / HTTP/1.1\r\nA: \0b\r\n\r\n"s,
                    "GET / HTTP/1.1\r\nConnection: close\r\nA: \0b\r\n\r\n"s}),
    [](const ::testing::TestParamInfo<RewriteCase> &info) { return std::string(info.param.name); });

// Gives the bytes behind the first blank line, such as data a browser sent in the same chunk as
// its CONNECT. A head that has not ended gives nothing.
TEST(DataAfterHeader, GivesWhatFollowsTheHeaderBlock)
{
    EXPECT_EQ(DataAfterHeader("CONNECT h:1 HTTP/1.1\r\n\r\n"), "");
    EXPECT_EQ(DataAfterHeader("CONNECT h:1 HTTP/1.1\r\n\r\n\x16\x03"), "\x16\x03");
    EXPECT_EQ(DataAfterHeader("CONNECT h:1 HTTP/1.1\r\nHost: h"), "");
}

} // namespace

namespace {

// Random chunks are capped at this size.
constexpr std::size_t FirstChunkLimit = 1024;

// Random byte strings built mostly from the tokens the parser looks for, with
// a fixed seed so that a failure repeats.
std::string RandomChunk(std::mt19937 &random)
{
    // Mostly the words and separators the parser searches for, plus number-like texts, non-ASCII
    // bytes and a long run of letters, so that a few pieces reach the cuts.
    static const std::string_view tokens[] = {
        "Host: ",
        "GET ",
        "CONNECT ",
        "POST ",
        ":",
        "\r",
        "\n",
        "\r\n",
        std::string_view("\0", 1),
        " ",
        "8080",
        "-1",
        "$FF",
        "0x10",
        "99999999999",
        "127.0.0.1",
        "http://",
        "/",
        "\xc3\xa9",
        "\xff",
        "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"};
    std::uniform_int_distribution<int> length(0, 60);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(tokens) - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string chunk;
    // Takes up to 60 pieces and stops early once the chunk reaches the cap. The last piece can
    // overshoot, hence the resize below.
    for (int i = length(random); i > 0 && chunk.size() < FirstChunkLimit; --i) {
        // 200 of the 256 draws append a token; the rest append one raw byte from a second draw.
        if (byte(random) < 200)
            chunk.append(tokens[pick(random)]);
        else
            chunk.push_back(static_cast<char>(byte(random)));
    }
    chunk.resize(std::min(chunk.size(), FirstChunkLimit));
    return chunk;
}

TEST(ParseRequestRobustness, RandomChunksKeepTheLimits)
{
    // A fixed seed gives the same 20000 chunks on every run.
    std::mt19937 random(20240521);
    for (int round = 0; round < 20000; ++round) {
        const std::string chunk = RandomChunk(random);
        const ParsedRequest parsed = ParseRequest(chunk);
        // Prints the chunk with any failure, so it can be turned into a table row.
        SCOPED_TRACE(::testing::PrintToString(chunk));
        // Empty is true exactly for no text or a text whose first byte is NUL, as in the
        // LeadingNulIsEmpty row.
        EXPECT_EQ(parsed.Empty, chunk.empty() || chunk[0] == '\0');
        EXPECT_EQ(parsed.EmptyHost, parsed.Host.empty());
        EXPECT_LE(parsed.Host.size(), MaxParsedText);
        EXPECT_LE(parsed.URL.size(), MaxParsedText - 4);
        // The host never keeps the colon, CR or NUL that ends it, and the URL never keeps CR or
        // NUL.
        EXPECT_EQ(parsed.Host.find_first_of(std::string_view(":\r\0", 3)), std::string::npos);
        EXPECT_EQ(parsed.URL.find_first_of(std::string_view("\r\0", 2)), std::string::npos);
        // Only a CONNECT without a Host line may have a host as long as MaxParsedText, since that
        // host is taken from its target rather than from behind "Host: ".
        if (!parsed.IsConnect || parsed.HasHostLine) {
            EXPECT_LE(parsed.Host.size(), MaxParsedText - 6);
        }
        // Stops at the first failing round, so one fault does not print thousands of traces.
        if (::testing::Test::HasFailure())
            return;
    }
}

} // namespace
