#pragma once
// What a load or a save of a tagged text file tells the window.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto {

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
    // Load only: the file was read whole, and the text says what the user
    // should know of it (entries kept as they were, how its dates were read).
    bool Notice = false;
};

// A failure the program reports in its own words: captioned "Error", with
// the information icon.
FileResult FileError(std::string text);
// A failure of the run-time (input/output, a value that does not convert):
// the text with a full stop, captioned with the program's title, error icon.
FileResult RuntimeError(std::string text, std::string_view programTitle);

// A whole save as both file formats make it: `lines` become the file, or, on
// any failure, the previous file stays as it was (a file written in place is
// written back as far as the system lets it; see TaggedTextWriter). A file
// marked read-only is refused before anything is written: the user set it so.
FileResult SaveTaggedLines(const std::string &path, const std::vector<std::string> &lines,
                           std::string_view programTitle);

// The same with the lines handed over one at a time by `write`, so that a big
// file is never held whole as lines in memory.
using LineSink = std::function<void(std::string_view line)>;
FileResult SaveTaggedText(const std::string &path,
                          const std::function<void(const LineSink &)> &write,
                          std::string_view programTitle);

} // namespace zelto
