#pragma once
// Follows a request's body through the relay, so that exactly its bytes are
// passed on and nothing after it: a next hop that reads more than one request
// on the connection never gets a second one the policy has not seen.

#include "proxy/engine/Request.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zelto::proxy {

class RequestBody
{
public:
    // The body a parsed head announces; none for CONNECT, whose bytes are a
    // tunnel's.
    explicit RequestBody(const ParsedRequest &request);
    RequestBody(BodyFraming framing, uint64_t length);

    // How many of the bytes that follow what was taken so far belong to the
    // body: all of them, or the part up to the body's end, or (when the
    // chunked framing is broken) the part before the fault.
    std::size_t Take(std::string_view data);

    // The whole body has been taken.
    bool Complete() const { return state_ == State::Done; }
    // The chunked framing is broken: nothing more may be passed on.
    bool Failed() const { return state_ == State::Failed; }
    // The most bytes worth receiving now: what is left of a Content-Length
    // body, 0 when complete or failed, otherwise `chunk`.
    std::size_t Wanted(std::size_t chunk) const;

private:
    enum class State
    {
        Data,        // chunk data, or a Content-Length body: left_ bytes to go
        Size,        // hex digits of a chunk size
        SizeBlank,   // blanks after the size, before ";" or CR
        Extension,   // a chunk extension, up to CR
        SizeLF,      // LF after a chunk-size line
        DataCR,      // CR after chunk data
        DataLF,      // LF after chunk data
        TrailerLine, // a trailer field line, up to CR
        TrailerLF,   // LF after a trailer line
        TrailerStart, // a trailer line or the final CR
        FinalLF,     // LF of the empty line that ends the body
        Done,
        Failed
    };

    bool chunked_ = false;
    State state_ = State::Done;
    uint64_t left_ = 0;
    bool sizeSeen_ = false;
    int sizeDigits_ = 0;
};

} // namespace zelto::proxy
