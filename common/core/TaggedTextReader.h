#pragma once
// Reads a tagged text file whole, then deals it out line by line.

#include <cstddef>
#include <string>

namespace zelto {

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

    // Back to the first line, for a second pass over the same bytes.
    void Rewind()
    {
        pos_ = 0;
        linesRead_ = 0;
    }

    // How many lines ReadLine has given so far.
    std::size_t LinesRead() const { return linesRead_; }

    // Whether a Ctrl-Z hides text: anything but blanks and control bytes
    // after it. A Ctrl-Z at the very end, as old editors leave, hides
    // nothing.
    bool TextAfterCtrlZ() const;

private:
    void setData(std::string bytes);

    std::string data_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::size_t linesRead_ = 0;
    std::string error_;
};

} // namespace zelto
