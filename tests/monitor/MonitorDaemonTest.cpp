// zelto-idsd as systemd runs it: a state folder of its own, a real connect
// to a row it monitors, the system log line a stand-in log daemon receives,
// the signals that stop it, and the one line a start it cannot make ends
// with.
#include "monitor/core/ProjectFile.h"
#include "tests/monitor/core/MonitorTestSupport.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/PortSupport.h"
#include "tests/support/ProgramTestSupport.h"
#include "tests/support/ServiceTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <ostream>
#include <string>

namespace {

using monitortest::SystemLogCatcher;
using zelto::monitor::PortWatchList;

// The service's executable name, used to start it and to find it next to the test binary for ldd.
const QString DaemonProgram = QStringLiteral("zelto-idsd");

// Where the service keeps its files, under one temporary folder that is
// also its home.
struct ServiceFolders
{
    // `root` is declared first, so it exists before `state` and `runtime` are built from its path.
    // Both are only paths until Prepare creates them.
    QTemporaryDir root;
    const QString state = root.filePath("state");
    const QString runtime = root.filePath("run");

    QString Project() const { return state + "/monitor.zids"; }

    // The state folder with monitor.zids holding `ports`.
    bool Prepare(const PortWatchList &ports) const
    {
        // False if the temporary folder is invalid, if either folder cannot be made, or if saving
        // the project does not report Ok.
        return root.isValid() && QDir().mkpath(state) && QDir().mkpath(runtime) &&
               zelto::monitor::SaveProject(ports, Project().toStdString()).Ok;
    }
};

// The program running, its system log lines sent to `systemLog`.
class Daemon : public testsupport::ServiceProgram
{
public:
    // Passes the state folder, a control path inside the runtime folder and the log socket path on
    // the command line, with an environment built from the temporary root.
    Daemon(const ServiceFolders &folders, const std::string &systemLog)
        : ServiceProgram(DaemonProgram,
                         {"--state-dir", folders.state, "--control", folders.runtime + "/control",
                          "--system-log", QString::fromStdString(systemLog)},
                         testsupport::ServiceEnvironment(folders.root))
    {}
};

// systemd stops it with SIGTERM, a terminal with SIGINT: both save and end.
class MonitorDaemonStop : public ::testing::TestWithParam<testsupport::StopCase>
{
};

TEST_P(MonitorDaemonStop, ListensRecordsLogsAndSavesTheAttempt)
{
    // The catcher must be bound first, because its path goes on the daemon's command line.
    SystemLogCatcher systemLog;
    ASSERT_TRUE(systemLog.Bound());
    const testsupport::ClosedPort closed;
    const uint16_t port = closed.Port();
    PortWatchList ports;
    ports.Add(port, "127.0.0.1");
    ports.Add(port, "127.0.0.300"); // no address: this row cannot listen
    ServiceFolders folders;
    ASSERT_TRUE(folders.Prepare(ports));

    Daemon daemon(folders, systemLog.Path());
    ASSERT_TRUE(daemon.Started());
    EXPECT_EQ(daemon.WaitForLine("Monitoring "), "Monitoring 1 of 2 ports") << daemon.Errors();
    const QStringList rowLines = daemon.Lines().filter(QRegularExpression("^Row "));
    ASSERT_EQ(rowLines.size(), 1) << daemon.Errors();
    EXPECT_TRUE(rowLines.first().startsWith("Row 2, 127.0.0.300: ")) << daemon.Errors();
    // Confirms that the daemon's own process holds the listening socket before the test connects
    // to it.
    ASSERT_TRUE(testsupport::ProcessListensOn(daemon.Pid(), port)) << daemon.Errors();

    const int client = testsupport::ConnectLoopback(port);
    ASSERT_GE(client, 0);
    // The client's local port appears in the expected log line and, after the save, in the
    // project.
    const uint16_t from = testsupport::LocalPort(client);
    // The expected system log line, built from the daemon's pid, the client's source port and the
    // watched port.
    const std::string line = "ZeltoIDS[" + std::to_string(daemon.Pid()) +
                             "]: Connection attempt from 127.0.0.1 port " + std::to_string(from) +
                             " to 127.0.0.1 port " + std::to_string(port);
    std::string received;
    // Datagrams are appended as they arrive, because the line may come in a later read. The wait
    // is bounded by the 60000 argument.
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            for (const std::string &datagram : systemLog.Take())
                received += datagram + "\n";
            return received.find(line) != std::string::npos;
        },
        60000))
        << received;

    // The signal comes from the parameter, and either one must end the process with exit code 0.
    ASSERT_TRUE(daemon.Send(GetParam().Signal));
    EXPECT_EQ(daemon.WaitForEnd(), 0) << daemon.Errors();
    ::close(client);
    // The project is read after exit and must contain the text LogTail gives for the client's
    // port, which shows the stop led to a save.
    const std::string saved = testsupport::ReadFileBytes(folders.Project());
    EXPECT_NE(saved.find(monitortest::LogTail(from)), std::string::npos) << saved;
}

// StopCaseName names each instance after its signal.
INSTANTIATE_TEST_SUITE_P(Signals, MonitorDaemonStop,
                         ::testing::Values(testsupport::StopCase{"SIGTERM", SIGTERM},
                                           testsupport::StopCase{"SIGINT", SIGINT}),
                         testsupport::StopCaseName);

// The first start finds no project: it makes an empty one and runs.
TEST(MonitorDaemon, FirstStartMakesAnEmptyProject)
{
    SystemLogCatcher systemLog;
    ServiceFolders folders;
    // Only the runtime folder is made, so the state folder and the project both come from the
    // daemon.
    ASSERT_TRUE(folders.root.isValid() && QDir().mkpath(folders.runtime));
    Daemon daemon(folders, systemLog.Path());
    ASSERT_TRUE(daemon.Started());
    EXPECT_EQ(daemon.WaitForLine("Monitoring "), "Monitoring 0 of 0 ports") << daemon.Errors();
    PortWatchList read;
    // The file the daemon wrote loads and holds no rows.
    EXPECT_TRUE(zelto::monitor::LoadProject(read, folders.Project().toStdString()).Ok);
    EXPECT_TRUE(read.empty());
    ASSERT_TRUE(daemon.Send(SIGTERM));
    EXPECT_EQ(daemon.WaitForEnd(), 0) << daemon.Errors();
}

// A start that cannot be made: exit code 1, one "Cannot start: " line that
// names the cause, and the project as it was.
struct Refusal
{
    // The name gtest shows for the case. `What` picks which broken setup is built.
    const char *Name;
    enum class Setup
    {
        StateFolderIsAFile,
        FolderHeldByAnother,
        UnreadableProject,
        NoRowCanListen,
    } What;
};

void PrintTo(const Refusal &refusal, std::ostream *out)
{
    *out << refusal.Name;
}

class MonitorDaemonRefusal : public ::testing::TestWithParam<Refusal>
{
};

TEST_P(MonitorDaemonRefusal, SaysWhyInOneLineAndChangesNothing)
{
    SystemLogCatcher systemLog;
    ServiceFolders folders;
    PortWatchList ports;
    std::unique_ptr<Daemon> first;
    // The test's own socket on the port in the NoRowCanListen case, and -1 otherwise. It is closed
    // after the daemon exits.
    int heldPort = -1;
    // Text that the single "Cannot start: " line must contain.
    std::string cause;
    switch (GetParam().What) {
    case Refusal::Setup::StateFolderIsAFile:
        ASSERT_TRUE(folders.root.isValid() && QDir().mkpath(folders.runtime));
        // A plain file where the state folder should be.
        ASSERT_TRUE(testsupport::WriteFileBytes(folders.state, "not a folder"));
        cause = "the state folder " + testsupport::LocalPath(folders.state);
        break;
    case Refusal::Setup::FolderHeldByAnother:
        ASSERT_TRUE(folders.Prepare(ports));
        // A first daemon runs on the same folders and must report it is monitoring before the
        // second one starts.
        first = std::make_unique<Daemon>(folders, systemLog.Path());
        ASSERT_FALSE(first->WaitForLine("Monitoring ").isEmpty()) << first->Errors();
        cause = "another zelto-idsd (process " + std::to_string(first->Pid()) + ")";
        break;
    case Refusal::Setup::UnreadableProject:
        ASSERT_TRUE(folders.Prepare(ports));
        // Twelve bytes, given with an explicit length because the text holds NUL bytes.
        ASSERT_TRUE(testsupport::WriteFileBytes(folders.Project(),
                                                std::string("\0\xFF\xFEgarbage\x1A\0", 12)));
        cause = testsupport::LocalPath(folders.Project()) + ": Can't read project file";
        break;
    case Refusal::Setup::NoRowCanListen: {
        // The test itself listens on the port, so the daemon's only row finds it taken.
        const uint16_t port = testsupport::FreePortFor("127.0.0.1");
        ASSERT_NE(port, 0);
        heldPort = testsupport::ListenLoopback(port);
        ASSERT_GE(heldPort, 0);
        ports.Add(port, "127.0.0.1");
        ASSERT_TRUE(folders.Prepare(ports));
        cause = "none of the 1 rows can listen";
        break;
    }
    }
    // Kept, so the end can check that the refused start left the project as it was, byte for byte.
    const std::string before = testsupport::ReadFileBytes(folders.Project());

    Daemon daemon(folders, systemLog.Path());
    ASSERT_TRUE(daemon.Started());
    // Exit code 1 marks the refusal.
    EXPECT_EQ(daemon.WaitForEnd(), 1) << daemon.Errors();
    if (heldPort >= 0)
        ::close(heldPort);
    const QStringList refusals = daemon.Lines().filter(QRegularExpression("^Cannot start: "));
    ASSERT_EQ(refusals.size(), 1) << daemon.Errors();
    EXPECT_NE(refusals.first().toStdString().find(cause), std::string::npos) << daemon.Errors();

    EXPECT_EQ(testsupport::ReadFileBytes(folders.Project()), before);
    // No backup files may be left in the state folder. The check is skipped when the state path is
    // a file, since it then has no listing.
    if (GetParam().What != Refusal::Setup::StateFolderIsAFile) {
        EXPECT_EQ(QDir(folders.state).entryList({"*.bak"}, QDir::Files | QDir::Hidden),
                  QStringList());
    }
    if (first) {
        // The one that holds the folder goes on.
        EXPECT_TRUE(first->Running());
        ASSERT_TRUE(first->Send(SIGTERM));
        EXPECT_EQ(first->WaitForEnd(), 0) << first->Errors();
    }
}

// The lambda names each instance after its Name field.
INSTANTIATE_TEST_SUITE_P(
    Causes, MonitorDaemonRefusal,
    ::testing::Values(Refusal{"StateFolderIsAFile", Refusal::Setup::StateFolderIsAFile},
                      Refusal{"FolderHeldByAnother", Refusal::Setup::FolderHeldByAnother},
                      Refusal{"UnreadableProject", Refusal::Setup::UnreadableProject},
                      Refusal{"NoRowCanListen", Refusal::Setup::NoRowCanListen}),
    [](const ::testing::TestParamInfo<Refusal> &info) { return std::string(info.param.Name); });

// The service runs where there is no desktop: it must not even load Qt's
// graphical libraries.
TEST(MonitorDaemon, LinksNoGraphicalLibrary)
{
    QProcess ldd;
    // Runs ldd on the daemon binary, which sits in the test executable's folder.
    ldd.start("ldd", {QCoreApplication::applicationDirPath() + "/" + DaemonProgram});
    ASSERT_TRUE(ldd.waitForFinished(30000));
    ASSERT_EQ(ldd.exitCode(), 0) << ldd.readAllStandardError().toStdString();
    const std::string libraries = ldd.readAllStandardOutput().toStdString();
    // Qt Core must appear, so empty or unexpected ldd output cannot pass merely by lacking the
    // graphical names.
    EXPECT_NE(libraries.find("libQt6Core"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("libQt6Gui"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("libQt6Widgets"), std::string::npos) << libraries;
}

} // namespace
