#pragma once
// The port monitor's project files (".zids"): the whole port list with every
// last attempt and connection log, in the line-oriented tagged text form.
// Plain library code; the window shows the message a result carries.

#include "common/core/TaggedText.h"
#include "monitor/core/PortWatchList.h"

#include <string>
#include <vector>

namespace zelto::monitor {

// Every line of the file for `ports`, in file order, without line breaks.
// A port that never saw an attempt is written with day zero and midnight.
std::vector<std::string> ProjectLines(const PortWatchList &ports);

// Writes the project to `path`, replacing the file only once the new one is
// complete, so on any failure the previous file stays as it was:
//   - read-only file (owner-write bit off): "Can't save read-only file <path>!"
//   - cannot create: "Unable to save <path> in the folder <cwd>!"
//     (both captioned "Error", information icon, nothing written);
//   - a write fails: the system's error text with a full stop, captioned
//     with the program's title, error icon.
FileResult SaveProject(const PortWatchList &ports, const std::string &path);

// Appends one row per port block of the file to `ports`, in file order.
// Tolerant: lines outside blocks and unknown lines are skipped, tags compare
// without regard to a-z case except the one "</LOG>" that ends a log, and a
// block cut off by the end of the file still gives its row. Log items are
// taken unchanged. A date that reads exactly as day zero in the short date
// format means "no attempt". Rows read from a file show "From port" even for
// 0.
//   - cannot open: "Can't read file <path>!" ("Error", information icon),
//     list unchanged;
//   - a number, date or time that does not convert: "'<text>' is not a valid
//     integer value." / "... valid date." / "... valid time." (program's
//     title, error icon); reading stops, the rows before stay, Partial set.
FileResult LoadProject(PortWatchList &ports, const std::string &path);

} // namespace zelto::monitor
