// The project as MonitorService keeps it: what makes it modified, and the
// autosave that writes it while, and only while, it is.
#include "monitor/service/MonitorService.h"

#include "monitor/core/ProjectFile.h"
#include "tests/monitor/core/MonitorTestSupport.h"
#include "tests/support/FileTestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace zelto::monitor;

namespace {

// Each change the project file keeps marks it modified, once, and a save
// clears it; Start, Stop and the alert setting are no such change.
TEST(MonitorService, EveryChangeToTheProjectMarksItModified)
{
    struct Case
    {
        const char *Name;
        std::function<void(MonitorService &)> Change;
        bool Modifies;
    };
    const Case cases[] = {
        {"add a row", [](MonitorService &s) { s.AddRow(8080, "127.0.0.1"); }, true},
        {"edit a row", [](MonitorService &s) { s.EditRow(0, 8081, "::1"); }, true},
        {"remove a row", [](MonitorService &s) { s.RemoveRow(0); }, true},
        {"ignore a source",
         [](MonitorService &s) {
             IgnoreList list;
             list.Add(*ParseIgnoreEntry("192.0.2.0/24").Range);
             s.SetIgnored(list);
         },
         true},
        {"the same ignore list", [](MonitorService &s) { s.SetIgnored(s.Monitor().Ignored()); },
         false},
        {"retention",
         [](MonitorService &s) {
             s.SetRetention({LogRetention::Rule::Days, 30});
         },
         true},
        {"start and stop",
         [](MonitorService &s) {
             s.Start();
             s.Stop();
         },
         false},
        {"system log off", [](MonitorService &s) { s.SetSystemLogEnabled(false); }, false},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MonitorService service;
    service.Monitor().Ports().Add(8000, "127.0.0.1");
    service.SetFileName(dir.filePath("p.zids").toStdString());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(service.Save().Ok);
        ASSERT_FALSE(service.Modified());
        int changed = 0;
        const QMetaObject::Connection counting = QObject::connect(
            &service, &MonitorService::ModifiedChanged, &service, [&] { ++changed; });
        c.Change(service);
        QObject::disconnect(counting);
        EXPECT_EQ(service.Modified(), c.Modifies);
        EXPECT_EQ(changed, c.Modifies ? 1 : 0);
    }
}

// A recorded attempt is a change: the autosave writes it to the file, and
// once nothing changed it writes nothing more.
TEST(MonitorService, AutoSavesWhileModifiedOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("watched.zids");
    monitortest::SystemLogCatcher systemLog;
    MonitorService service;
    service.Monitor().Alerts().Log().SetSocketPath(systemLog.Path());
    service.Monitor().Alerts().Notices().SetEnabled(false);
    service.SetFileName(file.toStdString());
    const std::vector<uint16_t> ports =
        testsupport::StartOnFreshPorts({"127.0.0.1"}, [&](const std::vector<uint16_t> &fresh) {
            service.Clear();
            service.SetFileName(file.toStdString());
            service.AddRow(fresh[0], "127.0.0.1");
            return service.Start().Result == StartResult::Started ? testsupport::PortStart::Started
                                                                  : testsupport::PortStart::Taken;
        });
    ASSERT_EQ(ports.size(), 1u);
    ASSERT_TRUE(service.Save().Ok);
    service.SetAutoSave(std::chrono::milliseconds(20));

    const int client = testsupport::ConnectLoopback(ports[0]);
    ASSERT_GE(client, 0);
    const std::string tail = monitortest::LogTail(testsupport::LocalPort(client));
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        return testsupport::ReadFileBytes(file).find(tail) != std::string::npos;
    })) << testsupport::ReadFileBytes(file);
    EXPECT_FALSE(service.Modified());
    ::close(client);

    // Unchanged since: three more rounds of the timer leave no file.
    ASSERT_TRUE(QFile::remove(file));
    auto *timer = service.findChild<QTimer *>(QStringLiteral("AutoSaveTimer"));
    ASSERT_NE(timer, nullptr);
    int rounds = 0;
    QObject::connect(timer, &QTimer::timeout, timer, [&] { ++rounds; });
    ASSERT_TRUE(testsupport::WaitUntil([&] { return rounds >= 3; }));
    EXPECT_FALSE(QFile::exists(file));
}

} // namespace
