/*
 * Reads a browser's first receive and rewrites it before forwarding. ParseRequest cuts the text at
 * the first NUL and flags CONNECT and the presence of "Host: ". It takes host and port either from
 * the CONNECT target or from the Host line through TakeField and SplitHostPort, and the URL from
 * the text after "GET ". RewriteFirstChunk copies the request line, inserts "Connection: close",
 * and copies header lines up to the empty line, leaving out Connection and Proxy-Connection fields
 * with their continuation lines. DataAfterHeader returns what follows the first CR LF CR LF.
 */
#include "proxy/engine/RequestUnit.h"

#include "common/core/TextUnit.h"

#include <algorithm>
#include <cctype>

namespace zelto::proxy {

namespace {

constexpr std::string_view ConnectPrefix = "CONNECT ";

// At most 255 characters from the first marker (or from the start), cut
// before the first CR, less the first `skip` characters.
std::string TakeField(std::string_view text, std::string_view marker, std::size_t skip)
{
    std::size_t at = text.find(marker);
    // With no marker the skip cuts the text's own start: for "POST /a HTTP/1.1" and skip 4 the URL
    // is " /a HTTP/1.1".
    if (at == std::string_view::npos)
        at = 0;
    std::string taken = CutText(text.substr(at), MaxParsedText);
    const std::size_t cr = taken.find('\r');
    if (cr != std::string::npos)
        taken.resize(cr);
    // "Host: \r\n" leaves exactly 6 characters, so the host is empty and EmptyHost is set.
    return taken.size() > skip ? taken.substr(skip) : std::string();
}

// The port text follows the first ":"; without one it is the whole text.
void SplitHostPort(std::string hostText, ParsedRequest &out)
{
    const std::size_t colon = hostText.find(':');
    const std::string portText =
        colon == std::string::npos
            ? hostText
            : CutText(std::string_view(hostText).substr(colon + 1), MaxParsedText);
    // "a.test:8080" gives port 8080 and host "a.test". "a.test" alone is parsed whole and falls
    // back to 80.
    out.Port = StrToIntDef(portText, 80);
    if (colon != std::string::npos)
        hostText.resize(colon);
    out.Host = std::move(hostText);
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    // Sizes are compared first; each byte is widened to unsigned char before tolower, as tolower
    // requires.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool IsConnectionHeader(std::string_view line)
{
    // A line without a colon is no field. The name is compared exactly, so "Connection :" does not
    // match.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string_view name = line.substr(0, colon);
    return EqualsNoCase(name, "Connection") || EqualsNoCase(name, "Proxy-Connection");
}

} // namespace

ParsedRequest ParseRequest(std::string_view firstChunk)
{
    ParsedRequest out;
    // With no NUL, find returns npos and the whole chunk is kept.
    const std::string_view text = firstChunk.substr(0, firstChunk.find('\0'));
    out.Empty = text.empty();
    if (out.Empty)
        return out;
    out.IsConnect = text.starts_with(ConnectPrefix);
    out.HasHostLine = text.find("Host: ") != std::string_view::npos;

    if (out.IsConnect && !out.HasHostLine) {
        // The tunnel's target "host:port" follows "CONNECT " up to the blank.
        std::string_view target = text.substr(ConnectPrefix.size());
        // With no blank or line break, the whole rest is the target.
        target = target.substr(0, target.find_first_of(" \r\n"));
        SplitHostPort(CutText(target, MaxParsedText), out);
    } else {
        SplitHostPort(TakeField(text, "Host: ", 6), out);
    }
    out.URL = TakeField(text, "GET ", 4);
    out.EmptyHost = out.Host.empty();
    return out;
}

std::string RewriteFirstChunk(std::string_view chunk)
{
    const std::size_t requestLineEnd = chunk.find('\n');
    if (requestLineEnd == std::string_view::npos)
        return std::string(chunk);

    std::string out;
    // The 20 extra bytes cover the 19-byte "Connection: close\r\n".
    out.reserve(chunk.size() + 20);
    out.append(chunk.substr(0, requestLineEnd + 1));
    out.append("Connection: close\r\n");

    std::size_t pos = requestLineEnd + 1;
    bool dropping = false;
    while (pos < chunk.size()) {
        const std::size_t lineEnd = chunk.find('\n', pos);
        if (lineEnd == std::string_view::npos)
            break; // a header cut off at the chunk's end goes on as it came
        std::string_view line = chunk.substr(pos, lineEnd - pos);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.empty())
            break; // end of the header block: the body goes on as it came
        // A continuation line keeps the previous field's decision, so a folded Connection value is
        // dropped with its field.
        const bool continuation = line.front() == ' ' || line.front() == '\t';
        if (!continuation)
            dropping = IsConnectionHeader(line);
        if (!dropping)
            out.append(chunk.substr(pos, lineEnd + 1 - pos));
        pos = lineEnd + 1;
    }
    // Appends the empty line and the body, or a header cut off at the chunk's end, unchanged.
    out.append(chunk.substr(pos));
    return out;
}

std::string_view DataAfterHeader(std::string_view chunk)
{
    const std::size_t end = chunk.find("\r\n\r\n");
    if (end == std::string_view::npos)
        return {};
    // The 4 skips the CR LF CR LF itself; a chunk ending there gives an empty view.
    return chunk.substr(end + 4);
}

} // namespace zelto::proxy
