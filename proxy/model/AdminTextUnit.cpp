/*
 * Converts a stored byte limit into the megabyte text of the user dialog and back, and splits a
 * URL history line at backslashes into date, time, host and URL. MaxTrafficFromDialog first
 * compares the text with MaxTrafficToDialogText of the previous limit, so an untouched field
 * returns exactly the stored bytes even when they are not a whole number of megabytes.
 */
#include "proxy/model/AdminTextUnit.h"

#include "common/core/TextUnit.h"

#include <limits>

namespace zelto::proxy {

std::string MaxTrafficToDialogText(int64_t bytes)
{
    const bool negative = bytes < 0;
    const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(bytes) : uint64_t(bytes);
    // The integer part is magnitude / 1048576: 1572864 bytes gives "1" and leaves 524288 as the
    // fraction.
    std::string text = (negative ? "-" : "") + std::to_string(magnitude / BytesPerMegabyte);
    uint64_t fraction = magnitude % BytesPerMegabyte;
    if (fraction != 0) {
        // A binary fraction of 2^-20 ends after at most twenty decimal digits.
        text += '.';
        // Long division of the remainder: 524288 * 10 = 5242880 gives digit 5 and remainder 0, so
        // 1572864 shows as "1.5".
        while (fraction != 0) {
            fraction *= 10;
            text += char('0' + fraction / BytesPerMegabyte);
            fraction %= BytesPerMegabyte;
        }
    }
    return text;
}

int64_t MaxTrafficFromDialog(std::string_view text, int64_t previousBytes)
{
    if (text == MaxTrafficToDialogText(previousBytes))
        return previousBytes;
    const auto megabytes = ParseInt64(text);
    if (!megabytes)
        return 0;
    // 8796093022207 is the largest megabyte count whose bytes fit int64_t; a count beyond it in
    // either sign gives 0 instead of an overflowing product.
    constexpr int64_t limit = std::numeric_limits<int64_t>::max() / BytesPerMegabyte;
    if (*megabytes > limit || *megabytes < -limit)
        return 0;
    return *megabytes * BytesPerMegabyte;
}

HistoryFields SplitHistoryLine(std::string_view line)
{
    HistoryFields fields;
    // Moves the text before the next backslash into the field and skips past it. Once no backslash
    // is left, that field and the later ones stay empty, and all that remains becomes URL.
    auto take = [&line](std::string &field) {
        const auto slash = line.find('\\');
        if (slash == std::string_view::npos)
            return;
        field = std::string(line.substr(0, slash));
        line.remove_prefix(slash + 1);
    };
    take(fields.Date);
    take(fields.Time);
    take(fields.Host);
    fields.URL = std::string(line);
    return fields;
}

} // namespace zelto::proxy
