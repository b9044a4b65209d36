#pragma once
// Line-oriented, XML-looking text files (the proxy's settings file, the port
// monitor's project files). They are never parsed as XML: the writer emits one
// line at a time, the reader hands back one trimmed line at a time, and an
// element that carries a value always stands on a line of its own. Bytes are
// kept as they are; nothing is escaped or transcoded.

#include "common/core/FileResult.h"
#include "common/core/TaggedTextReader.h"
#include "common/core/TaggedTextWriter.h"

#include <string>
#include <string_view>

class QString;

namespace zelto {

// Ctrl-Z ends the readable text of a file for good.
inline constexpr char CtrlZ = 26;

// If `line` is "<name>value</name>" (tags compared with a-z folded to A-Z, no
// other folding), stores the value and returns true. The closing tag is
// optional: without it everything after the opening tag is the value. Only one
// closing tag, at the very end, is removed. Returns false and leaves `value`
// untouched when the line does not begin with the opening tag.
bool ExtractTagValue(std::string_view line, std::string_view name, std::string &value);

// Whole-line comparison that ignores the case of a-z only (the readers compare
// lines such as "<USER>" this way).
bool SameTextAscii(std::string_view a, std::string_view b);

// A value made safe to stand inside one element line: CR and LF would split
// the element over two lines and Ctrl-Z would hide the rest of the file from
// the reader, so each of them becomes a space.
std::string OneLineValue(std::string_view value);

// The system's error text with a full stop added when it has none, the form in
// which I/O failures are shown to the user.
std::string WithFullStop(std::string text);

// True when a file exists at `path` and its owner-write permission is off (the
// read-only attribute on Windows). Deliberately not "is writable by me": the
// administrator running as root must still be stopped by a read-only file.
bool IsReadOnlyFile(const std::string &path);

// The absolute form of `path`, and the process's current working folder, as
// the save messages name them.
std::string AbsolutePath(const std::string &path);
std::string CurrentFolder();

// Paths as the file system spells them, to and from Qt's strings.
QString ToPath(const std::string &path);
std::string FromPath(const QString &path);

// Keeps the file at `path` under the first free name of "<path>.bak",
// "<path>.1.bak", ..., never over an earlier copy: a hard link where the file
// system has them (so an unreadable file is kept too), else a copy. Nothing to
// do for a missing file or a folder. A failed result means the caller must
// not save over the file: a reader that did not read a file whole keeps it
// so before the first save replaces it.
FileResult KeepOriginalAside(const std::string &path);

// "<tag>value</tag>" on one line, the value made safe by OneLineValue.
std::string ElementLine(std::string_view tag, std::string_view value);

} // namespace zelto
