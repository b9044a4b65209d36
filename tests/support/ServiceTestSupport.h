#pragma once
// A service program (zelto-proxyd, zelto-idsd) run as a process of its own,
// as systemd runs it: nothing of the test machine's service variables, its
// standard error gathered line by line, and its end told apart from a crash.

#include "tests/support/ProgramTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/types.h>

#include <string>

namespace testsupport {

// ProgramEnvironment without the folders systemd would name: a test names
// its own.
inline QProcessEnvironment ServiceEnvironment(const QTemporaryDir &home)
{
    QProcessEnvironment environment = ProgramEnvironment(home);
    for (const char *name : {"STATE_DIRECTORY", "LOGS_DIRECTORY", "RUNTIME_DIRECTORY",
                             "ZELTO_PROXY_CONTROL", "ZELTO_IDS_CONTROL"})
        environment.remove(QLatin1String(name));
    return environment;
}

class ServiceProgram
{
public:
    // `program` beside the test; started at once.
    ServiceProgram(const QString &program, QStringList arguments, QProcessEnvironment environment)
        : path_(QCoreApplication::applicationDirPath() + "/" + program),
          arguments_(std::move(arguments))
    {
        process_.setProcessEnvironment(std::move(environment));
        Start();
    }
    ~ServiceProgram() { Kill(); }
    ServiceProgram(const ServiceProgram &) = delete;
    ServiceProgram &operator=(const ServiceProgram &) = delete;

    // Starts it (again, after it ended), with its lines so far forgotten.
    bool Start()
    {
        errors_.clear();
        process_.start(path_, arguments_);
        started_ = process_.waitForStarted(30000);
        return started_;
    }
    // Ends it as a crash would.
    void Kill()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(30000);
        }
    }

    bool Started() const { return started_; }
    pid_t Pid() const { return pid_t(process_.processId()); }
    bool Running() const { return process_.state() == QProcess::Running; }
    bool Send(int signal) const { return Running() && ::kill(Pid(), signal) == 0; }

    // Standard error so far, one entry a line.
    QStringList Lines()
    {
        errors_ += process_.readAllStandardError();
        QStringList lines = QString::fromLocal8Bit(errors_).split('\n');
        if (lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    std::string Errors() { return Lines().join('\n').toStdString(); }

    // The first line of standard error that starts with `start`, once it
    // has come; empty when the program ended or the time ran out first.
    QString WaitForLine(const QString &start, int timeoutMs = 60000)
    {
        QString found;
        WaitUntil(
            [&] {
                for (const QString &line : Lines())
                    if (line.startsWith(start)) {
                        found = line;
                        return true;
                    }
                return !Running();
            },
            timeoutMs);
        return found;
    }

    // Its exit code once it has ended by itself; -1 when it crashed or still
    // runs after the time.
    int WaitForEnd(int timeoutMs = 60000)
    {
        if (!process_.waitForFinished(timeoutMs))
            return -1;
        Lines();
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

private:
    QString path_;
    QStringList arguments_;
    QProcess process_;
    QByteArray errors_;
    bool started_ = false;
};

} // namespace testsupport
