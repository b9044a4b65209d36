#pragma once
// Line-oriented, XML-looking text files (the proxy's settings file, the port
// monitor's project files). They are never parsed as XML: the writer emits one
// line at a time, the reader hands back one trimmed line at a time, and an
// element that carries a value always stands on a line of its own. Bytes are
// kept as they are; nothing is escaped or transcoded.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QFileInfo;

namespace zelto {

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

// Reads a whole file at once, then deals it out line by line.
//
// Line rules: LF ends a line and is consumed; every CR is dropped (a CR before
// LF belongs to the line break, a lone CR is discarded); byte 26 (Ctrl-Z) ends
// the readable text for good; bytes 0..32 are trimmed from both ends; lines
// have no length limit; the last line needs no line break.
class TaggedTextReader
{
public:
    enum class OpenStatus
    {
        Ok,
        CannotOpen, // missing, no permission, a folder, ...
        ReadError,  // opened, but reading failed part-way
    };

    TaggedTextReader() = default;
    // A reader over bytes already in memory (tests, or data from elsewhere).
    static TaggedTextReader FromBytes(std::string bytes);

    // Opens `path` read-only (so a read-only file can be read) and reads it
    // whole; the file is closed again before this returns. Anything but a
    // plain file (a folder, a pipe, a device) cannot be opened. On failure
    // the reader is empty and ErrorText() holds the system's description.
    OpenStatus Open(const std::string &path);
    const std::string &ErrorText() const { return error_; }

    // The number of bytes read, readable or not (a Ctrl-Z hides the rest
    // from ReadLine but not from this count).
    std::size_t ByteCount() const { return data_.size(); }

    // True when no readable character is left: an empty file is at its end
    // right after opening. Use it as the first value of `endOfFile`.
    bool AtEnd() const { return pos_ >= end_; }

    // Gives the next trimmed line; `endOfFile` becomes true when the physical
    // end or a Ctrl-Z follows this line. At the end: an empty line and true.
    void ReadLine(bool &endOfFile, std::string &line);

private:
    void setData(std::string bytes);

    std::string data_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::string error_;
};

// Writes a file crash-safely: the lines go to a temporary file in the target's
// folder, and only Commit() replaces the target, in one rename, after the data
// has been flushed to disk. Whatever goes wrong, the previous file stays as it
// was, and ErrorText() gives the system's description of the failure.
//
// A folder that takes no new file may still hold a file that may be written.
// Then the writer works in place: it keeps the lines in memory and at
// Commit() reads the old bytes, truncates the file, writes and syncs it,
// checking every step. That is not crash-safe: a crash or power loss during
// Commit() can leave the file cut short. On a failure it does report, it
// writes the old bytes back; that too can fail (the disk may still refuse
// them, or the file may not be readable), and then the file stays cut short.
//
// Typical use:
//   TaggedTextWriter w;
//   if (!w.Open(path)) -> "cannot create" message
//   w.WriteLine(...) ...           // failures are sticky, check once at the end
//   if (!w.Commit()) -> WithFullStop(w.ErrorText())
// Destroying an uncommitted writer discards the temporary file (in place:
// the file has not been touched yet).
class TaggedTextWriter
{
public:
    TaggedTextWriter();
    ~TaggedTextWriter();
    TaggedTextWriter(const TaggedTextWriter &) = delete;
    TaggedTextWriter &operator=(const TaggedTextWriter &) = delete;

    // Creates the temporary file beside `path`, or, when that is impossible
    // but `path` is an existing file that can be opened for writing, prepares
    // to write it in place. False otherwise (folder missing or not writable
    // and no writable file there, `path` is a folder, ...). It does not check
    // the read-only attribute: callers do that first (IsReadOnlyFile).
    bool Open(const std::string &path);

    // True after an Open() that fell back to writing the file in place.
    bool InPlace() const;

    // Appends `text` and CR LF. Output is buffered, so a failure may surface
    // on a later line or only in Commit(); after a failure further lines are
    // ignored. Returns false once the writer has failed.
    bool WriteLine(std::string_view text);

    // Flushes, syncs and renames over the target (in place: truncates,
    // writes and syncs it). False on any failure, including one from an
    // earlier WriteLine; the old file is then untouched (in place: written
    // back as far as the system lets it).
    bool Commit();

    bool Failed() const { return failed_; }
    const std::string &ErrorText() const { return error_; }

    // Test seam: when set, it is asked before every physical write with the
    // running number of that write (1, 2, ...); a returned text makes that
    // write fail with this text as the system's error description.
    using WriteFault = std::function<std::optional<std::string>(int writeNumber)>;
    static void SetWriteFaultForTesting(WriteFault fault);

    // Bytes gathered before they are handed to the file.
    static constexpr std::size_t BufferSize = 64 * 1024;

private:
    bool openInPlace(const QFileInfo &target);
    bool writeOut(const char *data, std::size_t size);
    bool flushBuffer();
    bool commitInPlace();
    void fail(std::string text);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string buffer_;
    bool failed_ = false;
    std::string error_;
};

// "<tag>value</tag>" on one line, the value made safe by OneLineValue.
std::string ElementLine(std::string_view tag, std::string_view value);

enum class MessageIcon
{
    Information,
    Error
};

// Outcome of a save or a load of a file in this form. When Ok is false, the
// window shows one message box with an OK button: Text, captioned Caption,
// with the icon Icon.
struct FileResult
{
    bool Ok = true;
    std::string Text;
    std::string Caption;
    MessageIcon Icon = MessageIcon::Information;
    // Load only: the file was not read to its end (a bad value or a read
    // error), so the program holds only part of it.
    bool Partial = false;
    // Load only: the file is there but nothing in it could be used: it could
    // not be read, or its bytes held nothing the reader knows. The program
    // holds none of it.
    bool Unusable = false;
};

// A failure the program reports in its own words: captioned "Error", with
// the information icon.
FileResult FileError(std::string text);
// A failure of the run-time (input/output, a value that does not convert):
// the text with a full stop, captioned with the program's title, error icon.
FileResult RuntimeError(std::string text, std::string_view programTitle);

// A whole save as the file formats make it: a file whose read-only attribute
// is set is refused with FileError "Can't save read-only file <full path>!",
// a file that cannot be created with FileError "Unable to save <full path>
// in the folder <cwd>!", then `lines` go through a TaggedTextWriter and are
// committed; a failed write is a RuntimeError with the system's text. On any
// failure the previous file is untouched (written in place, it is written
// back as far as the system lets it; see TaggedTextWriter).
FileResult SaveTaggedLines(const std::string &path, const std::vector<std::string> &lines,
                           std::string_view programTitle);

} // namespace zelto
