// The installed program as the system stops it: a logout, a shutdown, kill or
// a terminal sends SIGTERM or SIGINT, and the counters and history lines of
// the requests served so far are in settings.xml afterwards, their lines in
// access.log. SIGHUP, as logrotate sends it after moving the access log away,
// saves as well, opens the log again and leaves the proxy serving.
#include "tests/proxy/engine/LoopbackServer.h"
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
#include <string>

namespace {

using enginetest::LoopbackServer;

using testsupport::StopCase;

// SIGHUP saves and leaves the proxy serving; the others end it.
bool Stops(const StopCase &c)
{
    return c.Signal != SIGHUP;
}

class ProxyProgram : public ::testing::TestWithParam<StopCase>
{
};

// A copy of the program in a folder of its own, with its settings.xml
// beside it (a portable copy), so that nothing is written beside the build's
// program, which other tests share; home, options and data in a temporary
// folder. Its options start it on `port` (Autostart).
struct PortableProxy
{
    explicit PortableProxy(uint16_t port)
    {
        const QString config = home.filePath("config/Zelto");
        Ok = home.isValid() && QDir().mkpath(folder) && QDir().mkpath(config) &&
             QFile::copy(QCoreApplication::applicationDirPath() + "/ZeltoHTTPProxy", executable) &&
             testsupport::WriteFileBytes(
                 config + "/Zelto Proxy Server.conf",
                 "[Option]\nAutostart=1\nLocalPort=" + std::to_string(port) + "\n");
    }
    void Start(QProcess &program) const
    {
        program.setProcessEnvironment(testsupport::ProgramEnvironment(home));
        program.start(executable, {});
    }

    QTemporaryDir home;
    const QString folder = home.filePath("bin");
    const QString executable = folder + "/ZeltoHTTPProxy";
    bool Ok = false;
};

TEST_P(ProxyProgram, SavesWhatItServedWhenTheSystemAsks)
{
    const uint16_t port = testsupport::FreePortFor(testsupport::AnyAddress);
    const PortableProxy copy(port);
    ASSERT_TRUE(copy.Ok);
    const QString &folder = copy.folder;
    const QString settings = folder + "/settings.xml";
    ASSERT_TRUE(testsupport::WriteFileBytes(
        settings, "<USERS>\r\n<USER>\r\n<NAME>ann</NAME>\r\n<IP>127.0.0.1</IP>\r\n"
                  "<MAX_TRAFFIC>0</MAX_TRAFFIC>\r\n<TRAFICTYPE>3</TRAFICTYPE>\r\n"
                  "<CURRTRAFF>0</CURRTRAFF>\r\n<ENABLED>-1</ENABLED>\r\n</USER>\r\n"
                  "</USERS>\r\n"));

    QProcess program;
    copy.Start(program);
    ASSERT_TRUE(program.waitForStarted());

    LoopbackServer origin("served");
    std::string reply;
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            const int fd = testsupport::ConnectLoopback(port);
            if (fd < 0)
                return false;
            testsupport::SendText(fd, testsupport::GetRequest(origin.Port(), "/page"));
            reply = testsupport::ReadAll(fd);
            ::close(fd);
            return true;
        },
        60000));
    EXPECT_NE(reply.find("served"), std::string::npos) << reply;

    const std::string firstUrl = "http://127.0.0.1:" + std::to_string(origin.Port()) + "/page";
    const QString accessLog = folder + "/access.log";
    const auto savedCounters = [&] {
        const std::string saved = testsupport::ReadFileBytes(settings);
        return saved.find("<CURRTRAFF>0</CURRTRAFF>") == std::string::npos &&
               saved.find("<CURRTRAFF>") != std::string::npos &&
               saved.find(firstUrl) != std::string::npos;
    };
    if (!Stops(GetParam())) {
        // logrotate's part: the file moved away while the proxy writes it.
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            return testsupport::ReadFileBytes(accessLog).find(firstUrl) != std::string::npos;
        }));
        ASSERT_TRUE(QFile::rename(accessLog, accessLog + ".1"));
    }

    ASSERT_EQ(::kill(pid_t(program.processId()), GetParam().Signal), 0);
    if (!Stops(GetParam())) {
        EXPECT_TRUE(testsupport::WaitUntil(savedCounters, 30000))
            << testsupport::ReadFileBytes(settings);
        EXPECT_EQ(program.state(), QProcess::Running);
        // Still serving, and the next line goes to a new file of the old name.
        const int fd = testsupport::ConnectLoopback(port);
        ASSERT_GE(fd, 0);
        testsupport::SendText(fd, testsupport::GetRequest(origin.Port(), "/next"));
        EXPECT_NE(testsupport::ReadAll(fd).find("served"), std::string::npos);
        ::close(fd);
        const std::string nextUrl = "http://127.0.0.1:" + std::to_string(origin.Port()) + "/next";
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            return testsupport::ReadFileBytes(accessLog).find(nextUrl) != std::string::npos;
        })) << testsupport::ReadFileBytes(accessLog);
        const std::string moved = testsupport::ReadFileBytes(accessLog + ".1");
        EXPECT_NE(moved.find(firstUrl), std::string::npos) << moved;
        EXPECT_EQ(moved.find(nextUrl), std::string::npos) << moved;
        EXPECT_EQ(testsupport::ReadFileBytes(accessLog).find(firstUrl), std::string::npos);
        EXPECT_EQ(program.state(), QProcess::Running);
        ASSERT_EQ(::kill(pid_t(program.processId()), SIGTERM), 0);
    }
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(savedCounters()) << testsupport::ReadFileBytes(settings);
    if (Stops(GetParam())) {
        const std::string lines = testsupport::ReadFileBytes(accessLog);
        EXPECT_NE(lines.find(" TCP_MISS/200 "), std::string::npos) << lines;
        EXPECT_NE(lines.find(firstUrl), std::string::npos) << lines;
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, ProxyProgram, testsupport::StopCases(),
                         testsupport::StopCaseName);

// A settings file from which nothing can be read opens a message box at
// start-up, before the event loop runs; a stop from outside while it is open
// ends the program within seconds all the same, having saved (the file kept
// aside first).
TEST(ProxyProgramStop, EndsWhileTheStartUpMessageIsOpen)
{
    const testsupport::ClosedPort closed;
    const PortableProxy copy(closed.Port());
    ASSERT_TRUE(copy.Ok);
    // Saved as "Unicode" by an editor: nothing in it reads.
    using namespace std::string_literals;
    const std::string garbled = "\xFF\xFE<\0U\0S\0E\0R\0>\0\r\0\n\0"s;
    const QString settings = copy.folder + "/settings.xml";
    ASSERT_TRUE(testsupport::WriteFileBytes(settings, garbled));

    QProcess program;
    copy.Start(program);
    ASSERT_TRUE(program.waitForStarted());
    // Once the program handles SIGTERM it is a moment from the box, and the
    // box's loop is the first to read the signal.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return testsupport::CatchesSignal(program.processId(), SIGTERM); }, 20000));
    ASSERT_EQ(::kill(pid_t(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(5000)) << "still running 5 s after SIGTERM";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(testsupport::ReadFileBytes(settings + ".bak"), garbled);
    EXPECT_NE(testsupport::ReadFileBytes(settings).find("<ZELTOPROXY>"), std::string::npos);
}

} // namespace
