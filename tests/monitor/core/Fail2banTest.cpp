// The shipped fail2ban filter and jail, run by the real fail2ban tools on
// lines the running monitor really sent.
#include "tests/monitor/core/MonitorTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace zelto::monitor;
using namespace monitortest;
using testsupport::ConnectLoopback;

namespace {

const QString ShippedFilter = QStringLiteral(ZELTO_FAIL2BAN_DIR "/filter.d/zelto-ids.conf");
const QString ShippedJail = QStringLiteral(ZELTO_FAIL2BAN_DIR "/jail.d/zelto-ids.conf");

struct ToolRun
{
    bool Started = false;
    int ExitCode = -1;
    QString Out;
    QString Err;
};

ToolRun RunTool(const QString &program, const QStringList &arguments)
{
    ToolRun run;
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return run;
    QProcess process;
    process.start(path, arguments);
    run.Started = process.waitForStarted() && process.waitForFinished(60000);
    run.ExitCode = process.exitCode();
    run.Out = QString::fromUtf8(process.readAllStandardOutput());
    run.Err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// A datagram as a traditional log daemon writes it to a file: the priority
// dropped, the host name after the 15-character time stamp.
std::string AsLogFileLine(const std::string &datagram, const std::string &host)
{
    const std::string line = datagram.substr(datagram.find('>') + 1);
    return line.substr(0, 15) + " " + host + line.substr(15);
}

} // namespace

TEST(Fail2ban, ShippedFilterFindsEveryAttemptAndNothingElse)
{
    Harness h;
    ASSERT_TRUE(h.systemLog.Bound());
    const auto [exact, any] = h.WatchExactAndAny();
    ASSERT_NE(exact, 0);

    // Three remote hosts of the loopback network, on both ports, and one
    // over IPv6 on every address.
    const char *sources[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "::1"};
    std::vector<int> clients;
    for (const char *source : sources) {
        clients.push_back(std::string(source) == "::1"
                              ? testsupport::ConnectAddress(source, any)
                              : ConnectLoopback(clients.size() == 1 ? exact : any, source));
        ASSERT_GE(clients.back(), 0) << source;
        ASSERT_TRUE(h.WaitRecorded(int(clients.size())));
    }
    const std::vector<std::string> datagrams = h.systemLog.Take();
    ASSERT_EQ(datagrams.size(), std::size(sources));

    // The monitor's lines among what else an auth log holds, including the
    // same words from another program and other lines naming addresses.
    std::vector<std::string> lines = {
        "Dec 13 10:00:00 gate sshd[811]: Connection closed by 10.9.9.1 port 50022 [preauth]",
        "Dec 13 10:00:01 gate sshd[811]: Failed password for root from 10.9.9.2 port 50023 ssh2",
        "Dec 13 10:00:02 gate otherd[12]: Connection attempt from 10.9.9.3 port 1 to Any "
        "address port 23",
        "Dec 13 10:00:03 gate ZeltoIDS[77]: Monitoring started on 10.9.9.4 port 23",
        "Dec 13 10:00:04 gate ZeltoIDSx[77]: Connection attempt from 10.9.9.5 port 1 to "
        "127.0.0.1 port 23",
        "Dec 13 10:00:05 gate sshd[811]: Connection closed by 2001:db8::9 port 50022 [preauth]",
    };
    for (const std::string &datagram : datagrams)
        lines.push_back(AsLogFileLine(datagram, "gate"));
    QTemporaryDir dir;
    QFile log(dir.filePath("auth.log"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    for (const std::string &line : lines)
        log.write((line + "\n").c_str());
    log.close();

    const ToolRun run =
        RunTool("fail2ban-regex", {"--raw", "--out", "ip", log.fileName(), ShippedFilter});
    ASSERT_TRUE(run.Started) << "fail2ban-regex (Debian package fail2ban) is needed";
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Out.split(u'\n', Qt::SkipEmptyParts),
              (QStringList{"127.0.0.2", "127.0.0.3", "127.0.0.4", "::1"}))
        << run.Out.toStdString() << run.Err.toStdString();
    for (int client : clients)
        ::close(client);
}

TEST(Fail2ban, ExampleJailIsOffUntilEnabledAndThenValid)
{
    QFile jail(ShippedJail);
    ASSERT_TRUE(jail.open(QIODevice::ReadOnly));
    const QByteArray text = jail.readAll();
    EXPECT_TRUE(text.contains("\nenabled   = false\n"));

    // The system's fail2ban configuration with the filter and the jail
    // enabled, as the README tells the administrator to set them up.
    QTemporaryDir dir;
    const QString etc = dir.filePath("fail2ban");
    const ToolRun copy = RunTool("cp", {"-r", "/etc/fail2ban", etc});
    ASSERT_TRUE(copy.Started && copy.ExitCode == 0) << copy.Err.toStdString();
    // Only this jail: the machine's own jails name logs this machine may lack.
    QDir(etc + "/jail.d").removeRecursively();
    QFile::remove(etc + "/jail.local");
    ASSERT_TRUE(QDir(etc).mkdir("jail.d"));
    QFile::remove(etc + "/filter.d/zelto-ids.conf");
    ASSERT_TRUE(QFile::copy(ShippedFilter, etc + "/filter.d/zelto-ids.conf"));
    QFile enabled(etc + "/jail.d/zelto-ids.conf");
    ASSERT_TRUE(enabled.open(QIODevice::WriteOnly));
    enabled.write(QByteArray(text).replace("enabled   = false", "enabled   = true"));
    enabled.close();

    const ToolRun test = RunTool("fail2ban-client", {"-c", etc, "--test"});
    ASSERT_TRUE(test.Started);
    EXPECT_EQ(test.ExitCode, 0) << test.Out.toStdString() << test.Err.toStdString();
    const ToolRun dump = RunTool("fail2ban-client", {"-c", etc, "--dump"});
    EXPECT_TRUE(dump.Out.contains("['add', 'zelto-ids',")) << dump.Out.toStdString();
    EXPECT_TRUE(dump.Out.contains("SYSLOG_IDENTIFIER=ZeltoIDS")) << dump.Out.toStdString();
}
