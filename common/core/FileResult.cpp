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
    const std::string fullPath = AbsolutePath(path);
    if (IsReadOnlyFile(path))
        return FileError("Can't save read-only file " + fullPath + "!");
    TaggedTextWriter writer;
    if (!writer.Open(path))
        return FileError("Unable to save " + fullPath + " in the folder " + CurrentFolder() + "!");
    for (const std::string &line : lines)
        if (!writer.WriteLine(line))
            break;
    if (!writer.Commit())
        return RuntimeError(writer.ErrorText(), programTitle);
    return {};
}

} // namespace zelto
