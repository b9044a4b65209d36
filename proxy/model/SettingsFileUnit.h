#pragma once
// The proxy's settings file ("settings.xml", SettingsPlaceUnit says where): users with
// their counters and URL histories, and the web policy. Written and read line
// by line through the tagged text routines; no widgets here. The window only
// shows the message a result carries.

#include "common/core/TaggedTextUnit.h"
#include "proxy/model/ProxyModel.h"
#include "proxy/model/SettingsPlaceUnit.h"

#include <string>

namespace zelto::proxy {

// Keeps the file at `path` as it is now under the first free one of
// "<path>.bak", "<path>.1.bak", "<path>.2.bak", ...: an earlier copy is never
// replaced. Run before a save replaces a file that was not read whole
// (LoadSettings: Partial or Unusable). The copy is a second name for the same
// bytes (a hard link), so a file that cannot be read is kept too; where the
// file system has no such names, the bytes are copied. No file, or a folder
// (which no save replaces), needs nothing. When no copy can be made:
// "Can't keep a copy of <full path>, so it was not saved!" ("Error",
// information icon), and the caller must not save over the file.
FileResult KeepOriginalAside(const std::string &path);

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
//     information icon), lists unchanged; Unusable is set unless the file is
//     simply missing (a folder, a pipe, no permission...);
//   - bytes without a single block or frame line of this file (another
//     encoding, binary, someone else's file): "Can't read settings file" and
//     a second line "Nothing in <full path> could be read." ("Error",
//     information icon), lists unchanged, Unusable set; an empty file is
//     simply empty lists;
//   - a read error part-way: the system's text, nothing kept, Partial and
//     Unusable set;
//   - ENABLED neither a number nor True/False: "'<value>' is not a valid
//     boolean value." (caption "Zelto Proxy Server", error icon); the entries
//     read so far stay, the user being read too but disabled (a bad flag must
//     not admit anyone), and reading stops (Partial is set).
// With Partial or Unusable the next save would replace what was not read:
// the file is kept aside first (KeepOriginalAside, SettingsStore). With Unusable
// the lists say nothing about who may use the proxy, so it must not start
// on its own.
FileResult LoadSettings(ProxyLists &lists, const std::string &path);

// The settings file over one run of the program: read once at start-up from
// files.Load, saved to files.Save again and again. A file not read whole is
// kept aside before the first save that would replace it.
class SettingsStore
{
public:
    explicit SettingsStore(SettingsFiles files = {}) : files_(std::move(files)) {}

    const SettingsFiles &Files() const { return files_; }

    FileResult Load(ProxyLists &lists);
    // The result to show: the save's, or, when the file could not be kept
    // aside, that failure (and the file is left as it is).
    FileResult Save(const ProxyLists &lists);

private:
    SettingsFiles files_;
    bool keepAside_ = false;
};

} // namespace zelto::proxy
