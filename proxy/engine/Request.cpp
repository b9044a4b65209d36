/*
 * Turns a browser's raw request bytes into a checked request, and a target's first reply bytes
 * into the status and media type the access log keeps. ScanHead finds where the head ends.
 * ParseRequest then splits it with LineReader, reads the request line and each field line, and
 * only then resolves the target and the body framing from the collected fields. ForwardedHead
 * rebuilds the outgoing head from that parsed result alone, so the next hop sees the normalized
 * target the policy saw. On the reply side, ReplyHeadReader feeds chunks through StatusCodeOf and
 * ReadReplyHead until the final status line.
 */
#include "proxy/engine/Request.h"

#include "common/core/Text.h"
#include "proxy/model/Url.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>

namespace zelto::proxy {

namespace {

constexpr std::string_view HttpScheme = "http://";
constexpr std::string_view CRLF = "\r\n";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Control bytes and DEL; bytes from 128 up are left to the target.
bool IsControl(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u < 32 || u == 127;
}

// The empty text is no token. "GET" passes; "Content Type" fails at its blank.
bool IsToken(std::string_view text)
{
    constexpr std::string_view Extra = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
        return IsAlnum(c) || Extra.find(c) != std::string_view::npos;
    });
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

// Calls `each` with every non-empty element of a comma-separated list.
template <typename Each> void ForEachListElement(std::string_view list, Each each)
{
    // Example: "a, ,b," calls `each` with "a" and "b" only, since elements that are empty after
    // TrimBlanks are skipped and the trailing comma ends the loop.
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view element = TrimBlanks(list.substr(0, comma));
        if (!element.empty())
            each(element);
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
}

// Lines of a head: each without its LF and the CR before it.
class LineReader
{
public:
    explicit LineReader(std::string_view text) : text_(text) {}
    // Example: "A\r\nB" gives "A", then "B", then false. A final LF yields no extra empty line,
    // because pos_ then equals the size.
    bool Next(std::string_view &line)
    {
        if (pos_ >= text_.size())
            return false;
        const std::size_t lf = text_.find('\n', pos_);
        const std::size_t end = lf == std::string_view::npos ? text_.size() : lf;
        line = text_.substr(pos_, end - pos_);
        pos_ = end + 1;
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// "method SP target SP HTTP/1.x" with a token for the method and no blank or
// control byte in the target (RFC 9112 3).
bool ParseRequestLine(std::string_view line, ParsedRequest &out)
{
    // Everything after the second space is the version. So "GET / HTTP/1.1 x" fails the 8-byte
    // version check, and "GET  / HTTP/1.1" fails with an empty target.
    const std::size_t first = line.find(' ');
    if (first == std::string_view::npos)
        return false;
    const std::size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos)
        return false;
    out.Method = line.substr(0, first);
    out.Target = line.substr(first + 1, second - first - 1);
    out.Version = line.substr(second + 1);
    const bool versionOk =
        out.Version.size() == 8 && out.Version.starts_with("HTTP/1.") && IsDigit(out.Version[7]);
    return IsToken(out.Method) && !out.Target.empty() &&
           std::none_of(out.Target.begin(), out.Target.end(),
                        [](char c) { return c == ' ' || IsControl(c); }) &&
           versionOk;
}

// "name: value" (RFC 9112 5): a token right before the colon; the value ends
// neither in a bare CR nor holds a NUL (RFC 9110 5.5).
RequestFault ParseFieldLine(std::string_view line, ParsedRequest &out)
{
    // Precondition: line is not empty, because ParseRequest stops at the empty line before calling
    // this.
    if (IsBlank(line.front()))
        return RequestFault::FoldedLine;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return RequestFault::FieldLine;
    const std::string_view name = line.substr(0, colon);
    if (IsBlank(name.back()))
        return RequestFault::BlankBeforeColon;
    if (!IsToken(name))
        return RequestFault::FieldLine;
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    // LineReader removed only one CR, so a value ending "\r\r" still holds a CR here and is
    // refused.
    if (value.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos)
        return RequestFault::FieldLine;
    out.Fields.push_back({name, value});
    return RequestFault::None;
}

RequestFault FaultOf(UrlFault fault)
{
    // UrlFault::Port and any value not listed fall through to RequestFault::Port.
    switch (fault) {
    case UrlFault::None:
        return RequestFault::None;
    case UrlFault::Target:
        return RequestFault::Target;
    case UrlFault::Host:
        return RequestFault::Host;
    case UrlFault::Port:
        break;
    }
    return RequestFault::Port;
}

// Host and port of the target (RFC 9112 3.2): an http:// URL names them
// itself and any Host line is ignored; the origin form takes them from its
// one Host line; CONNECT from its host:port. All of it normalized, so that
// the policy sees what is contacted and sent.
RequestFault ResolveTarget(ParsedRequest &out)
{
    // Host lines are counted even for an absolute URL, so two of them refuse it although their
    // values are ignored.
    std::size_t hostLines = 0;
    std::string_view hostValue;
    for (const HeaderField &field : out.Fields)
        if (EqualsNoCase(field.Name, "Host")) {
            ++hostLines;
            hostValue = field.Value;
        }
    if (hostLines > 1)
        return RequestFault::TwoHosts;

    out.IsConnect = out.Method == "CONNECT";
    NormalizedUrl url;
    // Target is never empty here (ParseRequestLine checks that), so front() is defined.
    if (out.IsConnect)
        url = NormalizeAuthority(out.Target, true);
    else if (out.Target.front() == '/' && hostLines == 0)
        return RequestFault::NoHost;
    else if (out.Target.front() == '/')
        url = NormalizeOriginForm(hostValue, out.Target);
    else
        url = NormalizeUrl(out.Target);
    if (!url.Ok())
        return FaultOf(url.Fault);
    out.Host = std::move(url.Host);
    out.Port = url.Port;
    const std::string version = " " + std::string(out.Version);
    if (out.IsConnect) {
        out.URL = out.Authority() + version;
        return RequestFault::None;
    }
    const std::string origin = "http://" + out.Authority();
    out.URL = origin + url.Path + version;
    for (const std::string &other : url.OtherPaths)
        out.OtherURLs.push_back(origin + other + version);
    out.Path = std::move(url.Path);
    return RequestFault::None;
}

// One Content-Length value: digits only (a list of equal values counts as
// one, RFC 9112 6.3).
std::optional<uint64_t> ParseLength(std::string_view value)
{
    // Example: "5, 5" gives 5; "5, 6", "" and ", " give nullopt. The early return leaves only the
    // current element's lambda; ok stays false for the rest.
    std::optional<uint64_t> length;
    bool ok = !value.empty();
    ForEachListElement(value, [&](std::string_view element) {
        uint64_t n = 0;
        for (const char c : element) {
            // The bound is checked before multiplying, so n * 10 + 9 cannot wrap. It is slightly
            // stricter than UINT64_MAX itself.
            if (!IsDigit(c) || n > (UINT64_MAX - 9) / 10) {
                ok = false;
                return;
            }
            n = n * 10 + uint64_t(c - '0');
        }
        ok = ok && (!length || *length == n);
        length = n;
    });
    return ok ? length : std::nullopt;
}

// How the body's length is known; a head two hops could read differently
// is refused, as RFC 9112 6.1 and 6.3 ask of a proxy.
RequestFault ResolveFraming(ParsedRequest &out)
{
    // Content-Length values must agree across lines as well as within one. Example:
    // "Transfer-Encoding: gzip, chunked" gives Chunked; "chunked, gzip", or chunked beside any
    // Content-Length, gives Framing.
    std::optional<uint64_t> length;
    bool hasLength = false;
    std::vector<std::string_view> codings;
    bool hasCodings = false;
    for (const HeaderField &field : out.Fields) {
        if (EqualsNoCase(field.Name, "Content-Length")) {
            const std::optional<uint64_t> value = ParseLength(field.Value);
            if (!value || (hasLength && *value != *length))
                return RequestFault::Framing;
            length = value;
            hasLength = true;
        } else if (EqualsNoCase(field.Name, "Transfer-Encoding")) {
            hasCodings = true;
            ForEachListElement(field.Value,
                               [&](std::string_view coding) { codings.push_back(coding); });
        }
    }
    if (hasCodings) {
        const auto chunked = [](std::string_view coding) {
            // A coding may carry parameters; chunked takes none.
            return EqualsNoCase(coding, "chunked");
        };
        if (hasLength || out.Version == "HTTP/1.0" || codings.empty() || !chunked(codings.back()) ||
            std::count_if(codings.begin(), codings.end(), chunked) != 1)
            return RequestFault::Framing;
        out.Body = BodyFraming::Chunked;
    } else if (hasLength) {
        // "Content-Length: 0" means no body, but ContentLength still records 0 for ForwardedHead.
        out.Body = *length > 0 ? BodyFraming::Length : BodyFraming::None;
        out.ContentLength = *length;
    }
    return RequestFault::None;
}

void AppendField(std::string &out, std::string_view name, std::string_view value)
{
    out.append(name);
    // An empty value is written as "Name:" with no trailing blank.
    out.append(value.empty() ? ":" : ": ");
    out.append(value);
    out.append(CRLF);
}

// Fields that carry the message's framing stay whatever Connection lists, so
// that the target reads the body the proxy relays as the browser meant it.
bool IsFramingField(std::string_view name)
{
    return EqualsNoCase(name, "Content-Length") || EqualsNoCase(name, "Transfer-Encoding");
}

// Connection, Proxy-Connection and Keep-Alive always go. The framing fields stay even if
// Connection names them; any other field goes only when Connection lists it.
bool IsHopByHop(std::string_view name, const std::vector<std::string_view> &listed)
{
    if (EqualsNoCase(name, "Connection") || EqualsNoCase(name, "Proxy-Connection") ||
        EqualsNoCase(name, "Keep-Alive"))
        return true;
    if (IsFramingField(name))
        return false;
    return std::any_of(listed.begin(), listed.end(),
                       [&](std::string_view option) { return EqualsNoCase(option, name); });
}

} // namespace

// Example: lines {"Access deny"} give the body "Access deny\r\n" and "Content-Length: 13".
std::string ProxyReply(std::string_view statusLine, const std::vector<std::string> &lines)
{
    std::string body;
    for (const std::string &line : lines) {
        body.append(line);
        body.append(CRLF);
    }
    std::string out(statusLine);
    out.append("\r\nContent-Type: text/plain\r\nContent-Length: ");
    out.append(std::to_string(body.size()));
    out.append("\r\nConnection: close\r\n\r\n");
    out.append(body);
    return out;
}

HeadScan ScanHead(std::string_view received, std::size_t scanned)
{
    HeadScan scan;
    if (received.empty())
        return scan;
    // Only the first byte is tested for NUL. A NUL later in the head is left to ParseFieldLine.
    if (received.front() == '\0') {
        scan.Status = HeadScan::NoRequest;
        return scan;
    }
    // Empty lines before the request line are skipped (RFC 9112 2.2).
    std::size_t begin = 0;
    for (;;) {
        if (received.substr(begin).starts_with(CRLF))
            begin += 2;
        else if (received.substr(begin).starts_with('\n'))
            begin += 1;
        else
            break;
    }
    scan.Begin = begin;
    // The head ends at an LF that ends an empty line.
    const std::size_t from = std::max(begin, scanned >= 2 ? scanned - 2 : 0);
    for (std::size_t lf = received.find('\n', from); lf != std::string_view::npos;
         lf = received.find('\n', lf + 1)) {
        // The LF must end a line after begin, so the skipped leading empty lines never count as
        // the head's end. Example: "GET / HTTP/1.0\n\n" has an LF at 15 with an LF at 14, so End
        // is 16.
        const bool empty =
            (lf >= begin + 1 && received[lf - 1] == '\n') ||
            (lf >= begin + 2 && received[lf - 1] == '\r' && received[lf - 2] == '\n');
        if (empty) {
            // A head that ends past MaxHeadSize is refused. The received size then also exceeds
            // MaxHeadSize, so the check below reports TooLarge.
            if (lf + 1 > MaxHeadSize)
                break;
            scan.Status = HeadScan::Complete;
            scan.End = lf + 1;
            return scan;
        }
    }
    if (received.size() >= MaxHeadSize)
        scan.Status = HeadScan::TooLarge;
    return scan;
}

std::string ParsedRequest::Authority() const
{
    // The third argument is true when Port is not 80, or always for CONNECT.
    return AuthorityText(Host, Port, Port != 80 || IsConnect);
}

ParsedRequest ParseRequest(std::string_view head)
{
    ParsedRequest out;
    LineReader lines(head);
    std::string_view line;
    if (!lines.Next(line) || !ParseRequestLine(line, out)) {
        out.Fault = RequestFault::RequestLine;
        return out;
    }
    // Field lines are all collected before ResolveTarget and ResolveFraming run, since both search
    // Fields. The first fault found is the one kept.
    while (lines.Next(line) && !line.empty()) {
        out.Fault = ParseFieldLine(line, out);
        if (!out.Ok())
            return out;
    }
    out.Fault = ResolveTarget(out);
    if (out.Ok())
        out.Fault = ResolveFraming(out);
    return out;
}

bool CarriesVia(const ParsedRequest &request, std::string_view token)
{
    bool found = false;
    for (const HeaderField &field : request.Fields) {
        if (!EqualsNoCase(field.Name, "Via"))
            continue;
        // Each element is "protocol received-by [comment]".
        ForEachListElement(field.Value, [&](std::string_view element) {
            const std::size_t blank = element.find_first_of(" \t");
            if (blank == std::string_view::npos)
                return;
            const std::string_view rest = TrimBlanks(element.substr(blank));
            found = found || EqualsNoCase(rest.substr(0, rest.find_first_of(" \t")), token);
        });
    }
    return found;
}

std::string ForwardedHead(const ParsedRequest &request, std::string_view viaToken,
                          bool toOuterProxy)
{
    std::string out;
    out.reserve(256 + request.Fields.size() * 64);
    // Example: version "HTTP/1.1" gives "Via: 1.1 " followed by the token.
    const auto appendVia = [&] {
        // Via names the protocol the request came in (RFC 9110 7.6.3).
        out.append("Via: ");
        out.append(request.Version.substr(std::string_view("HTTP/").size()));
        out.append(" ");
        out.append(viaToken);
        out.append(CRLF);
    };

    // Equal Content-Length values given more than once go on as one plain
    // number, so that the next hop reads the length the proxy read.
    bool lengthSent = false;
    // Only the first Content-Length line is written, with the parsed number; later ones are
    // dropped. No Content-Length exists on a chunked request, because ResolveFraming refused that.
    const auto appendField = [&](const HeaderField &field) {
        if (!EqualsNoCase(field.Name, "Content-Length")) {
            AppendField(out, field.Name, field.Value);
        } else if (!lengthSent) {
            AppendField(out, field.Name, std::to_string(request.ContentLength));
            lengthSent = true;
        }
    };

    out.append(request.Method);
    out.append(" ");
    if (request.IsConnect) {
        // The target the policy saw: an outer proxy may read another
        // spelling of the host otherwise.
        out.append(request.Authority());
        out.append(" ");
        out.append(request.Version);
        out.append(CRLF);
        // CONNECT keeps every line, Host and Connection included; only Content-Length lines are
        // merged.
        for (const HeaderField &field : request.Fields)
            appendField(field);
        appendVia();
        out.append(CRLF);
        return out;
    }

    const std::string authority = request.Authority();
    if (toOuterProxy) {
        out.append(HttpScheme);
        out.append(authority);
    }
    out.append(request.Path);
    out.append(" ");
    out.append(request.Version);
    out.append(CRLF);
    // The browser's Host lines are skipped below, so this authority is the only Host line sent.
    AppendField(out, "Host", authority);

    // Names from every Connection line are gathered before any field is filtered, so a listed
    // field that comes before its Connection line is still dropped.
    std::vector<std::string_view> listed;
    for (const HeaderField &field : request.Fields)
        if (EqualsNoCase(field.Name, "Connection"))
            ForEachListElement(field.Value,
                               [&](std::string_view option) { listed.push_back(option); });
    for (const HeaderField &field : request.Fields)
        if (!EqualsNoCase(field.Name, "Host") && !IsHopByHop(field.Name, listed))
            appendField(field);
    appendVia();
    out.append("Connection: close\r\n\r\n");
    return out;
}

const std::string &ProcessViaToken()
{
    // The static local is initialized once, thread-safely, so every caller gets the same token.
    static const std::string token = [] {
        std::random_device random;
        // Two 32-bit draws are combined, then masked to the low 48 bits. These are printed as 12
        // hex digits after "zelto-", which fits the 32-byte buffer.
        const uint64_t value = (uint64_t(random()) << 32) ^ random();
        char text[32];
        std::snprintf(text, sizeof text, "zelto-%012llx",
                      static_cast<unsigned long long>(value & 0xFFFFFFFFFFFFull));
        return std::string(text);
    }();
    return token;
}

int StatusCodeOf(std::string_view statusLine)
{
    // Example: "HTTP/1.1 200 OK" has its blank at 8 and the code "200". "HTTP/1.1 2000" gives 0
    // because of the fourth digit, and "HTTP/1.1 20" gives 0 because it is too short.
    const std::size_t blank = statusLine.find(' ');
    if (!statusLine.starts_with("HTTP/") || blank == std::string_view::npos ||
        statusLine.size() < blank + 4)
        return 0;
    const std::string_view code = statusLine.substr(blank + 1, 3);
    if (!std::all_of(code.begin(), code.end(), IsDigit) ||
        (statusLine.size() > blank + 4 && IsDigit(statusLine[blank + 4])))
        return 0;
    return (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
}

ReplyHead ReadReplyHead(std::string_view firstBytes)
{
    ReplyHead head;
    head.Status = StatusCodeOf(firstBytes.substr(0, firstBytes.find('\n')));
    if (head.Status == 0)
        return head;
    // Fields end at the first CR LF CR LF, or at the end of these bytes. The loop starts after the
    // first LF, so the status line is never read as a field.
    const std::string_view fields = firstBytes.substr(0, firstBytes.find("\r\n\r\n"));
    std::size_t at = fields.find('\n');
    while (at != std::string_view::npos) {
        const std::size_t next = fields.find('\n', at + 1);
        std::string_view line = fields.substr(
            at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1);
        at = next;
        constexpr std::string_view Name = "content-type:";
        if (line.size() < Name.size() || !EqualsNoCase(line.substr(0, Name.size()), Name))
            continue;
        line.remove_prefix(Name.size());
        // Parameters after ';' and a trailing CR are cut. Example: "Content-Type: Text/HTML;
        // charset=x" gives "text/html". Only the first Content-Type line counts.
        const std::string_view value = TrimBlanks(line.substr(0, line.find_first_of(";\r")));
        head.ContentType.clear();
        for (const char c : value)
            head.ContentType += Lower(c);
        break;
    }
    return head;
}

void ReplyHeadReader::Take(std::string_view bytes)
{
    if (done_)
        return;
    // This caps what one call appends. Example: into an empty buffer it appends up to 16385 bytes,
    // and only 1 once the buffer holds 16384 or more, which is enough for the size checks below to
    // end the read.
    pending_.append(
        bytes.substr(0, MaxInterimBytes + 1 - std::min(pending_.size(), MaxInterimBytes)));
    for (;;) {
        const std::size_t lineEnd = pending_.find('\n');
        if (lineEnd == std::string::npos) {
            // A status line longer than any head the proxy reads is no HTTP.
            done_ = pending_.size() > MaxInterimBytes;
            return;
        }
        const int status = StatusCodeOf(std::string_view(pending_).substr(0, lineEnd));
        // Bytes with no status code give 0, which counts as final, so Head().Status is 0.
        if (status < 100 || status > 199 || status == 101) {
            head_ = ReadReplyHead(pending_);
            Stop();
            return;
        }
        head_ = ReplyHead{status, {}};
        // An interim head is complete only at CR LF CR LF. It is erased, and the loop reads any
        // next head already buffered.
        const std::size_t end = pending_.find("\r\n\r\n");
        if (end == std::string::npos) {
            done_ = pending_.size() > MaxInterimBytes;
            return;
        }
        pending_.erase(0, end + 4);
        if (pending_.empty())
            return;
    }
}

void ReplyHeadReader::Stop()
{
    done_ = true;
    pending_.clear();
    // Asks to release the buffer's memory once nothing more will be read.
    pending_.shrink_to_fit();
}

} // namespace zelto::proxy
