/*
 * Builds the FileResult a save reports: two helpers fix the caption and icon for the program's own
 * messages and for run-time failures, and SaveTaggedLines hands its lines to SaveTaggedText, which
 * checks, opens, streams and commits through one TaggedTextWriter.
 */
#include "common/core/FileResult.h"

#include "common/core/TaggedText.h"

namespace zelto {

FileResult FileError(std::string text)
{
    return {false, std::move(text), "Error", MessageIcon::Information, false};
}

FileResult RuntimeError(std::string text, std::string_view programTitle)
{
    return {false, WithFullStop(std::move(text)), std::string(programTitle), MessageIcon::Error,
            false};
}

FileResult SaveTaggedLines(const std::string &path, const std::vector<std::string> &lines,
                           std::string_view programTitle)
{
    // The lambda captures `lines` by reference, which holds because SaveTaggedText calls it before
    // this function returns.
    return SaveTaggedText(
        path,
        [&](const LineSink &line) {
            for (const std::string &text : lines)
                line(text);
        },
        programTitle);
}

FileResult SaveTaggedText(const std::string &path,
                          const std::function<void(const LineSink &)> &write,
                          std::string_view programTitle)
{
    const std::string fullPath = AbsolutePath(path);
    if (IsReadOnlyFile(path))
        return FileError("Can't save read-only file " + fullPath + "!");
    TaggedTextWriter writer;
    // The message names the working folder as well as the full path, since `path` may be relative
    // to it.
    if (!writer.Open(path))
        return FileError("Unable to save " + fullPath + " in the folder " + CurrentFolder() + "!");
    // After a failure the writer ignores further lines; Commit reports it.
    write([&writer](std::string_view line) { writer.WriteLine(line); });
    if (!writer.Commit())
        return RuntimeError(writer.ErrorText(), programTitle);
    // A default FileResult has Ok set and no text, so the window has nothing to show.
    return {};
}

} // namespace zelto
