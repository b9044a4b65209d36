// The installed port monitor as the system stops it: a logout, a shutdown,
// kill or a terminal sends SIGTERM, SIGINT or SIGHUP while attempts are
// unsaved, and they are in a recovery copy in the data folder afterwards,
// while the user's project file is as it was.
#include "monitor/core/ProjectFile.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/PortSupport.h"
#include "tests/support/ProgramTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using testsupport::StopCase;

class MonitorProgram : public ::testing::TestWithParam<StopCase>
{
};

TEST_P(MonitorProgram, KeepsUnsavedAttemptsInARecoveryCopyWhenTheSystemStopsIt)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString config = home.filePath("config/Zelto");
    ASSERT_TRUE(QDir().mkpath(config));
    // A project with one port, reopened and monitored at start as the last
    // run left it.
    const testsupport::ClosedPort closed;
    const uint16_t port = closed.Port();
    zelto::monitor::PortWatchList ports;
    ports.Add(port, "127.0.0.1");
    const QString project = home.filePath("watch.zids");
    ASSERT_TRUE(zelto::monitor::SaveProject(ports, project.toStdString()).Ok);
    const std::string saved = testsupport::ReadFileBytes(project);
    ASSERT_TRUE(testsupport::WriteFileBytes(config + "/Zelto IDS.conf",
                                            "[Option]\nLastProject=" + project.toStdString() +
                                                "\nMonitoring=1\n"));

    QProcess program;
    program.setProcessEnvironment(testsupport::ProgramEnvironment(home));
    program.start(QCoreApplication::applicationDirPath() + "/ZeltoIDS", {});
    ASSERT_TRUE(program.waitForStarted());

    int client = -1;
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return (client = testsupport::ConnectLoopback(port)) >= 0; }, 60000));
    const uint16_t from = testsupport::LocalPort(client);
    // Once the program holds the connection it has recorded the attempt:
    // both happen in one step, before it reads the signal that comes after.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return testsupport::ProcessAccepted(pid_t(program.processId()), port, from); },
        60000));

    ASSERT_EQ(::kill(pid_t(program.processId()), GetParam().Signal), 0);
    ASSERT_TRUE(program.waitForFinished(60000));
    ::close(client);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    EXPECT_EQ(testsupport::ReadFileBytes(project), saved);
    const std::string copy =
        testsupport::ReadFileBytes(home.filePath("data/Zelto/Zelto IDS/recovered.zids"));
    EXPECT_NE(copy.find(";127.0.0.1;" + std::to_string(from) + ";"), std::string::npos) << copy;
    // The copy knows whose it is.
    const std::string settings = testsupport::ReadFileBytes(config + "/Zelto IDS.conf");
    EXPECT_NE(settings.find("RecoveryOf=" + project.toStdString()), std::string::npos) << settings;
}

INSTANTIATE_TEST_SUITE_P(Signals, MonitorProgram, testsupport::StopCases(),
                         testsupport::StopCaseName);

} // namespace
