// zelto-proxyd as the system runs it: a state folder and a logs folder of
// its own, curl through it to an origin on loopback, the signals systemd and
// logrotate send, and the one line a start it cannot make ends with.
#include "tests/proxy/engine/LoopbackServer.h"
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

using enginetest::LoopbackServer;

const QString DaemonProgram = QStringLiteral("zelto-proxyd");

// One user for 127.0.0.1 whose counter takes both directions, no limit.
const std::string OneUser = "<ZELTOPROXY>\r\n<WEBPOLICY>\r\n</WEBPOLICY>\r\n<USERS>\r\n"
                            "<USER>\r\n<NAME>ann</NAME>\r\n<IP>127.0.0.1</IP>\r\n"
                            "<MAX_TRAFFIC>0</MAX_TRAFFIC>\r\n<TRAFICTYPE>3</TRAFICTYPE>\r\n"
                            "<CURRTRAFF>0</CURRTRAFF>\r\n<ENABLED>-1</ENABLED>\r\n</USER>\r\n"
                            "</USERS>\r\n</ZELTOPROXY>\r\n";

// Where the service keeps its files, under one temporary folder that is
// also its home.
struct ServiceFolders
{
    QTemporaryDir root;
    const QString state = root.filePath("state");
    const QString logs = root.filePath("logs");
    const QString runtime = root.filePath("run");

    QString Settings() const { return state + "/settings.xml"; }
    QString AccessLog() const { return logs + "/access.log"; }

    // The state folder with options.ini listening on 127.0.0.1:`port` (0:
    // whatever port the system gives) and settings.xml holding `settings`.
    bool Prepare(const std::string &settings, uint16_t port = 0) const
    {
        return root.isValid() && QDir().mkpath(state) && QDir().mkpath(runtime) &&
               testsupport::WriteFileBytes(state + "/options.ini",
                                           "[Option]\nLocalPort=" + std::to_string(port) +
                                               "\nListenOn=127.0.0.1\n") &&
               testsupport::WriteFileBytes(Settings(), settings);
    }
};

// The program running, its folders named on its command line or by the
// variables systemd sets from StateDirectory=, LogsDirectory= and
// RuntimeDirectory=.
class Daemon : public testsupport::ServiceProgram
{
public:
    enum class Named
    {
        OnCommandLine,
        BySystemd,
    };

    explicit Daemon(const ServiceFolders &folders, Named named = Named::OnCommandLine)
        : ServiceProgram(DaemonProgram, ArgumentsFor(folders, named),
                         EnvironmentFor(folders, named))
    {}

    // The port of its "Listening on 127.0.0.1:<port>" line, once it listens
    // there; 0 when it does not.
    uint16_t WaitListening()
    {
        const QString line = WaitForLine("Listening on ");
        const QRegularExpressionMatch match =
            QRegularExpression("^Listening on 127\\.0\\.0\\.1:(\\d+)$").match(line);
        const uint16_t port = match.hasMatch() ? uint16_t(match.captured(1).toUInt()) : 0;
        return port != 0 && testsupport::ProcessListensOn(Pid(), port) ? port : 0;
    }

private:
    static QStringList ArgumentsFor(const ServiceFolders &folders, Named named)
    {
        if (named == Named::BySystemd)
            return {};
        return {"--state-dir", folders.state, "--logs-dir",
                folders.logs,  "--control",   folders.runtime + "/control"};
    }
    static QProcessEnvironment EnvironmentFor(const ServiceFolders &folders, Named named)
    {
        QProcessEnvironment environment = testsupport::ServiceEnvironment(folders.root);
        if (named == Named::BySystemd) {
            environment.insert("STATE_DIRECTORY", folders.state);
            environment.insert("LOGS_DIRECTORY", folders.logs);
            environment.insert("RUNTIME_DIRECTORY", folders.runtime);
        }
        return environment;
    }
};

struct Fetched
{
    int Exit = -1;
    std::string Body;
};

// curl's GET of `url` through the proxy on 127.0.0.1:`proxyPort`.
Fetched CurlThrough(uint16_t proxyPort, const std::string &url)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"no_proxy", "NO_PROXY"})
        environment.remove(QLatin1String(name));
    QProcess curl;
    curl.setProcessEnvironment(environment);
    curl.start("curl",
               {"-s", "--max-time", "30", "-x",
                QStringLiteral("http://127.0.0.1:%1").arg(proxyPort), QString::fromStdString(url)});
    if (!curl.waitForFinished(60000) || curl.exitStatus() != QProcess::NormalExit)
        return {};
    return {curl.exitCode(), curl.readAllStandardOutput().toStdString()};
}

std::string OriginUrl(const LoopbackServer &origin, const std::string &path)
{
    return "http://127.0.0.1:" + std::to_string(origin.Port()) + path;
}

// The user's counter as settings.xml holds it; -1 when it holds none.
long long SavedCounter(const std::string &settings)
{
    const std::string open = "<CURRTRAFF>";
    const std::size_t at = settings.find(open);
    if (at == std::string::npos)
        return -1;
    return std::stoll(settings.substr(at + open.size()));
}

// systemd stops it with SIGTERM, a terminal with SIGINT: both save and end.
class ProxyDaemonStop : public ::testing::TestWithParam<testsupport::StopCase>
{
};

TEST_P(ProxyDaemonStop, ServesCountsAndSaves)
{
    ServiceFolders folders;
    ASSERT_TRUE(folders.Prepare(OneUser));
    LoopbackServer origin("served");
    Daemon daemon(folders);
    ASSERT_TRUE(daemon.Started());
    const uint16_t port = daemon.WaitListening();
    ASSERT_NE(port, 0) << daemon.Errors();

    const std::string url = OriginUrl(origin, "/page");
    const Fetched fetched = CurlThrough(port, url);
    EXPECT_EQ(fetched.Exit, 0);
    EXPECT_EQ(fetched.Body, "served");

    ASSERT_TRUE(daemon.Send(GetParam().Signal));
    EXPECT_EQ(daemon.WaitForEnd(), 0) << daemon.Errors();
    const std::string saved = testsupport::ReadFileBytes(folders.Settings());
    // Both ways: the request sent on as well as the answer.
    EXPECT_GT(SavedCounter(saved), (long long)origin.Response().size()) << saved;
    EXPECT_NE(saved.find(url), std::string::npos) << saved;
    const std::string lines = testsupport::ReadFileBytes(folders.AccessLog());
    EXPECT_NE(lines.find(" TCP_MISS/200 "), std::string::npos) << lines;
    EXPECT_NE(lines.find(url), std::string::npos) << lines;
    EXPECT_FALSE(QFile::exists(folders.state + "/access.log"));
}

INSTANTIATE_TEST_SUITE_P(Signals, ProxyDaemonStop,
                         ::testing::Values(testsupport::StopCase{"SIGTERM", SIGTERM},
                                           testsupport::StopCase{"SIGINT", SIGINT}),
                         testsupport::StopCaseName);

// logrotate moves access.log away and sends SIGHUP: the next request's line
// goes to a new file of the old name, and the service goes on serving.
TEST(ProxyDaemon, OpensTheAccessLogAgainOnHangUp)
{
    ServiceFolders folders;
    ASSERT_TRUE(folders.Prepare(OneUser));
    LoopbackServer origin("served");
    Daemon daemon(folders, Daemon::Named::BySystemd);
    ASSERT_TRUE(daemon.Started());
    const uint16_t port = daemon.WaitListening();
    ASSERT_NE(port, 0) << daemon.Errors();

    const std::string first = OriginUrl(origin, "/first");
    ASSERT_EQ(CurlThrough(port, first).Body, "served");
    const QString log = folders.AccessLog();
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return testsupport::ReadFileBytes(log).find(first) != std::string::npos; }, 30000))
        << testsupport::ReadFileBytes(log);
    ASSERT_TRUE(QFile::rename(log, log + ".1"));

    ASSERT_TRUE(daemon.Send(SIGHUP));
    ASSERT_FALSE(daemon.WaitForLine("The access log is opened again").isEmpty()) << daemon.Errors();
    const std::string second = OriginUrl(origin, "/second");
    EXPECT_EQ(CurlThrough(port, second).Body, "served");
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return testsupport::ReadFileBytes(log).find(second) != std::string::npos; }, 30000))
        << testsupport::ReadFileBytes(log);
    const std::string moved = testsupport::ReadFileBytes(log + ".1");
    EXPECT_NE(moved.find(first), std::string::npos) << moved;
    EXPECT_EQ(moved.find(second), std::string::npos) << moved;
    EXPECT_EQ(testsupport::ReadFileBytes(log).find(first), std::string::npos);

    EXPECT_TRUE(daemon.Running());
    ASSERT_TRUE(daemon.Send(SIGTERM));
    EXPECT_EQ(daemon.WaitForEnd(), 0) << daemon.Errors();
}

// A start that cannot be made: exit code 1, one "Cannot start: " line that
// names the cause, and the settings file as it was.
struct Refusal
{
    const char *Name;
    enum class Setup
    {
        StateFolderIsAFile,
        FolderHeldByAnother,
        UnreadableSettings,
        PortTaken,
    } What;
};

void PrintTo(const Refusal &refusal, std::ostream *out)
{
    *out << refusal.Name;
}

class ProxyDaemonRefusal : public ::testing::TestWithParam<Refusal>
{
};

TEST_P(ProxyDaemonRefusal, SaysWhyInOneLineAndChangesNothing)
{
    ServiceFolders folders;
    std::string settings = OneUser;
    uint16_t port = 0;
    int heldPort = -1;
    std::unique_ptr<Daemon> first;
    std::string cause;
    switch (GetParam().What) {
    case Refusal::Setup::StateFolderIsAFile:
        ASSERT_TRUE(folders.root.isValid() && QDir().mkpath(folders.runtime));
        ASSERT_TRUE(testsupport::WriteFileBytes(folders.state, "not a folder"));
        cause = "the state folder " + testsupport::LocalPath(folders.state);
        break;
    case Refusal::Setup::FolderHeldByAnother:
        ASSERT_TRUE(folders.Prepare(settings));
        first = std::make_unique<Daemon>(folders);
        ASSERT_NE(first->WaitListening(), 0) << first->Errors();
        cause = "another zelto-proxyd (process " + std::to_string(first->Pid()) + ")";
        break;
    case Refusal::Setup::UnreadableSettings:
        settings = std::string("\0\xFF\xFEgarbage\x1A\0", 12);
        ASSERT_TRUE(folders.Prepare(settings));
        cause = testsupport::LocalPath(folders.Settings()) + ": Can't read settings file";
        break;
    case Refusal::Setup::PortTaken:
        port = testsupport::FreePortFor("127.0.0.1");
        ASSERT_NE(port, 0);
        heldPort = testsupport::ListenLoopback(port);
        ASSERT_GE(heldPort, 0);
        ASSERT_TRUE(folders.Prepare(settings, port));
        cause = "Address already in use (port " + std::to_string(port) + ")";
        break;
    }

    Daemon daemon(folders);
    ASSERT_TRUE(daemon.Started());
    EXPECT_EQ(daemon.WaitForEnd(), 1) << daemon.Errors();
    if (heldPort >= 0)
        ::close(heldPort);
    const QStringList refusals = daemon.Lines().filter(QRegularExpression("^Cannot start: "));
    ASSERT_EQ(refusals.size(), 1) << daemon.Errors();
    EXPECT_NE(refusals.first().toStdString().find(cause), std::string::npos) << daemon.Errors();

    if (GetParam().What != Refusal::Setup::StateFolderIsAFile) {
        EXPECT_EQ(testsupport::ReadFileBytes(folders.Settings()), settings);
        EXPECT_EQ(QDir(folders.state).entryList({"*.bak"}, QDir::Files | QDir::Hidden),
                  QStringList());
    }
    if (first) {
        // The one that holds the folder goes on.
        EXPECT_TRUE(first->Running());
        EXPECT_TRUE(testsupport::ProcessListensOn(first->Pid(), first->WaitListening()));
        ASSERT_TRUE(first->Send(SIGTERM));
        EXPECT_EQ(first->WaitForEnd(), 0) << first->Errors();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Causes, ProxyDaemonRefusal,
    ::testing::Values(Refusal{"StateFolderIsAFile", Refusal::Setup::StateFolderIsAFile},
                      Refusal{"FolderHeldByAnother", Refusal::Setup::FolderHeldByAnother},
                      Refusal{"UnreadableSettings", Refusal::Setup::UnreadableSettings},
                      Refusal{"PortTaken", Refusal::Setup::PortTaken}),
    [](const ::testing::TestParamInfo<Refusal> &info) { return std::string(info.param.Name); });

// The service runs where there is no desktop: it must not even load Qt's
// graphical libraries.
TEST(ProxyDaemon, LinksNoGraphicalLibrary)
{
    QProcess ldd;
    ldd.start("ldd", {QCoreApplication::applicationDirPath() + "/" + DaemonProgram});
    ASSERT_TRUE(ldd.waitForFinished(30000));
    ASSERT_EQ(ldd.exitCode(), 0) << ldd.readAllStandardError().toStdString();
    const std::string libraries = ldd.readAllStandardOutput().toStdString();
    EXPECT_NE(libraries.find("libQt6Core"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("libQt6Gui"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("libQt6Widgets"), std::string::npos) << libraries;
}

} // namespace
