#pragma once
// The proxy's settings file ("settings.xml"): users with their counters and
// URL histories, and the web policy, one tagged line per value. No widgets:
// the window only shows the message a result carries.

#include "common/core/TaggedText.h"
#include "proxy/model/ProxyLists.h"

#include <string>

namespace zelto::proxy {

// A history line as the file holds it: "2026-12-14\08:05:07\host\URL", the
// date and time in the one form every machine reads; a line kept as text as
// it was.
std::string HistoryLineText(const HistoryEntry &entry);

// Writes a snapshot of both lists as the whole file, crash-safely (see
// SaveTaggedText); on any failure the previous file stays as it was.
FileResult SaveSettings(const ProxyLists &lists, const std::string &path);

// Appends the file's users and policy entries to the lists, in file order.
// Tolerant of case, unknown lines and a block cut off by the end; fields
// missing from a block keep the record's defaults. History dates are read as
// FileDateReader says, the file's last change bounding them; a history line
// that does not read is kept as text. Partial: only part of the file is in
// the lists; Unusable: none of it is, and nothing says who may use the
// proxy, so it must not start on its own. Either way the next save would
// replace what was not read, so the file must be kept aside first. A value
// not understood (a limit, traffic type or counter that is no number, a
// period, period day or start, a day line, an address) is kept as it was
// written and named in the message, a Notice when nothing else was wrong; a
// user with such a limit, type or counter is refused until they are set.
FileResult LoadSettings(ProxyLists &lists, const std::string &path);

} // namespace zelto::proxy
