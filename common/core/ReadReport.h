#pragma once
// What a reader of a tagged text file tells the user about the file, in one
// message: where reading stopped or what it could not read whole (the file
// then holds more than the program does, so it is kept aside before a save
// replaces it), and the entries it did not understand, which it keeps and
// writes back as they were. Used by both programs' file readers.

#include "common/core/FileResult.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zelto {

class ReadReport
{
public:
    // `path` as the messages name it; `cannotRead` is the first line of a
    // message about a file not read whole ("Can't read settings file").
    ReadReport(std::string path, std::string cannotRead, std::string_view programTitle);

    const std::string &Path() const { return path_; }

    // A value that does not convert stopped the reading at `line`.
    void Stopped(std::string message, std::size_t line);
    // Part of the file was not read as it was meant (a block without its
    // closing line, text hidden behind a Ctrl-Z); `why` names the line. The
    // first reason is the one shown.
    void NotReadWhole(std::string why);
    // Nothing in the file could be read.
    void NothingRead();
    // An entry that was not understood and is kept as it was, at `line`.
    void Unread(std::size_t line, std::string what);
    // A sentence the user should read (how the dates were read).
    void Note(std::string sentence);

    bool Partial() const { return partial_; }
    FileResult Result() const;

private:
    std::string path_;
    std::string cannotRead_;
    std::string title_;
    std::string stopped_;
    std::string notWhole_;
    bool partial_ = false;
    bool nothing_ = false;
    std::vector<std::string> unread_;
    std::size_t moreUnread_ = 0;
    std::vector<std::string> notes_;
};

} // namespace zelto
