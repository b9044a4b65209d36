#pragma once
// The old bytes of a file that is written in place (its folder takes no new
// file), kept in the user's data folder until the new content is on disk. A
// save killed after the truncate leaves the copy behind, and the next start
// puts the old bytes back into a file found empty or cut.

#include <QByteArray>

#include <optional>
#include <string>
#include <vector>

namespace zelto {

// Where the copies go: "saving" in the program's data folder
// (QStandardPaths::AppDataLocation), or the folder a test set.
std::string InPlaceCopyFolder();
// Test seam: another folder for the copies; empty for the usual one.
void SetInPlaceCopyFolderForTesting(const std::string &folder);

// Writes and syncs a copy of `oldBytes` for `path` before the file is cut,
// with a fingerprint of `newBytes`, the content about to be written. Returns
// the copy's path, or nothing with the system's reason in `error`.
std::optional<std::string> KeepInPlaceCopy(const std::string &path, const QByteArray &oldBytes,
                                           const QByteArray &newBytes, std::string *error);
// The new content is written and synced: the copy goes.
void DropInPlaceCopy(const std::string &copyPath);

// A file whose in-place save did not finish.
struct InterruptedSave
{
    std::string Path;
    // The file held neither its old content nor the whole new one (empty or
    // cut), and its old bytes were written back.
    bool Restored = false;
    // Restoring failed: the system's reason; the copy stays for the next try.
    std::string Error;
    std::string CopyPath;
};

// At start: every copy left by a save that did not finish. A file that
// holds its old or its whole new content is left as it is; any other (empty,
// cut, missing) gets its old bytes back. Copies are removed once done with.
std::vector<InterruptedSave> RestoreInterruptedSaves();

// The message for a restored file, or for one that could not be restored;
// empty for a file left as it was.
std::string InterruptedSaveText(const InterruptedSave &save);

} // namespace zelto
