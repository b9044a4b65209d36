#pragma once
// What the session relies on when it reads a head and sends one on, checked on
// any input: shared by the random-input test and the request fuzz target.

#include "proxy/engine/Request.h"
#include "proxy/engine/RequestBody.h"
#include "proxy/model/Url.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace requestinvariants {

inline char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

inline bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

// The names a request's Connection lines list, less those the proxy sends
// itself or keeps for the body's framing.
inline std::vector<std::string> ListedNames(const zelto::proxy::ParsedRequest &request)
{
    std::vector<std::string> names;
    for (const auto &field : request.Fields) {
        if (!SameName(field.Name, "Connection"))
            continue;
        std::string_view list = field.Value;
        while (!list.empty()) {
            const std::size_t comma = list.find(',');
            std::string_view name = list.substr(0, comma);
            while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
                name.remove_prefix(1);
            while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
                name.remove_suffix(1);
            bool kept = false;
            for (std::string_view own :
                 {"Host", "Via", "Connection", "Content-Length", "Transfer-Encoding"})
                kept = kept || SameName(name, own);
            if (!name.empty() && !kept)
                names.emplace_back(name);
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        }
    }
    return names;
}

inline std::size_t CountFields(const zelto::proxy::ParsedRequest &request, std::string_view name)
{
    return std::size_t(
        std::count_if(request.Fields.begin(), request.Fields.end(),
                      [&](const auto &field) { return SameName(field.Name, name); }));
}

// Every CR is followed by LF and every LF follows a CR: no bare line break for
// the next hop to read as a line of its own.
inline bool OnlyCRLF(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
            return false;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return false;
    }
    return true;
}

// Checks one forwarded head against the request it was built from; gives
// what is broken, or nothing.
inline std::string CheckForwarded(const zelto::proxy::ParsedRequest &request, bool toOuterProxy)
{
    using namespace zelto::proxy;
    constexpr std::string_view Token = "fuzz-token";
    const std::string head = ForwardedHead(request, Token, toOuterProxy);
    if (!OnlyCRLF(head))
        return "bare CR or LF in the forwarded head";
    // Exactly one head, and nothing after its empty line.
    const HeadScan scan = ScanHead(head);
    if (scan.Status != HeadScan::Complete || scan.Begin != 0 || scan.End != head.size())
        return "the forwarded head is not one whole head";
    const ParsedRequest again = ParseRequest(head);
    if (!again.Ok())
        return "the forwarded head does not parse";
    if (again.Host != request.Host || again.Port != request.Port ||
        again.IsConnect != request.IsConnect || again.URL != request.URL ||
        again.OtherURLs != request.OtherURLs)
        return "the forwarded head names another target";
    // The next hop reads the body's length as the proxy did: one plain
    // length or chunked, never both.
    if (again.Body != request.Body || again.ContentLength != request.ContentLength)
        return "the forwarded head frames the body otherwise";
    if (CountFields(again, "Content-Length") > 1 ||
        (CountFields(again, "Content-Length") > 0 && CountFields(again, "Transfer-Encoding") > 0))
        return "more than one length in the forwarded head";
    if (!CarriesVia(again, Token))
        return "no Via line";
    if (request.IsConnect) {
        if (again.Target != request.Authority())
            return "CONNECT target not in its one spelling";
        // Its lines and the Via line; repeated Content-Length lines as one.
        const std::size_t lengths = CountFields(request, "Content-Length");
        const std::size_t kept = request.Fields.size() - (lengths > 1 ? lengths - 1 : 0);
        return again.Fields.size() == kept + 1 ? "" : "CONNECT lines changed";
    }
    if (CountFields(again, "Host") != 1)
        return "not exactly one Host line";
    if (CountFields(again, "Connection") != 1 || CountFields(again, "Proxy-Connection") != 0 ||
        CountFields(again, "Keep-Alive") != 0)
        return "hop-by-hop lines left";
    for (const HeaderField &field : again.Fields)
        if (SameName(field.Name, "Connection") && field.Value != "close")
            return "Connection is not close";
    for (const std::string &name : ListedNames(request))
        if (CountFields(again, name) != 0)
            return "a field Connection lists is left: " + name;
    if (again.Target !=
        (toOuterProxy ? "http://" + request.Authority() + request.Path : request.Path))
        return "wrong request target form";
    return {};
}

// Follows the bytes after the head as the request's body, whole and in
// pieces: the body ends at the same byte either way.
inline std::string CheckBody(const zelto::proxy::ParsedRequest &request, std::string_view rest,
                             std::size_t pieceSize)
{
    using namespace zelto::proxy;
    RequestBody whole(request);
    const std::size_t taken = whole.Take(rest);
    RequestBody piecewise(request);
    std::size_t takenInPieces = 0;
    for (std::size_t at = 0; at < rest.size();) {
        const std::size_t size = std::min(rest.size() - at, std::max<std::size_t>(pieceSize, 1));
        const std::size_t n = piecewise.Take(rest.substr(at, size));
        takenInPieces += n;
        if (n < size)
            break;
        at += size;
    }
    if (taken != takenInPieces || whole.Complete() != piecewise.Complete() ||
        whole.Failed() != piecewise.Failed())
        return "the body ends elsewhere when it comes in pieces";
    if (taken > rest.size() || (whole.Complete() && whole.Failed()))
        return "body bounds";
    if (!request.IsConnect && request.Body == BodyFraming::Length &&
        taken != std::min<uint64_t>(request.ContentLength, rest.size()))
        return "a Content-Length body is not taken to its length";
    if (whole.Complete() && whole.Take(rest.substr(taken)) != 0)
        return "bytes taken after the body";
    return {};
}

// Reads `input` as the session would, whole and in pieces, and checks the
// parsed request, both forwarded heads and the body that follows.
inline std::string Check(std::string_view input, std::size_t pieceSize)
{
    using namespace zelto::proxy;
    const std::string_view received = input.substr(0, MaxHeadSize);
    const HeadScan whole = ScanHead(received);
    HeadScan piecewise;
    for (std::size_t size = 0;
         size < received.size() && piecewise.Status == HeadScan::Incomplete;) {
        const std::size_t scanned = size;
        size = std::min(received.size(), size + std::max<std::size_t>(pieceSize, 1));
        piecewise = ScanHead(received.substr(0, size), scanned);
    }
    if (piecewise.Status != whole.Status || piecewise.End != whole.End ||
        (whole.Status == HeadScan::Complete && piecewise.Begin != whole.Begin))
        return "reading in pieces finds another head";
    if (whole.Status != HeadScan::Complete)
        return {};
    if (whole.Begin >= whole.End || whole.End > MaxHeadSize)
        return "head bounds";

    const ParsedRequest request =
        ParseRequest(received.substr(whole.Begin, whole.End - whole.Begin));
    if (!request.Ok())
        return {};
    if (request.Host.empty() || request.Port == 0)
        return "target without host or port";
    if (std::any_of(request.URL.begin(), request.URL.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; }))
        return "control byte in the URL text";
    if (std::any_of(request.Host.begin(), request.Host.end(),
                    [](char c) { return c >= 'A' && c <= 'Z'; }))
        return "host not in lower case";
    // The host, path and URL are in their one spelling already (the host as
    // a URL spells it: an IPv6 address in brackets).
    if (NormalizeHost(AuthorityText(request.Host, 0, false)) != request.Host)
        return "host not normalized";
    if (!request.IsConnect) {
        const NormalizedUrl again = NormalizeUrl("http://" + request.Authority() + request.Path);
        if (!again.Ok() || again.Path != request.Path)
            return "path not normalized";
    }
    if ((request.Body == BodyFraming::Length) != (request.ContentLength > 0))
        return "a length without a Content-Length body";
    if (!request.IsConnect && !request.Path.starts_with('/'))
        return "origin form without its slash";
    if (std::string broken = CheckForwarded(request, false); !broken.empty())
        return "direct: " + broken;
    if (std::string broken = CheckForwarded(request, true); !broken.empty())
        return "outer proxy: " + broken;
    return CheckBody(request, input.substr(whole.End), pieceSize);
}

} // namespace requestinvariants
