#pragma once
// Reading a browser's first chunk: host, port and URL text, and the rewrite of
// the chunk before it is forwarded.

#include <cstdint>
#include <string>
#include <string_view>

namespace zelto::proxy {

// The lines the proxy itself says to a browser (each sent with CR LF).
inline constexpr std::string_view InvalidHeaderLine =
    "HTTP/1.0 400 Invalid header received from browser";
inline constexpr std::string_view ClientAuthorizationErrorLine = "Client autorization error";
inline constexpr std::string_view TrafficLimitLine = "You exceed traffic limit. ";
inline constexpr std::string_view AccountDisabledLine = "Account disabled. ";
inline constexpr std::string_view AccessDenyLine = "Access deny";
inline constexpr std::string_view HostNotFoundLine = "404 Host Not Found";
// Answer to a CONNECT the proxy tunnels itself; the empty line ends it.
inline constexpr std::string_view ConnectEstablishedReply =
    "HTTP/1.0 200 Connection established\r\n\r\n";

// Longest text taken from the request for the host and for the URL.
inline constexpr std::size_t MaxParsedText = 255;

struct ParsedRequest
{
    // Nothing usable: no bytes, or the first byte is NUL.
    bool Empty = true;
    std::string Host;
    int32_t Port = 80;
    // Request target with its protocol version (the request line less "GET ").
    std::string URL;
    bool EmptyHost = true;
    // The request text starts with "CONNECT ".
    bool IsConnect = false;
    // The request text holds "Host: ".
    bool HasHostLine = false;
};

// Parses the text of the first receive up to its first NUL byte. All searches
// are case-sensitive. The host comes from the first "Host: " line (or, when
// there is none, from the start of the text less 6 characters; for a CONNECT
// from its target); the port follows the host's first ":" and is 80 when it is
// not a number; the URL is the text after the first "GET " (or the start less 4
// characters) up to CR. Each is taken from at most 255 characters.
ParsedRequest ParseRequest(std::string_view firstChunk);

// The first chunk as it is forwarded: "Connection:" and "Proxy-Connection:"
// header lines are dropped and "Connection: close" follows the request line, so
// the target closes after one answer and the browser's next request comes on a
// new connection, which is parsed and checked again. A chunk without a complete
// request line, and a header line cut off at the chunk's end, stay as they are.
std::string RewriteFirstChunk(std::string_view chunk);

// Bytes of a CONNECT chunk that follow its header block (already meant for the
// tunnel); empty when the chunk ends with the header block or holds no end.
std::string_view DataAfterHeader(std::string_view chunk);

} // namespace zelto::proxy
