/*
 * Decides which settings.xml is read at start-up and which one every save writes, based on what
 * access() reports for the executable's folder and the user's data folder. LookAtSettingsPlaces
 * gathers these facts into SettingsPlaces. ChooseSettingsFiles turns them into a Load/Save pair
 * without touching the disk. DefaultSettingsFiles feeds it the real folders and creates the folder
 * the save goes to.
 */
#include "proxy/model/SettingsPlace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace zelto::proxy {

namespace {

constexpr const char *SettingsFileName = "settings.xml";

// Converts to native separators and then to the file-system encoding, so the string can go
// straight to access().
std::string Local(const QString &path)
{
    return QFile::encodeName(QDir::toNativeSeparators(path)).toStdString();
}

bool Writable(const std::string &path)
{
    return ::access(path.c_str(), W_OK) == 0;
}

bool Exists(const std::string &path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

} // namespace

SettingsFiles ChooseSettingsFiles(const SettingsPlaces &places)
{
    // A file beside the executable that can be saved again stays the one:
    // the folder takes a new file, or the file itself can be rewritten.
    if (places.ProgramFolderWritable || (places.ProgramFileExists && places.ProgramFileWritable))
        return {places.ProgramFile, places.ProgramFile};
    // For example, a read-only install folder holds settings.xml and there is no user file yet:
    // the program loads from beside the executable and saves to the user's folder, so the next
    // start finds the user file and takes the last branch.
    if (places.ProgramFileExists && !places.UserFileExists)
        return {places.ProgramFile, places.UserFile};
    return {places.UserFile, places.UserFile};
}

SettingsPlaces LookAtSettingsPlaces(const std::string &programFolder, const std::string &userFolder)
{
    SettingsPlaces places;
    places.ProgramFile = Local(QDir(QFile::decodeName(QByteArray::fromStdString(programFolder)))
                                   .filePath(QLatin1String(SettingsFileName)));
    places.UserFile = Local(QDir(QFile::decodeName(QByteArray::fromStdString(userFolder)))
                                .filePath(QLatin1String(SettingsFileName)));
    places.ProgramFolderWritable = Writable(programFolder);
    places.ProgramFileExists = Exists(places.ProgramFile);
    places.ProgramFileWritable = places.ProgramFileExists && Writable(places.ProgramFile);
    places.UserFileExists = Exists(places.UserFile);
    return places;
}

SettingsFiles DefaultSettingsFiles()
{
    const QString userFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const SettingsFiles files = ChooseSettingsFiles(
        LookAtSettingsPlaces(Local(QCoreApplication::applicationDirPath()), Local(userFolder)));
    QDir().mkpath(QFileInfo(QFile::decodeName(QByteArray::fromStdString(files.Save))).path());
    return files;
}

} // namespace zelto::proxy
