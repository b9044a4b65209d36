// Fuzz target: a browser's first chunk, as the session reads and rewrites it.
// Besides the sanitizers, it checks what the session relies on: parsed texts
// stay within their limits and the rewrite keeps every byte after the header
// block.

#include "proxy/engine/RequestUnit.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace zelto::proxy;

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The session never hands over more than one receive of 1024 bytes; larger
    // inputs still have to be safe, so they are not cut.
    const std::string_view chunk(reinterpret_cast<const char *>(data), size);

    const ParsedRequest parsed = ParseRequest(chunk);
    Check(parsed.Host.size() <= MaxParsedText && parsed.URL.size() <= MaxParsedText);
    Check(parsed.EmptyHost == parsed.Host.empty());
    // The host is cut before its port and before the end of its line.
    Check(parsed.Host.find_first_of(":\r") == std::string::npos);
    Check(parsed.URL.find('\r') == std::string::npos);

    const std::string rewritten = RewriteFirstChunk(chunk);
    // Only "Connection: close" and its CR LF are ever added.
    Check(rewritten.size() <= chunk.size() + 19);
    const std::size_t end = chunk.find("\r\n\r\n");
    if (end != std::string_view::npos && chunk.find('\n') < end) {
        const std::string_view body = chunk.substr(end + 4);
        Check(std::string_view(rewritten).ends_with(body));
    }

    const std::string_view after = DataAfterHeader(chunk);
    Check(after.empty() || chunk.ends_with(after));
    return 0;
}
