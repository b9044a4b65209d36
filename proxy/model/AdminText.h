#pragma once
// Conversions between the administrative dialogs and the records.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::proxy {

inline constexpr int64_t BytesPerMegabyte = 1024 * 1024;

// The user dialog's "Max traffic (MB)" field shows the stored byte limit in
// megabytes: whole megabytes as plain digits, any other limit as its exact
// decimal fraction (so the number shown is always the stored one).
std::string MaxTrafficToDialogText(int64_t bytes);

// The field's text read back into bytes, or the message that names a text
// that does not read.
struct MaxTrafficReading
{
    std::optional<int64_t> Bytes;
    std::string Message;
};

// Reads the field back into bytes. Empty (or blank) is no limit, 0. Text left
// exactly as MaxTrafficToDialogText showed it keeps the previous limit.
// Otherwise the text is a decimal number of megabytes, with "." or the
// dialog's `decimalPoint` before any fraction (no digit grouping), rounded
// half away from zero to whole bytes. Anything else, and a number whose bytes
// lie beyond the 64-bit range, is refused with a message: never read as 0,
// which would silently lift the user's limit.
MaxTrafficReading MaxTrafficFromDialog(std::string_view text, int64_t previousBytes,
                                       std::string_view decimalPoint = ".");

// The Users tab's hint: who the proxy admits with these users' addresses and
// ranges (as listed, in list order). With none, the local networks alone;
// otherwise the listed addresses and ranges, the first few named.
std::string AdmissionHint(const std::vector<std::string> &userIPs);

} // namespace zelto::proxy
