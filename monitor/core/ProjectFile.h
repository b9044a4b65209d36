#pragma once
// The port monitor's project files (".zids"): the whole port list with every
// last attempt and connection log, in the line-oriented tagged text form.
// Plain library code; the window shows the message a result carries.

#include "common/core/TaggedText.h"
#include "monitor/core/IgnoreList.h"
#include "monitor/core/LogRetention.h"
#include "monitor/core/PortWatchList.h"

#include <string>
#include <vector>

namespace zelto::monitor {

// An entry of a log as the file holds it: "2026-12-14;08:05:07;192.0.2.7;
// 51234;" for an attempt (dates and times in the one form every machine
// reads), a line kept as text as it was.
std::string LogLineText(const ConnectionLog &log, std::size_t index);

// Every line of the file for `ports`, in file order, without line breaks.
// A port that never saw an attempt is written with day zero and midnight.
// The ignore list goes in the header, one "<IGNORE>entry</IGNORE>" line each,
// outside every port block, where readers that do not know it skip it; a
// project without one is written exactly as before. So is a retention rule
// other than keeping everything: one "<KEEPLOG>days 30</KEEPLOG>" line.
std::vector<std::string> ProjectLines(const PortWatchList &ports,
                                      const IgnoreList &ignored = IgnoreList(),
                                      const LogRetention &retention = LogRetention());

// Writes the project to `path` as SaveTaggedText does: on any failure the
// previous file stays as it was.
FileResult SaveProject(const PortWatchList &ports, const std::string &path,
                       const IgnoreList &ignored = IgnoreList(),
                       const LogRetention &retention = LogRetention());

// Appends one row per port block of the file to `ports`, in file order.
// Tolerant, since people edit these files: lines outside blocks and unknown
// lines are skipped, tags compare without regard to a-z case, and a block cut
// off by the end of the file still gives its row. Dates are read as
// FileDateReader says, the file's last change bounding them; a date that
// reads as the file's day zero means "no attempt yet". A log line that is no
// attempt is kept as text. The result is Partial, with a message naming the
// file and the line, when a value does not convert (reading stops there; the
// rows before it stay), when a block lacks its closing line (the next block
// begins at the next "<PORT>"; nothing is merged or dropped) and when a
// Ctrl-Z hides text; Unusable when nothing could be read. Either way the file
// holds more than the program, and must be kept aside before it is saved
// over. With `ignored`, the "<IGNORE>" lines outside port blocks are added to
// it; an entry the rule refuses is kept as it was (IgnoreList::Unread) and
// named in a Notice, and one already there is skipped. With `retention`, a
// "<KEEPLOG>" line outside port blocks sets it; one that does not read keeps
// everything, is kept as it was and named. A file whose dates could be read
// in more than one form says which was taken, also in a Notice.
FileResult LoadProject(PortWatchList &ports, const std::string &path, IgnoreList *ignored = nullptr,
                       LogRetention *retention = nullptr);

} // namespace zelto::monitor
