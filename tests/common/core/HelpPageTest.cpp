/*
 * Checks where FindHelpPage looks for a program's help page, using a temporary prefix that holds a
 * bin folder, a share folder and, in the second test, a folder named by XDG_DATA_DIRS. Both tests
 * run once for each Program row, so the proxy's and the monitor's pages go through the same steps.
 * When no page exists at all, the expected answer is the path beside the program.
 */
#include "common/core/HelpPage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using zelto::FindHelpPage;
using zelto::HelpPage;

namespace {

// A failed open ends only this helper; the calling test carries on with a fatal failure recorded.
void Touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

struct Program
{
    HelpPage page;
    const char *beside;    // below the program folder
    const char *installed; // below the prefix
};

class HelpPageTest : public ::testing::TestWithParam<Program>
{
};

TEST_P(HelpPageTest, BesideTheProgramFirstThenTheInstalledDataFolder)
{
    const Program &p = GetParam();
    QTemporaryDir prefix;
    const QString bin = prefix.filePath("bin");
    QDir().mkpath(bin);
    const QString beside = bin + '/' + p.beside;
    const QString installed = prefix.filePath(p.installed);

    // Nowhere: the place beside the program, so the desktop names it.
    EXPECT_EQ(FindHelpPage(p.page, bin), beside);
    // The installed page comes first, so it wins while it is alone and then loses once the page
    // beside the program exists.
    Touch(installed);
    EXPECT_EQ(FindHelpPage(p.page, bin), installed);
    Touch(beside);
    EXPECT_EQ(FindHelpPage(p.page, bin), beside);
}

TEST_P(HelpPageTest, FoundInTheDesktopsDataFolders)
{
    const Program &p = GetParam();
    QTemporaryDir data, program;
    // The leading "share/" is cut, e.g. "zelto-ids/Help/wmc.htm" directly under the data folder.
    // The program folder stays empty, so only XDG_DATA_DIRS leads to the page.
    const QString page = data.filePath(QString(p.installed).mid(QStringLiteral("share/").size()));
    Touch(page);
    const QByteArray saved = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_DIRS", QFile::encodeName(data.path()));
    EXPECT_EQ(FindHelpPage(p.page, program.path()), page);
    // EXPECT_EQ is not fatal, so this line always runs and puts the saved value back.
    qputenv("XDG_DATA_DIRS", saved);
}

// Both programs share a build folder: their pages must not take each other's place.
INSTANTIATE_TEST_SUITE_P(Programs, HelpPageTest,
                         ::testing::Values(Program{zelto::ProxyHelpPage, "Help/proxy.htm",
                                                   "share/zelto-proxy/Help/proxy.htm"},
                                           Program{zelto::MonitorHelpPage, "Help/wmc.htm",
                                                   "share/zelto-ids/Help/wmc.htm"}));

} // namespace
