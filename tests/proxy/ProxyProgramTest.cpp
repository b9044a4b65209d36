// The installed program as the system stops it: a logout, a shutdown, kill or
// a terminal sends SIGTERM, SIGINT or SIGHUP, and the counters and history
// lines of the requests served so far are in settings.xml afterwards.
#include "tests/proxy/engine/LoopbackServer.h"
#include "tests/support/FileTestSupport.h"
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

using enginetest::LoopbackServer;

using testsupport::StopCase;

class ProxyProgram : public ::testing::TestWithParam<StopCase>
{
};

TEST_P(ProxyProgram, SavesWhatItServedWhenTheSystemStopsIt)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // A copy of the program in a folder of its own, with its settings.xml
    // beside it (a portable copy), so that nothing is written beside the
    // build's program, which other tests share.
    const QString folder = home.filePath("bin");
    const QString config = home.filePath("config/Zelto");
    ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(config));
    const QString executable = folder + "/ZeltoHTTPProxy";
    ASSERT_TRUE(
        QFile::copy(QCoreApplication::applicationDirPath() + "/ZeltoHTTPProxy", executable));
    const uint16_t port = testsupport::FreePort();
    ASSERT_TRUE(testsupport::WriteFileBytes(
        config + "/Zelto Proxy Server.conf",
        "[Option]\nAutostart=1\nLocalPort=" + std::to_string(port) + "\n"));
    const QString settings = folder + "/settings.xml";
    ASSERT_TRUE(testsupport::WriteFileBytes(
        settings, "<USERS>\r\n<USER>\r\n<NAME>ann</NAME>\r\n<IP>127.0.0.1</IP>\r\n"
                  "<MAX_TRAFFIC>0</MAX_TRAFFIC>\r\n<TRAFICTYPE>3</TRAFICTYPE>\r\n"
                  "<CURRTRAFF>0</CURRTRAFF>\r\n<ENABLED>-1</ENABLED>\r\n</USER>\r\n"
                  "</USERS>\r\n"));

    QProcess program;
    program.setProcessEnvironment(testsupport::ProgramEnvironment(home));
    program.start(executable, {});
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
        20000));
    EXPECT_NE(reply.find("served"), std::string::npos) << reply;

    ASSERT_EQ(::kill(pid_t(program.processId()), GetParam().Signal), 0);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    const std::string saved = testsupport::ReadFileBytes(settings);
    EXPECT_EQ(saved.find("<CURRTRAFF>0</CURRTRAFF>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<CURRTRAFF>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("http://127.0.0.1:" + std::to_string(origin.Port()) + "/page"),
              std::string::npos)
        << saved;
}

INSTANTIATE_TEST_SUITE_P(Signals, ProxyProgram, testsupport::StopCases(),
                         testsupport::StopCaseName);

} // namespace
