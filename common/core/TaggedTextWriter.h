#pragma once
// Writes a tagged text file line by line, crash-safely where the folder allows it.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QFileInfo;

namespace zelto {

// Writes a file crash-safely: the lines go to a temporary file in the target's
// folder, and only Commit() replaces the target, in one rename, after the data
// has been flushed to disk. Whatever goes wrong, the previous file stays as it
// was, and ErrorText() gives the system's description of the failure.
//
// A folder that takes no new file may still hold a file that may be written.
// Then the writer works in place: it keeps the lines in memory and at
// Commit() reads the old bytes, keeps a synced copy of them in the user's
// data folder (InPlaceCopies; no copy, no write), truncates the file, writes
// and syncs it, checking every step, and drops the copy. A crash or power
// loss during Commit() can leave the file cut short; the program restores it
// from the copy at its next start. On a failure it does report, it writes
// the old bytes back; when that too fails the copy stays for the next start.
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
    // Test seam: an in-place Commit() stops right after the truncate and
    // leaves everything as a killed program would.
    static void SetStopAfterTruncateForTesting(bool stop);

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

} // namespace zelto
