/*
 * Follows a request body byte by byte so that the relay can tell which received bytes belong to
 * it. The constructor chooses between a plain countdown of Content-Length bytes and a chunked
 * state machine. Wanted caps each receive, and Take consumes the bytes and says how many of them
 * are body. For the chunked framing Take walks the size line, blanks or an extension, CR LF, the
 * data and its CR LF, repeating until a zero size, then the trailer lines and a final empty line.
 * Any malformed byte sets Failed, after which Take accepts nothing.
 */
#include "proxy/engine/RequestBody.h"

#include "proxy/model/Url.h"

#include <algorithm>

namespace zelto::proxy {

namespace {

// What a chunk extension or a trailer line may not hold: a line break of its
// own, or another control byte (a tab is a blank).
bool IsControl(char c)
{
    // Read as unsigned, so bytes from 128 up (such as 0xC3 = 195) never count as control bytes.
    const auto u = static_cast<unsigned char>(c);
    return (u < 32 && c != '\t') || u == 127;
}

// Sizes beyond this many significant hex digits are no real body.
constexpr int MaxSizeDigits = 15;

} // namespace

RequestBody::RequestBody(const ParsedRequest &request)
    : RequestBody(request.IsConnect ? BodyFraming::None : request.Body, request.ContentLength)
{}

RequestBody::RequestBody(BodyFraming framing, uint64_t length)
{
    switch (framing) {
    case BodyFraming::None:
        state_ = State::Done;
        break;
    case BodyFraming::Length:
        // A zero Content-Length is complete at once, so Wanted then returns 0.
        state_ = length > 0 ? State::Data : State::Done;
        left_ = length;
        break;
    case BodyFraming::Chunked:
        chunked_ = true;
        state_ = State::Size;
        break;
    }
}

// For a Content-Length body the cap keeps the next request out of the buffer: with left_ = 10 and
// chunk = 4096 it returns 10. A chunked body's end is unknown in advance, so Take trims the excess
// afterwards.
std::size_t RequestBody::Wanted(std::size_t chunk) const
{
    if (state_ == State::Done || state_ == State::Failed)
        return 0;
    if (!chunked_)
        return std::size_t(std::min<uint64_t>(left_, chunk));
    return chunk;
}

std::size_t RequestBody::Take(std::string_view data)
{
    std::size_t at = 0;
    // Returns the index of the faulty byte, so the bytes before it still count as body.
    const auto fail = [&] {
        state_ = State::Failed;
        return at;
    };
    while (at < data.size()) {
        if (state_ == State::Data) {
            // With left_ = 5 and 12 bytes remaining, n = 5. The other 7 bytes are then parsed as
            // the CR LF and the next size line.
            const std::size_t n = std::size_t(std::min<uint64_t>(left_, data.size() - at));
            at += n;
            left_ -= n;
            if (left_ == 0)
                state_ = chunked_ ? State::DataCR : State::Done;
            continue;
        }
        const char c = data[at];
        switch (state_) {
        case State::Size:
            if (const int digit = HexDigitValue(c); digit >= 0) {
                sizeSeen_ = true;
                // Leading zeros are no digits of the size.
                if (left_ != 0 || digit != 0)
                    ++sizeDigits_;
                // Capping at 15 significant digits keeps left_ below 2^60, so the left_ * 16 step
                // cannot overflow. Each Size state begins with left_ = 0, because the data before
                // it counted left_ down to zero.
                if (sizeDigits_ > MaxSizeDigits)
                    return fail();
                left_ = left_ * 16 + uint64_t(digit);
                break;
            }
            // A size line must start with a digit: a leading ";" or CR fails.
            if (!sizeSeen_)
                return fail();
            // The first non-digit is handled like a blank. After a blank no digit is accepted, so
            // "1 a" fails.
            [[fallthrough]];
        case State::SizeBlank:
            if (c == ' ' || c == '\t')
                state_ = State::SizeBlank;
            else if (c == ';')
                state_ = State::Extension;
            else if (c == '\r')
                state_ = State::SizeLF;
            else
                return fail();
            break;
        case State::Extension:
            if (c == '\r')
                state_ = State::SizeLF;
            else if (IsControl(c))
                return fail();
            break;
        case State::SizeLF:
            if (c != '\n')
                return fail();
            // A zero size means the last chunk, so trailers follow instead of data.
            state_ = left_ == 0 ? State::TrailerStart : State::Data;
            break;
        case State::DataCR:
            if (c != '\r')
                return fail();
            state_ = State::DataLF;
            break;
        case State::DataLF:
            if (c != '\n')
                return fail();
            // Resetting here makes each size line counted on its own.
            state_ = State::Size;
            sizeSeen_ = false;
            sizeDigits_ = 0;
            break;
        case State::TrailerStart:
            if (c == '\r') {
                state_ = State::FinalLF;
                break;
            }
            // A trailer line starts with its name: no blank, no line break.
            if (c == ' ' || c == '\t' || IsControl(c))
                return fail();
            state_ = State::TrailerLine;
            break;
        case State::TrailerLine:
            if (c == '\r')
                state_ = State::TrailerLF;
            else if (IsControl(c))
                return fail();
            break;
        case State::TrailerLF:
            if (c != '\n')
                return fail();
            state_ = State::TrailerStart;
            break;
        case State::FinalLF:
            if (c != '\n')
                return fail();
            state_ = State::Done;
            // The body ends here, and the bytes after the final LF are not its own. For
            // "0\r\n\r\nGET", Take returns 5.
            return at + 1;
        // Data is handled above the switch, so these cases only end the loop.
        case State::Data:
        case State::Done:
        case State::Failed:
            return at;
        }
        ++at;
    }
    return at;
}

} // namespace zelto::proxy
