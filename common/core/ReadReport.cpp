/*
 * Gathers what a file reader found and turns it into one FileResult. Stopped and NotReadWhole keep
 * only their first reason and mark the report partial. Unread names a few entries and counts the
 * rest. Result ranks the outcomes: nothing read first, then a stop, then an incomplete read, then
 * notes alone as a notice, else an empty result.
 */
#include "common/core/ReadReport.h"

#include "common/core/TaggedText.h"

namespace zelto {

namespace {

// Entries named one by one; the rest are counted.
constexpr std::size_t NamedUnread = 10;

} // namespace

ReadReport::ReadReport(std::string path, std::string cannotRead, std::string_view programTitle)
    : path_(std::move(path)), cannotRead_(std::move(cannotRead)), title_(programTitle)
{}

void ReadReport::Stopped(std::string message, std::size_t line)
{
    // A later stop cannot replace the first one, which is where reading actually ended.
    if (!stopped_.empty())
        return;
    stopped_ = WithFullStop(std::move(message)) + "\nReading stopped at line " +
               std::to_string(line) + " of " + path_ + ".";
    partial_ = true;
}

void ReadReport::NotReadWhole(std::string why)
{
    if (notWhole_.empty())
        notWhole_ = std::move(why);
    partial_ = true;
}

void ReadReport::NothingRead()
{
    nothing_ = true;
}

void ReadReport::Unread(std::size_t line, std::string what)
{
    // With NamedUnread at 10, the eleventh and later entries only raise moreUnread_, which is
    // shown as "and N more".
    if (unread_.size() < NamedUnread)
        unread_.push_back("line " + std::to_string(line) + ": " + std::move(what));
    else
        ++moreUnread_;
}

void ReadReport::Note(std::string sentence)
{
    notes_.push_back(std::move(sentence));
}

FileResult ReadReport::Result() const
{
    FileResult result;
    // Nothing read outranks every other finding: the result is unusable and carries no notes.
    if (nothing_) {
        result = FileError(cannotRead_ + "\nNothing in " + path_ + " could be read.");
        result.Unusable = true;
        return result;
    }
    std::string extra;
    for (const std::string &note : notes_)
        extra += (extra.empty() ? "" : "\n") + note;
    if (!unread_.empty()) {
        extra += std::string(extra.empty() ? "" : "\n\n") +
                 "Not understood, and kept in the file as it was:";
        for (const std::string &entry : unread_)
            extra += "\n" + entry;
        if (moreUnread_ > 0)
            extra += "\nand " + std::to_string(moreUnread_) + " more";
    }
    if (!stopped_.empty()) {
        result = RuntimeError(stopped_, title_);
    } else if (!notWhole_.empty()) {
        result = FileError(cannotRead_ + "\n" + notWhole_);
    } else if (!extra.empty()) {
        // Notes or unread entries alone give an information notice headed by the path, not marked
        // partial.
        result = {false, {}, title_, MessageIcon::Information, false};
        result.Notice = true;
        result.Text = path_ + "\n" + extra;
        return result;
    } else {
        return result;
    }
    // Only a stop or an incomplete read gets here: both mark the result partial, with any notes
    // below the error text.
    result.Partial = true;
    if (!extra.empty())
        result.Text += "\n\n" + extra;
    return result;
}

} // namespace zelto
