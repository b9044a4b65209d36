#pragma once
// "Export traffic...": every user's bytes by day as CSV (RFC 4180: commas,
// fields quoted where they need it, CR LF line ends, UTF-8 without a byte
// order mark), which spreadsheets and Python's csv module read as they are.

#include "common/core/FileResult.h"
#include "proxy/model/ProxyLists.h"

#include <string>
#include <vector>

namespace zelto::proxy {

// A header line, then one line per user and day with traffic: user, IP,
// date (YYYY-MM-DD), upload bytes, download bytes; users in row order, days
// oldest first.
std::vector<std::string> TrafficCsvLines(const std::vector<UserUsage> &users);

// One CSV field of text: quoted when it holds a comma, a quote, a line break
// or blanks at either end, with its quotes doubled; always valid UTF-8. A
// text a spreadsheet would run as a formula (one that starts with "=", "+",
// "-", "@", a tab or a carriage return: a user named "=HYPERLINK(...)")
// starts with a single quote, which keeps it text (OWASP's rule against CSV
// injection); every other text is exactly as it stands. Numbers are not
// written through it, so they stay numbers.
std::string CsvField(const std::string &text);

// Writes the lines to `path` the way the settings file is written (whole or
// not at all), with the same messages on failure.
FileResult ExportTraffic(const ProxyLists &lists, const std::string &path);

} // namespace zelto::proxy
