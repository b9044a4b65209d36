#pragma once
// The proxy's settings file ("settings.xml" beside the executable): users with
// their counters and URL histories, and the web policy. Written and read line
// by line through the tagged text routines; no widgets here. The window only
// shows the message a result carries.

#include "common/core/TaggedTextUnit.h"
#include "proxy/model/ProxyModel.h"

#include <string>

namespace zelto::proxy {

// Copies the file to "<path>.bak", replacing an earlier copy.
void KeepOriginalAside(const std::string &path);

// The executable's folder followed by "settings.xml". Needs a QCoreApplication.
std::string DefaultSettingsPath();

// Writes a snapshot of both lists as the whole settings file.
// Refuses a file whose read-only attribute (owner-write bit) is set, with
// "Can't save read-only file <full path>!". The new content goes to a
// temporary file that replaces the old one only once complete, so on any
// failure the previous file stays as it was:
//   - cannot create: "Unable to save <full path> in the folder <cwd>!"
//     ("Error", information icon);
//   - write failure: the system's error text with a full stop (caption
//     "Zelto Proxy Server", error icon).
// CR, LF and Ctrl-Z inside a value are written as spaces, so a record never
// spans two lines. Traffic amounts are kept in bytes.
FileResult SaveSettings(const ProxyLists &lists, const std::string &path);

// Appends the users and policy entries of the file to the lists, in file
// order (meant for empty lists at start-up). Tolerant: blocks are found
// wherever they stand, tags and block lines compare without regard to the
// case of a-z, unknown lines are skipped, and a block cut off by the end of
// the file keeps what was read. Fields missing from a block keep the defaults
// of ProxyUser / PolicyEntry.
//   - missing or unopenable file: "Can't read settings file" ("Error",
//     information icon), lists unchanged;
//   - ENABLED neither a number nor True/False: "'<value>' is not a valid
//     boolean value." (caption "Zelto Proxy Server", error icon); the entries
//     read so far stay, the user being read too but disabled (a bad flag must
//     not admit anyone), and reading stops (Partial is set).
// A file read only in part (Partial) is first copied whole to
// "<path>.bak", since the next save would replace it with the part.
FileResult LoadSettings(ProxyLists &lists, const std::string &path);

} // namespace zelto::proxy
