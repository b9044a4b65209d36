// A window attached to zelto-idsd, which runs as a process of its own in a
// temporary state folder with a stand-in log daemon: the window shows the
// service's rows and each attempt made after it attached, a row added in the
// window listens in the service, and the window says so when the service
// goes and attaches again when it is back.
#include "monitor/core/IgnoreList.h"
#include "monitor/core/ProjectFile.h"
#include "monitor/service/MonitorMirror.h"
#include "tests/monitor/core/MonitorTestSupport.h"
#include "tests/monitor/gui/GuiTestSupport.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/ProgramTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <optional>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using monitortest::SystemLogCatcher;
using testsupport::WaitUntil;
using zelto::monitor::MonitorMirror;
using zelto::monitor::MonitorWindow;
using zelto::monitor::PortWatchList;

// The service as a process, until it says it monitors.
class ServiceProcess
{
public:
    ServiceProcess(const QTemporaryDir &root, const std::string &systemLog)
        : root_(root), systemLog_(systemLog)
    {}
    ~ServiceProcess() { Kill(); }

    QString State() const { return root_.filePath("state"); }
    QString ControlPath() const { return root_.filePath("control"); }

    bool Start()
    {
        log_.clear();
        QProcessEnvironment environment = testsupport::ProgramEnvironment(root_);
        for (const char *name : {"STATE_DIRECTORY", "RUNTIME_DIRECTORY", "ZELTO_IDS_CONTROL"})
            environment.remove(QLatin1String(name));
        process_.setProcessEnvironment(environment);
        process_.start(QCoreApplication::applicationDirPath() + "/zelto-idsd",
                       {"--state-dir", State(), "--control", ControlPath(), "--system-log",
                        QString::fromStdString(systemLog_)});
        return WaitUntil(
                   [&] {
                       log_ += QString::fromLocal8Bit(process_.readAllStandardError());
                       return log_.contains("Monitoring ") ||
                              process_.state() == QProcess::NotRunning;
                   },
                   30000) &&
               process_.state() == QProcess::Running;
    }
    void Kill()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    pid_t Pid() const { return pid_t(process_.processId()); }
    const QString &Log() const { return log_; }

private:
    const QTemporaryDir &root_;
    std::string systemLog_;
    QProcess process_;
    QString log_;
};

class MonitorAttachTest : public monitortest::MainFormTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(systemLog.Bound());
        ASSERT_TRUE(root.isValid());
        PortWatchList ports;
        ports.Add(watched.Port(), "127.0.0.1");
        ASSERT_TRUE(QDir().mkpath(service.State()));
        ASSERT_TRUE(zelto::monitor::SaveProject(ports, Project()).Ok);
        ASSERT_TRUE(service.Start()) << service.Log().toStdString();
    }
    void TearDown() override
    {
        form.reset();
        service.Kill();
    }

    std::string Project() const { return (service.State() + "/monitor.zids").toStdString(); }

    // A window attached to the service, shown, as the fixture's window is
    // set up.
    void Attach()
    {
        form = AttachedWindow();
        ASSERT_TRUE(form);
        edit = new zelto::monitor::PortDialog(form.get());
        form->SetEditPortForm(edit);
        edit->SetAdapterSource([this] { return adapters; });
        form->SetMessageBox(boxes.Fn());
        form->show();
    }
    // A window attached to the service; null when it did not attach.
    std::unique_ptr<MonitorWindow> AttachedWindow()
    {
        auto mirror = std::make_unique<MonitorMirror>(service.ControlPath());
        mirror->Attach();
        if (!WaitUntil([&] { return mirror->State() == MonitorMirror::Link::Attached; })) {
            ADD_FAILURE() << mirror->LinkText().toStdString();
            return nullptr;
        }
        return std::make_unique<MonitorWindow>(std::move(mirror));
    }
    // The service writes its project; what it wrote.
    std::string SavedProject()
    {
        std::optional<QString> failure;
        form->Mirror()->Save([&](const QString &why) { failure = why; });
        EXPECT_TRUE(WaitUntil([&] { return failure.has_value(); })) << "no answer to Save";
        EXPECT_EQ(failure.value_or(QString()), "") << failure.value_or(QString()).toStdString();
        return testsupport::ReadFileBytes(QString::fromStdString(Project()));
    }
    QString StateOf(int row) const
    {
        const QTreeWidgetItem *item = PortsListView()->topLevelItem(row);
        return item ? item->text(zelto::monitor::ColumnState) : QString("<no row>");
    }
    QString FromPortOf(int row) const
    {
        const QTreeWidgetItem *item = PortsListView()->topLevelItem(row);
        return item ? item->text(zelto::monitor::ColumnFromPort) : QString("<no row>");
    }
    QString Status(const char *name) const
    {
        return testsupport::Child<QLabel>(*form, QLatin1String(name))->text();
    }

    SystemLogCatcher systemLog;
    QTemporaryDir root;
    const testsupport::ClosedPort watched;
    ServiceProcess service{root, systemLog.Path()};
};

TEST_F(MonitorAttachTest, ShowsTheServicesRowsAndAnAttemptMadeAfterItAttached)
{
    Attach();
    ASSERT_TRUE(WaitUntil([&] { return StateOf(0) == "Listening"; })) << StateOf(0).toStdString();
    EXPECT_EQ(PortsListView()->topLevelItemCount(), 1);
    EXPECT_EQ(Status("StatusService"), "Service");
    EXPECT_EQ(Status("StatusPorts"), "Monitoring 1 of 1 port");
    // Open and Save as are for a project of the window's own.
    EXPECT_FALSE(Actions().acOpenProject->isEnabled());
    EXPECT_FALSE(Actions().acSaveProjectAs->isEnabled());
    EXPECT_TRUE(Actions().acOpenProject->toolTip().contains("attached"))
        << Actions().acOpenProject->toolTip().toStdString();

    const int client = testsupport::ConnectLoopback(watched.Port());
    ASSERT_GE(client, 0);
    const uint16_t from = testsupport::LocalPort(client);
    EXPECT_TRUE(WaitUntil([&] { return FromPortOf(0) == QString::number(from); }))
        << FromPortOf(0).toStdString();
    EXPECT_TRUE(WaitUntil([&] { return Status("StatusAttempts") == "1 attempt since start"; }))
        << Status("StatusAttempts").toStdString();
    // A view of the row's log reads the copy, which has the attempt.
    const zelto::monitor::ConnectionLog &log = form->Monitor().Ports()[0].Log;
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Port, from);
    // The service did the alerting, not the window.
    std::string received;
    EXPECT_TRUE(WaitUntil([&] {
        for (const std::string &datagram : systemLog.Take())
            received += datagram + "\n";
        return received.find("ZeltoIDS[" + std::to_string(service.Pid()) +
                             "]: Connection attempt "
                             "from 127.0.0.1 port " +
                             std::to_string(from)) != std::string::npos;
    })) << received;
    ::close(client);
    EXPECT_TRUE(messages.empty()) << messages.front().Text.toStdString();
}

TEST_F(MonitorAttachTest, ARowAddedInTheWindowListensInTheServiceWhichRecordsAndSavesIt)
{
    Attach();
    ASSERT_TRUE(WaitUntil([&] { return StateOf(0) == "Listening"; }));
    const testsupport::ClosedPort added;
    AddPort(QString::number(added.Port()), "127.0.0.1");
    // The window's list shows it once the service has it; as in a window
    // of its own, a new row listens from the next Start, which the service
    // carries out.
    ASSERT_TRUE(WaitUntil([&] { return PortsListView()->topLevelItemCount() == 2; }));
    EXPECT_EQ(PortsListView()->topLevelItem(1)->text(zelto::monitor::ColumnPort),
              QString::number(added.Port()));
    Actions().acStartMonitoring->trigger();
    ASSERT_TRUE(WaitUntil([&] { return StateOf(1) == "Listening"; })) << StateOf(1).toStdString();
    ASSERT_TRUE(testsupport::ProcessListensOn(service.Pid(), added.Port()));

    const int client = testsupport::ConnectLoopback(added.Port());
    ASSERT_GE(client, 0);
    const uint16_t from = testsupport::LocalPort(client);
    ASSERT_TRUE(WaitUntil([&] { return FromPortOf(1) == QString::number(from); }));
    EXPECT_TRUE(WaitUntil([&] { return Actions().acSaveProject->isEnabled(); }));

    // Save is the service's: its file gets the row and the attempt.
    Actions().acSaveProject->trigger();
    EXPECT_TRUE(WaitUntil([&] {
        const std::string saved = testsupport::ReadFileBytes(QString::fromStdString(Project()));
        return saved.find("<LocalPort>" + std::to_string(added.Port())) != std::string::npos &&
               saved.find(monitortest::LogTail(from)) != std::string::npos;
    })) << testsupport::ReadFileBytes(QString::fromStdString(Project()));
    EXPECT_TRUE(WaitUntil([&] { return !Actions().acSaveProject->isEnabled(); }));
    ::close(client);
    EXPECT_TRUE(messages.empty()) << messages.front().Text.toStdString();
}

// Two windows on one service: what the first changes is the service's, so
// the second shows it too, and what the service saves and records follows it.
TEST_F(MonitorAttachTest, ADeleteAndAnIgnoreEntryFromOneWindowAreTheServicesAndShowInTheOther)
{
    Attach();
    ASSERT_TRUE(WaitUntil([&] { return StateOf(0) == "Listening"; }));
    testsupport::MessageRecorder otherBoxes;
    const std::unique_ptr<MonitorWindow> other = AttachedWindow();
    ASSERT_TRUE(other);
    other->SetMessageBox(otherBoxes.Fn());
    other->show();
    QTreeWidget *otherList = testsupport::Child<QTreeWidget>(*other, "PortsListView");
    const auto otherPorts = [&] {
        QStringList ports;
        for (int i = 0; i < otherList->topLevelItemCount(); ++i)
            ports << otherList->topLevelItem(i)->text(zelto::monitor::ColumnPort);
        return ports;
    };
    const QString watchedPort = QString::number(watched.Port());
    ASSERT_TRUE(WaitUntil([&] { return otherPorts() == QStringList{watchedPort}; }));

    const testsupport::ClosedPort added;
    const std::string addedTag = "<LocalPort>" + std::to_string(added.Port());
    AddPort(QString::number(added.Port()), "127.0.0.1");
    ASSERT_TRUE(WaitUntil([&] { return PortsListView()->topLevelItemCount() == 2; }));
    EXPECT_TRUE(WaitUntil([&] {
        return otherPorts() == QStringList{watchedPort, QString::number(added.Port())};
    })) << otherPorts().join(' ').toStdString();
    ASSERT_NE(SavedProject().find(addedTag), std::string::npos);

    SelectRow(1);
    answers.push_back(QMessageBox::Ok);
    Actions().acDelPort->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].Text.contains("delete")) << messages[0].Text.toStdString();
    EXPECT_TRUE(WaitUntil([&] { return otherPorts() == QStringList{watchedPort}; }))
        << otherPorts().join(' ').toStdString();
    EXPECT_EQ(PortsListView()->topLevelItemCount(), 1);
    const std::string saved = SavedProject();
    EXPECT_EQ(saved.find(addedTag), std::string::npos) << saved;
    EXPECT_NE(saved.find("<LocalPort>" + std::to_string(watched.Port())), std::string::npos)
        << saved;

    // An attempt from an ignored address is counted as ignored, never
    // recorded: the ignored count is what the test waits for.
    zelto::monitor::IgnoreList ignored;
    ignored.Add(*zelto::monitor::ParseIgnoreEntry("127.0.0.1").Range);
    form->Mirror()->SetIgnored(ignored);
    ASSERT_TRUE(WaitUntil([&] {
        return other->Mirror()->Copy().Monitor().Ignored().Texts() ==
               std::vector<std::string>{"127.0.0.1"};
    }));
    const int client = testsupport::ConnectLoopback(watched.Port());
    ASSERT_GE(client, 0);
    EXPECT_TRUE(WaitUntil([&] { return other->Mirror()->IgnoredSinceStart() == 1; }))
        << other->Mirror()->IgnoredSinceStart();
    ::close(client);
    for (MonitorWindow *window : {form.get(), other.get()}) {
        EXPECT_EQ(window->Mirror()->AttemptsSinceStart(), 0u);
        EXPECT_TRUE(window->Monitor().Ports()[0].Log.empty());
    }
    EXPECT_TRUE(otherBoxes.Shown.empty()) << otherBoxes.Shown.front().Text.toStdString();
}

TEST_F(MonitorAttachTest, TheServiceGoneIsSaidAndTheWindowAttachesAgainWhenItIsBack)
{
    Attach();
    ASSERT_TRUE(WaitUntil([&] { return StateOf(0) == "Listening"; }));
    ASSERT_TRUE(Actions().acAddPort->isEnabled());

    service.Kill();
    ASSERT_TRUE(WaitUntil([&] { return Status("StatusService") == "Service not reachable"; }));
    EXPECT_EQ(testsupport::Child<QLabel>(*form, "StatusService")->toolTip(),
              "The port monitor service stopped; attaching again when it is back.");
    for (QAction *action : {Actions().acAddPort, Actions().acStartMonitoring,
                            Actions().acIgnoreList, Actions().acLogRetention})
        EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
    // What it showed stays.
    EXPECT_EQ(PortsListView()->topLevelItemCount(), 1);
    // A change that cannot reach the service is not dropped without a word.
    form->Mirror()->AddRow(1, "127.0.0.1");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].Text.contains("did not carry out the change"))
        << messages[0].Text.toStdString();

    // The service starts again over its stale socket; the window comes back
    // by itself and shows the service's rows as they are now.
    ASSERT_TRUE(service.Start()) << service.Log().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return Status("StatusService") == "Service"; }, 20000));
    EXPECT_TRUE(Actions().acAddPort->isEnabled());
    EXPECT_TRUE(WaitUntil([&] { return StateOf(0) == "Listening"; })) << StateOf(0).toStdString();
    EXPECT_EQ(PortsListView()->topLevelItemCount(), 1);
}

// The program started by a person outside the service's group: one clear
// sentence, and no monitor of its own beside the service.
TEST_F(MonitorAttachTest, AWindowOutsideTheGroupIsToldWhyAndMonitorsNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the window as another user";
    // The socket's folder may be passed through: the socket itself (0660,
    // the service's group) is what keeps the window out.
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0711), 0);
    QTemporaryDir home;
    ASSERT_EQ(::chown(QFile::encodeName(home.path()).constData(), 65534, 65534), 0);
    QProcess window;
    QProcessEnvironment environment = testsupport::ProgramEnvironment(home);
    environment.insert("ZELTO_IDS_CONTROL", service.ControlPath());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    window.setProcessEnvironment(environment);
    window.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(99);
    });
    window.start(QCoreApplication::applicationDirPath() + "/ZeltoIDS", {});
    const QString sentence = "You are not allowed to manage the port monitor service on this "
                             "machine: ask to be added to the group zelto-admin";
    QString told;
    EXPECT_TRUE(WaitUntil(
        [&] {
            told += QString::fromLocal8Bit(window.readAllStandardError());
            return told.contains(sentence) || window.state() == QProcess::NotRunning;
        },
        20000))
        << told.toStdString();
    EXPECT_TRUE(told.contains(sentence)) << told.toStdString();
    // Its box waits for a person; it listens nowhere meanwhile.
    EXPECT_FALSE(testsupport::ProcessListensOn(pid_t(window.processId()), watched.Port()));
    window.kill();
    window.waitForFinished(10000);
}

} // namespace
