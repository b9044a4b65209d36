#pragma once
// A built program run as the system runs it: its own home, settings and data
// folders in a temporary folder, the offscreen platform, and the three
// signals by which the system stops a program.

#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace testsupport {

struct StopCase
{
    const char *Name;
    int Signal;
};

// SIGTERM (a logout, a shutdown, kill), SIGINT (a terminal), SIGHUP, each
// a test named after it.
inline auto StopCases()
{
    return ::testing::Values(StopCase{"SIGTERM", SIGTERM}, StopCase{"SIGINT", SIGINT},
                             StopCase{"SIGHUP", SIGHUP});
}

inline std::string StopCaseName(const ::testing::TestParamInfo<StopCase> &info)
{
    return info.param.Name;
}

// HOME in `home`; settings under "config", data under "data" in it.
inline QProcessEnvironment ProgramEnvironment(const QTemporaryDir &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // A service running on the machine is none of a test's business.
    environment.insert("ZELTO_PROXY_CONTROL", home.filePath("no-proxy-service"));
    environment.insert("ZELTO_IDS_CONTROL", home.filePath("no-monitor-service"));
    return environment;
}

// Whether the process has a handler of its own for the signal (its
// /proc status lists the signal as caught): from then on the signal no
// longer ends it at once.
inline bool CatchesSignal(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

} // namespace testsupport
