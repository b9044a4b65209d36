/*
 * Checks that AnswerCommandLine handles help and version itself and returns no value for anything
 * else, so the program starts. It then runs the built programs with those options in an
 * environment that has no display variables. Each run's standard output must match exactly, its
 * exit code must be 0, and its standard error must be empty.
 */
#include "common/core/CommandLine.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <string>

#include <vector>

using zelto::AnswerCommandLine;

namespace {

// The vector is taken by value, so inserting the program name as argv[0] leaves the caller's list
// alone; the count passed is the size after that insert.
std::optional<int> Answer(std::vector<const char *> arguments)
{
    arguments.insert(arguments.begin(), "ZeltoIDS");
    return AnswerCommandLine(int(arguments.size()), const_cast<char **>(arguments.data()),
                             "Zelto IDS", "A port monitor.");
}

TEST(CommandLine, AnswersHelpAndVersionAndOtherwiseStartsTheProgram)
{
    EXPECT_EQ(Answer({"--version"}), 0);
    EXPECT_EQ(Answer({"-v"}), 0);
    EXPECT_EQ(Answer({"--help"}), 0);
    EXPECT_EQ(Answer({"-h"}), 0);
    // No options of its own: anything else is Qt's or nobody's, and the
    // program starts.
    EXPECT_EQ(Answer({}), std::nullopt);
    EXPECT_EQ(Answer({"-platform", "offscreen"}), std::nullopt);
    EXPECT_EQ(Answer({"--no-such-option", "file.zids"}), std::nullopt);
}

} // namespace

// The programs themselves, started without a display: the texts on standard
// output, exit code 0, and no window.
TEST(CommandLine, ProgramsAnswerWithoutADisplay)
{
    const std::string ids = "Usage: ZeltoIDS [options]\n"
                            "A TCP port monitor with a window: listens on chosen ports and logs "
                            "every connection attempt.\n";
    const std::string proxy = "Usage: ZeltoHTTPProxy [options]\n"
                              "An HTTP proxy server with a window: admits clients by address, "
                              "refuses URLs by a web policy and counts each user's traffic.\n";
    // This options block follows the description in both programs' help texts, so each help case
    // is one description plus this shared block.
    const std::string options = "\nOptions:\n"
                                "  -h, --help     Displays help on commandline options.\n"
                                "  --help-all     Displays help including Qt specific options.\n"
                                "  -v, --version  Displays version information.\n";
    const std::string version = ZELTO_EXPECTED_VERSION;
    struct Case
    {
        const char *Program;
        const char *Argument;
        std::string Output;
    };
    const Case cases[] = {
        {"ZeltoIDS", "--help", ids + options},
        {"ZeltoIDS", "-v", "Zelto IDS " + version + "\n"},
        {"ZeltoHTTPProxy", "-h", proxy + options},
        {"ZeltoHTTPProxy", "--version", "Zelto Proxy Server " + version + "\n"},
        {"zelto-proxyd", "--version", "zelto-proxyd " + version + "\n"},
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With these three variables removed, none of the programs has a display to open, so an answer
    // has to come before any window is made.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.Program) + " " + c.Argument);
        QProcess program;
        program.setProcessEnvironment(environment);
        // The programs are looked for in the same folder as this test binary.
        program.start(QCoreApplication::applicationDirPath() + "/" + c.Program,
                      {QLatin1String(c.Argument)});
        // After 30 seconds without an end, the ASSERT stops this test at the first case that
        // hangs.
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_EQ(program.readAllStandardOutput().toStdString(), c.Output);
        // Help and version go to standard output only; any Qt warning on standard error fails the
        // case.
        EXPECT_EQ(program.readAllStandardError().toStdString(), "");
    }
}
