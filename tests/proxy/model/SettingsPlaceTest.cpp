/*
 * Tests where the settings file is placed. LookAtSettingsPlaces fills a SettingsPlaces record by
 * looking at the disk. ChooseSettingsFiles turns such a record into one path to load from and one
 * to save to, and DefaultSettingsFiles applies both to the running program's own folder. The first
 * test feeds hand-set records, so every choice is checked without touching the disk.
 */
#include "proxy/model/SettingsPlace.h"

#include "tests/support/FileTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelto::proxy;
using testsupport::LocalPath;
using testsupport::WriteFileBytes;

namespace {

// Read case by case: the program's file is loaded and saved whenever its folder or the file itself
// is writable. Otherwise the user's file is used, except that a program file with no user file yet
// is loaded from beside the program and saved to the user's folder; after that the user's file
// exists and wins.
TEST(SettingsPlace, BesideTheExecutableWhileItCanBeSavedThereElseTheUsersFolder)
{
    const std::string program = "/opt/zelto/settings.xml";
    const std::string user = "/home/ann/.local/share/Zelto/Zelto Proxy Server/settings.xml";
    struct Case
    {
        const char *name;
        bool folderWritable, programExists, programWritable, userExists;
        std::string load, save;
    };
    const Case cases[] = {
        {"portable folder", true, false, false, false, program, program},
        {"portable folder with its file", true, true, true, true, program, program},
        // A read-only attribute in a writable folder is the file's own
        // matter: the save reports it, the file is not moved elsewhere.
        {"read-only file in a writable folder", true, true, false, false, program, program},
        {"writable file in a read-only folder", false, true, true, false, program, program},
        {"installed, first start", false, false, false, false, user, user},
        {"installed, later starts", false, false, false, true, user, user},
        {"copy left by the administrator is taken over", false, true, false, false, program, user},
        {"after the takeover the user's file wins", false, true, false, true, user, user},
    };
    for (const Case &c : cases) {
        // All cases share one test, so the trace names the case in any failure.
        SCOPED_TRACE(c.name);
        SettingsPlaces places;
        places.ProgramFile = program;
        places.UserFile = user;
        places.ProgramFolderWritable = c.folderWritable;
        places.ProgramFileExists = c.programExists;
        places.ProgramFileWritable = c.programWritable;
        places.UserFileExists = c.userExists;
        const SettingsFiles files = ChooseSettingsFiles(places);
        EXPECT_EQ(files.Load, c.load);
        EXPECT_EQ(files.Save, c.save);
    }
}

TEST(SettingsPlace, LooksAtBothFolders)
{
    QTemporaryDir program, user;
    const std::string programFile = LocalPath(program.filePath("settings.xml"));
    const std::string userFile = LocalPath(user.filePath("settings.xml"));

    SettingsPlaces places = LookAtSettingsPlaces(LocalPath(program.path()), LocalPath(user.path()));
    EXPECT_EQ(places.ProgramFile, programFile);
    EXPECT_EQ(places.UserFile, userFile);
    EXPECT_TRUE(places.ProgramFolderWritable);
    EXPECT_FALSE(places.ProgramFileExists);
    EXPECT_FALSE(places.UserFileExists);

    WriteFileBytes(program.filePath("settings.xml"), "<USERS>\r\n");
    // An empty user file still counts as existing: only presence is looked at, not content.
    WriteFileBytes(user.filePath("settings.xml"), "");
    places = LookAtSettingsPlaces(LocalPath(program.path()), LocalPath(user.path()));
    EXPECT_TRUE(places.ProgramFileExists);
    EXPECT_TRUE(places.ProgramFileWritable);
    EXPECT_TRUE(places.UserFileExists);
}

TEST(SettingsPlace, ABuildFolderKeepsItsFileBesideTheProgram)
{
    // Relies on the test program's own folder being writable, which by the table above makes both
    // paths the file beside it.
    const std::string beside =
        LocalPath(QDir(QCoreApplication::applicationDirPath()).filePath("settings.xml"));
    const SettingsFiles files = DefaultSettingsFiles();
    EXPECT_EQ(files.Load, beside);
    EXPECT_EQ(files.Save, beside);
}

} // namespace
