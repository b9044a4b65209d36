/*
 * Tests FindHelpPage's search order for the help page, using empty files made by Touch in
 * temporary folders. The first test is a program folder whose parent holds share/zelto-ids, and
 * the second is a data folder named by XDG_DATA_DIRS.
 */
#include "monitor/core/HelpPage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using zelto::monitor::FindHelpPage;

namespace {

// Opening for writing creates the empty file, and the QFile closes it when it leaves scope. Parent
// folders are made first because open does not create them.
void Touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

TEST(HelpPage, BesideTheProgramFirstThenTheInstalledDataFolder)
{
    QTemporaryDir prefix;
    const QString bin = prefix.filePath("bin");
    QDir().mkpath(bin);
    const QString beside = bin + "/Help/wmc.htm";
    // The installed page sits under the program folder's parent, at share/zelto-ids/Help, so bin
    // and share are siblings under one prefix.
    const QString installed = prefix.filePath("share/zelto-ids/Help/wmc.htm");

    // Nowhere: the place beside the program, so the desktop names it.
    EXPECT_EQ(FindHelpPage(bin), beside);
    Touch(installed);
    EXPECT_EQ(FindHelpPage(bin), installed);
    Touch(beside);
    EXPECT_EQ(FindHelpPage(bin), beside);
}

TEST(HelpPage, FoundInTheDesktopsDataFolders)
{
    QTemporaryDir data, program;
    const QString page = data.filePath("zelto-ids/Help/wmc.htm");
    Touch(page);
    const QByteArray saved = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_DIRS", QFile::encodeName(data.path()));
    EXPECT_EQ(FindHelpPage(program.path()), page);
    // Puts the previous value back so later tests in the process see the environment as before.
    qputenv("XDG_DATA_DIRS", saved);
}

} // namespace
