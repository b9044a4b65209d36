#pragma once
// The proxy's settings file ("settings.xml"): users with their counters and
// URL histories, and the web policy, one tagged line per value. No widgets:
// the window only shows the message a result carries.

#include "common/core/TaggedText.h"
#include "proxy/model/ProxyLists.h"

#include <string>

namespace zelto::proxy {

// Keeps the file at `path` under the first free name of "<path>.bak",
// "<path>.1.bak", ..., never over an earlier copy: a hard link where the file
// system has them (so an unreadable file is kept too), else a copy. Nothing to
// do for a missing file or a folder. A failed result means the caller must
// not save over the file.
FileResult KeepOriginalAside(const std::string &path);

// Writes a snapshot of both lists as the whole file, crash-safely (see
// SaveTaggedLines); on any failure the previous file stays as it was.
FileResult SaveSettings(const ProxyLists &lists, const std::string &path);

// Appends the file's users and policy entries to the lists, in file order.
// Tolerant of case, unknown lines and a block cut off by the end; fields
// missing from a block keep the record's defaults. Partial: only part of the
// file is in the lists; Unusable: none of it is, and nothing says who may use
// the proxy, so it must not start on its own. Either way the next save would
// replace what was not read, so the file must be kept aside first.
FileResult LoadSettings(ProxyLists &lists, const std::string &path);

} // namespace zelto::proxy
