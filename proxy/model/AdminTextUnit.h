#pragma once
// Conversions between the administrative dialogs and the records.

#include <cstdint>
#include <string>
#include <string_view>

namespace zelto::proxy {

inline constexpr int64_t BytesPerMegabyte = 1024 * 1024;

// The user dialog's "Max traffic (MB)" field shows the stored byte limit in
// megabytes: whole megabytes as plain digits, any other limit as its exact
// decimal fraction (so the number shown is always the stored one).
std::string MaxTrafficToDialogText(int64_t bytes);

// Reads the field back into bytes. Text left exactly as MaxTrafficToDialogText
// showed it keeps the previous limit, so a limit that is not a whole number
// of megabytes survives Edit and OK. Otherwise the text is a whole number of
// megabytes; anything else (or a limit beyond the 64-bit range) gives 0.
int64_t MaxTrafficFromDialog(std::string_view text, int64_t previousBytes);

// One URL history line split at its first three backslashes.
struct HistoryFields
{
    std::string Date;
    std::string Time;
    std::string Host;
    std::string URL;
};
HistoryFields SplitHistoryLine(std::string_view line);

} // namespace zelto::proxy
