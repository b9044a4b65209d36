// Fuzz target: a browser's request head, read as the session reads it (whole
// and in pieces), parsed, and rewritten for a direct target and for an outer
// proxy. Besides the sanitizers, it checks what the next hop relies on: one
// request line, one Host line, no bare CR or LF that could become a line of
// its own, no hop-by-hop lines, and the same target after the rewrite.

#include "tests/proxy/engine/RequestInvariants.h"

#include "fuzz/FuzzSupport.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    // Byte by byte, and in pieces of a size the input picks.
    for (const std::size_t pieceSize : {std::size_t(1), 2 + size % 97}) {
        const std::string broken = requestinvariants::Check(input, pieceSize);
        fuzzsupport::Check(broken.empty(), broken);
    }
    return 0;
}
