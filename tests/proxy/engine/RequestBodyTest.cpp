// Where a request's body ends in the bytes that follow its head, received
// whole or in pieces: exactly its bytes go on, and a broken chunked framing
// stops the relay.
#include "proxy/engine/RequestBody.h"

#include <gtest/gtest.h>

#include <string>

using namespace zelto::proxy;

namespace {

struct BodyCase
{
    const char *name;
    BodyFraming framing;
    uint64_t length;
    std::string stream; // the bytes after the head
    std::size_t body;   // how many of them are the body
    enum End
    {
        Complete,
        Incomplete,
        Failed
    } end;
};

class RequestBodyTable : public ::testing::TestWithParam<BodyCase>
{
};

void ExpectEnd(const RequestBody &body, BodyCase::End end)
{
    EXPECT_EQ(body.Complete(), end == BodyCase::Complete);
    EXPECT_EQ(body.Failed(), end == BodyCase::Failed);
}

TEST_P(RequestBodyTable, TakesExactlyTheBody)
{
    const BodyCase &c = GetParam();
    RequestBody whole(c.framing, c.length);
    EXPECT_EQ(whole.Take(c.stream), c.body);
    ExpectEnd(whole, c.end);

    // Byte by byte, as a slow browser sends it, the same bytes are taken;
    // nothing more is taken once the body ended or broke.
    RequestBody piecewise(c.framing, c.length);
    std::size_t taken = 0;
    for (std::size_t at = 0; at < c.stream.size(); ++at) {
        const std::size_t n = piecewise.Take(std::string_view(c.stream).substr(at, 1));
        taken += n;
        if (n == 0)
            break;
    }
    EXPECT_EQ(taken, c.body);
    ExpectEnd(piecewise, c.end);
    // Still wanted: what is left of a Content-Length, any amount of chunks.
    const std::size_t wanted = c.end != BodyCase::Incomplete         ? 0
                               : c.framing == BodyFraming::Chunked ? 1024
                                                                   : c.length - c.body;
    EXPECT_EQ(piecewise.Wanted(1024), wanted);
}

const std::string Next = "GET /next HTTP/1.1\r\nHost: h\r\n\r\n";
const std::string Large(70000, 'x');
const std::string LargeChunked = "11170\r\n" + Large + "\r\n0\r\n\r\n"; // 0x11170 = 70000

using C = BodyCase;
using F = BodyFraming;

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestBodyTable,
    ::testing::Values(
        C{"NoBody", F::None, 0, Next, 0, C::Complete},
        C{"Length", F::Length, 5, "hello" + Next, 5, C::Complete},
        C{"LengthNotYetIn", F::Length, 10, "hello", 5, C::Incomplete},
        C{"ChunkedEmpty", F::Chunked, 0, "0\r\n\r\n" + Next, 5, C::Complete},
        C{"ChunkedOneByte", F::Chunked, 0, "1\r\na\r\n0\r\n\r\n" + Next, 11, C::Complete},
        C{"ChunkedLarge", F::Chunked, 0, LargeChunked + Next, LargeChunked.size(), C::Complete},
        C{"ChunkedWithTrailers", F::Chunked, 0, "2\r\nab\r\n0\r\nX-Sum: 1\r\nY:\t2\r\n\r\n" + Next,
          28, C::Complete},
        C{"ChunkedWithExtensions", F::Chunked, 0, "5;a=b;c=\"d e\"\r\nhello\r\n0;z\r\n\r\n", 29,
          C::Complete},
        C{"SizeInCapitalsAndZeros", F::Chunked, 0, "000A\r\n0123456789\r\n000\r\n\r\n", 25,
          C::Complete},
        C{"BlanksBeforeAnExtension", F::Chunked, 0, "1 \t;x\r\na\r\n0\r\n\r\n", 15, C::Complete},
        C{"CutInsideAChunk", F::Chunked, 0, "5\r\nhel", 6, C::Incomplete},
        C{"CutInsideTheTrailers", F::Chunked, 0, "0\r\nX: 1\r\n", 9, C::Incomplete},
        // Broken framing: what a next hop could read another way is not passed.
        C{"BareLineFeedAfterTheSize", F::Chunked, 0, "5\nhello\r\n0\r\n\r\n", 1, C::Failed},
        C{"NoLineEndAfterTheData", F::Chunked, 0, "5\r\nhelloX\r\n0\r\n\r\n", 8, C::Failed},
        C{"NoSize", F::Chunked, 0, "\r\n0\r\n\r\n", 0, C::Failed},
        C{"SizeNotHex", F::Chunked, 0, "g\r\n", 0, C::Failed},
        C{"SignedSize", F::Chunked, 0, "+5\r\nhello\r\n", 0, C::Failed},
        C{"HexPrefix", F::Chunked, 0, "0x5\r\nhello\r\n", 1, C::Failed},
        C{"TextAfterTheSize", F::Chunked, 0, "5 x\r\nhello\r\n", 2, C::Failed},
        C{"SizeTooLarge", F::Chunked, 0, "1000000000000000\r\n", 15, C::Failed},
        C{"BareCarriageReturnInAnExtension", F::Chunked, 0, "1;a\rb\r\n", 4, C::Failed},
        C{"TrailerWithABareLineFeed", F::Chunked, 0, "0\r\nX: 1\nY: 2\r\n\r\n", 7, C::Failed},
        C{"FoldedTrailer", F::Chunked, 0, "0\r\nX: 1\r\n 2\r\n\r\n", 9, C::Failed},
        C{"NoEmptyLineAtTheEnd", F::Chunked, 0, "0\r\n\n", 3, C::Failed}),
    [](const ::testing::TestParamInfo<BodyCase> &info) { return std::string(info.param.name); });

TEST(RequestBody, ContentLengthIsNeverReceivedPast)
{
    RequestBody body(BodyFraming::Length, 100000);
    EXPECT_EQ(body.Wanted(65536), 65536u);
    EXPECT_EQ(body.Take(std::string(65536, 'x')), 65536u);
    EXPECT_EQ(body.Wanted(65536), 100000u - 65536u);
    EXPECT_EQ(body.Take(std::string(65536, 'x')), 100000u - 65536u);
    EXPECT_TRUE(body.Complete());
    EXPECT_EQ(body.Wanted(65536), 0u);
}

TEST(RequestBody, ATunnelHasNone)
{
    ParsedRequest connect;
    connect.IsConnect = true;
    connect.Body = BodyFraming::Chunked;
    EXPECT_TRUE(RequestBody(connect).Complete());
}

} // namespace
