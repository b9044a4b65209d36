#pragma once
// Where the proxy keeps "settings.xml". Beside the executable while it can be
// kept there: a portable copy in a folder the user may write. An installed
// program's folder is not writable, so the file then lives in the user's data
// folder, and a copy left beside the executable is taken over from there at
// the first start.

#include <string>

namespace zelto::proxy {

// The file read at start-up and the file every save writes.
struct SettingsFiles
{
    std::string Load;
    std::string Save;
};

// What the choice depends on, as the file system shows it.
struct SettingsPlaces
{
    std::string ProgramFile; // "settings.xml" beside the executable
    std::string UserFile;    // "settings.xml" in the user's data folder
    bool ProgramFolderWritable = false;
    bool ProgramFileExists = false;
    bool ProgramFileWritable = false;
    bool UserFileExists = false;
};

SettingsFiles ChooseSettingsFiles(const SettingsPlaces &places);

// Looks at both folders on the file system.
SettingsPlaces LookAtSettingsPlaces(const std::string &programFolder,
                                    const std::string &userFolder);

// This program's files: the executable's folder and the user's data folder
// (QStandardPaths::AppDataLocation), which is created when the file is to be
// saved there. Needs a QCoreApplication.
SettingsFiles DefaultSettingsFiles();

} // namespace zelto::proxy
