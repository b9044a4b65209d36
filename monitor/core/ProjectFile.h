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

// Every line of the file for `ports`, in file order, without line breaks.
// A port that never saw an attempt is written with day zero and midnight.
// The ignore list goes in the header, one "<IGNORE>entry</IGNORE>" line each,
// outside every port block, where readers that do not know it skip it; a
// project without one is written exactly as before. So is a retention rule
// other than keeping everything: one "<KEEPLOG>days 30</KEEPLOG>" line.
std::vector<std::string> ProjectLines(const PortWatchList &ports,
                                      const IgnoreList &ignored = IgnoreList(),
                                      const LogRetention &retention = LogRetention());

// Writes the project to `path` as SaveTaggedLines does: on any failure the
// previous file stays as it was.
FileResult SaveProject(const PortWatchList &ports, const std::string &path,
                       const IgnoreList &ignored = IgnoreList(),
                       const LogRetention &retention = LogRetention());

// Appends one row per port block of the file to `ports`, in file order.
// Tolerant, since people edit these files: lines outside blocks and unknown
// lines are skipped, tags compare without regard to a-z case (except the one
// "</LOG>" that ends a log), and a block cut off by the end of the file still
// gives its row. A date that reads as the file's day zero means "no attempt
// yet". A value that does not convert stops the reading: the rows before it
// stay, and the result is Partial. With `ignored`, the "<IGNORE>" lines outside
// port blocks are added to it; an entry the ignore list's rule refuses, or
// one already there, is skipped like any unknown line. With `retention`, a
// "<KEEPLOG>" line outside port blocks sets it; one that does not read is
// skipped.
FileResult LoadProject(PortWatchList &ports, const std::string &path, IgnoreList *ignored = nullptr,
                       LogRetention *retention = nullptr);

} // namespace zelto::monitor
