#pragma once
// A browser's request head: when it is complete, what it asks for, the head
// forwarded for it, and the replies the proxy gives itself. Pure functions;
// the session does the reading and sending.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zelto::proxy {

// The lines the proxy itself says to a browser, each the body of one reply.
inline constexpr std::string_view InvalidHeaderLine =
    "HTTP/1.0 400 Invalid header received from browser";
inline constexpr std::string_view ClientAuthorizationErrorLine = "Client autorization error";
inline constexpr std::string_view TrafficLimitLine = "You exceed traffic limit. ";
inline constexpr std::string_view AccountDisabledLine = "Account disabled. ";
inline constexpr std::string_view AccessDenyLine = "Access deny";
inline constexpr std::string_view HostNotFoundLine = "404 Host Not Found";
inline constexpr std::string_view LoopDetectedLine = "Loop detected";
// Answer to a CONNECT the proxy tunnels itself; the empty line ends it.
inline constexpr std::string_view ConnectEstablishedReply =
    "HTTP/1.0 200 Connection established\r\n\r\n";

// Status lines of those replies. A malformed request keeps the status line
// the proxy always had for it.
inline constexpr std::string_view BadRequestStatus = InvalidHeaderLine;
inline constexpr std::string_view ForbiddenStatus = "HTTP/1.0 403 Forbidden";
inline constexpr std::string_view NotFoundStatus = "HTTP/1.0 404 Not Found";
inline constexpr std::string_view LoopDetectedStatus = "HTTP/1.0 508 Loop Detected";

// A complete HTTP/1.0 response whose plain-text body is the lines, each with
// CR LF, so that every client shows the text and its status.
std::string ProxyReply(std::string_view statusLine, const std::vector<std::string> &lines);

// The longest request head, its empty line included.
inline constexpr std::size_t MaxHeadSize = 16 * 1024;
// Recorded host and URL texts are cut to these sizes.
inline constexpr std::size_t MaxHostText = 249;
inline constexpr std::size_t MaxURLText = 251;

struct HeadScan
{
    enum Result
    {
        Incomplete, // no empty line yet: receive more
        Complete,   // the head is [Begin, End), its empty line included
        TooLarge,   // MaxHeadSize bytes and still no end
        NoRequest   // the first byte is NUL: nothing to answer
    };
    Result Status = Incomplete;
    std::size_t Begin = 0; // after the empty lines a client may send first
    std::size_t End = 0;   // bytes after it (a body start, tunnel data) are not the head's
};

// Looks for the end of the head in what has been received so far. Lines end in
// LF with an optional CR before it. `scanned` is the size at an earlier call
// on the same bytes, so that a head arriving in many pieces is not searched
// from its start each time.
HeadScan ScanHead(std::string_view received, std::size_t scanned = 0);

// Why a head is refused with 400.
enum class RequestFault
{
    None,
    RequestLine,      // not "method SP target SP HTTP/1.x", or a control byte in it
    FieldLine,        // no ":", a name that is no token, a bare CR or NUL
    BlankBeforeColon, // "Host : x"
    FoldedLine,       // a line that starts with a blank continues none
    Target,           // neither origin form, an http:// URL, nor CONNECT's host:port
    Host,             // an empty or malformed host
    Port,             // not 1..65535, or missing from a CONNECT target
    NoHost,           // origin form without a Host line
    TwoHosts,         // more than one Host line
    Framing           // a body length two hops could read differently (RFC 9112 6.3)
};

// How the length of a request's body is known (RFC 9112 6.3).
enum class BodyFraming
{
    None,   // no body
    Length, // Content-Length bytes
    Chunked // chunks up to the last one and its trailer section
};

struct HeaderField
{
    std::string_view Name;
    std::string_view Value; // blanks around it removed
};

// A parsed head. The views point into the text given to ParseRequest.
struct ParsedRequest
{
    RequestFault Fault = RequestFault::None;
    std::string_view Method;
    std::string_view Target;
    std::string_view Version;
    std::vector<HeaderField> Fields;
    bool IsConnect = false;
    // The target contacted: for an http:// URL its host and port, for the
    // origin form those of the Host line, for CONNECT its host:port. The host
    // is normalized (NormalizeHost): an IPv6 address without brackets.
    std::string Host;
    uint16_t Port = 80;
    // The origin form sent to a direct target, normalized (NormalizedUrl::
    // Path); empty for CONNECT.
    std::string Path;
    // The URL text the web policy matches, the display shows and the history
    // keeps: the normalized target as an http:// URL (port only when not 80),
    // or CONNECT's host:port, then a blank and the protocol version.
    std::string URL;
    // The same target as other servers read it (NormalizedUrl::OtherPaths),
    // in the same form; the policy weighs them too. Mostly none.
    std::vector<std::string> OtherURLs;
    BodyFraming Body = BodyFraming::None;
    uint64_t ContentLength = 0; // with BodyFraming::Length

    bool Ok() const { return Fault == RequestFault::None; }
    // host[:port] as a Host line carries it, an IPv6 address in brackets.
    std::string Authority() const;
};

// Parses a head as ScanHead delimits it. Names are matched in any letter case.
// A head whose body length is not plain is refused (RequestFault::Framing):
// Content-Length beside Transfer-Encoding, Content-Length values that differ
// or are no number, a Transfer-Encoding whose last coding is not chunked (or
// that names chunked twice), or any Transfer-Encoding in HTTP/1.0.
ParsedRequest ParseRequest(std::string_view head);
// The result points into the head, which must outlive it: never a temporary.
template <typename Text, typename = std::enable_if_t<std::is_same_v<Text, std::string>>>
ParsedRequest ParseRequest(Text &&head) = delete;

// Whether a Via line of the request names `token` as a proxy it has passed:
// the request has been here before.
bool CarriesVia(const ParsedRequest &request, std::string_view token);

// The head sent on for a parsed request. To a direct target: the origin form,
// exactly one Host line for the target, the request's other lines less the
// hop-by-hop ones (Connection, Proxy-Connection, Keep-Alive and the names
// Connection lists), a Via line for this proxy and "Connection: close", so
// that the target answers once and the browser's next request comes on a new
// connection, which is checked again. To an outer proxy the same with the
// absolute URL. A CONNECT (only ever sent to an outer proxy) keeps its lines
// and gains the Via line; its target goes on normalized. Either way, Content-Length lines become
// one.
std::string ForwardedHead(const ParsedRequest &request, std::string_view viaToken,
                          bool toOuterProxy);

// The name this process gives itself in Via lines, the same for its whole run.
const std::string &ProcessViaToken();

// What the access log reads of a reply: its status and its media type.
struct ReplyHead
{
    int Status = 0;          // 0: the bytes start no HTTP status line
    std::string ContentType; // lower case, no parameters; empty: none seen
};

// Reads a reply's first bytes (the first chunk received from the target):
// the status line, and a Content-Type line when it is among these bytes.
// Nothing else of the reply is ever looked at.
ReplyHead ReadReplyHead(std::string_view firstBytes);

// Follows a reply's first bytes, chunk by chunk, to its final head: interim
// answers (1xx, such as the "100 Continue" a request that expects it gets
// before it sends its body) are passed over, so the access log has the
// status the request ended with. 101 (Switching Protocols) is final: what
// follows it is no HTTP. Nothing after the final status line is looked at.
class ReplyHeadReader
{
public:
    // The next bytes the target sent.
    void Take(std::string_view bytes);
    // The final head has been read (or the reply is no HTTP, or its interim
    // answers ran past MaxInterimBytes): nothing more needs to be given.
    bool Done() const { return done_; }
    // Reads nothing more (a tunnel's bytes are not a reply).
    void Stop();
    // The final head once Done; before it, the last interim status seen.
    const ReplyHead &Head() const { return head_; }

    static constexpr std::size_t MaxInterimBytes = 16 * 1024;

private:
    std::string pending_; // the start of a head not yet read whole
    ReplyHead head_;
    bool done_ = false;
};

// The three-digit code of a status line such as "HTTP/1.0 403 Forbidden";
// 0 when there is none.
int StatusCodeOf(std::string_view statusLine);

} // namespace zelto::proxy
