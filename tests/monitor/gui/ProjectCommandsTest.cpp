#include "monitor/gui/ProjectCommands.h"

#include "tests/monitor/core/ProjectTestSupport.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/MessageTestSupport.h"
#include "tests/support/ModalTestSupport.h"

#include <QAction>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <deque>

using namespace zelto::monitor;
using namespace projecttest;
using testsupport::LocalPath;
using testsupport::ReadFileBytes;
using testsupport::TypeFileName;
using testsupport::WhileModal;
using testsupport::WriteFileBytes;

namespace {

// The commands on a real window and action, with questions answered and file
// dialogs filled from queues.
class ProjectCommandsTest : public ::testing::Test
{
protected:
    ProjectCommandsTest()
        : commands(window, saveAction, ports, ignored,
                   {[this] { ++clearedViews; },
                    [this](std::size_t first) { appendedFrom.push_back(first); },
                    {}})
    {
        window.setWindowTitle("Zelto Intrusion Detection System");
        commands.SetMessageBox(boxes.Fn());
        commands.SetFileDialog([this](QWidget *, FileDialogKind kind) {
            dialogs.push_back(kind);
            EXPECT_FALSE(chosenPaths.empty()) << "unexpected file dialog";
            if (chosenPaths.empty())
                return QString();
            const QString path = chosenPaths.front();
            chosenPaths.pop_front();
            return path;
        });
        commands.SetModified(false);
    }

    // An edited project: the sample ports, marked modified.
    void Edit()
    {
        FillSample(ports);
        commands.SetModified(true);
    }

    QString PathOf(const char *name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    QWidget window;
    QAction saveAction{nullptr};
    PortWatchList ports;
    IgnoreList ignored;
    int clearedViews = 0;
    std::vector<std::size_t> appendedFrom;
    ProjectCommands commands;
    testsupport::MessageRecorder boxes;
    std::vector<testsupport::ShownMessage> &shown = boxes.Shown;
    std::deque<QMessageBox::StandardButton> &answers = boxes.Answers;
    std::deque<QString> chosenPaths;
    std::vector<FileDialogKind> dialogs;
};

} // namespace

TEST_F(ProjectCommandsTest, ModifiedStateIsTheSaveActionsEnabledState)
{
    EXPECT_FALSE(commands.IsModified());
    EXPECT_FALSE(saveAction.isEnabled());
    commands.SetModified(true);
    EXPECT_TRUE(saveAction.isEnabled());
    saveAction.setEnabled(false);
    EXPECT_FALSE(commands.IsModified());
}

TEST_F(ProjectCommandsTest, NewWithoutChangesEmptiesAtOnce)
{
    FillSample(ports);
    EXPECT_TRUE(commands.New());
    EXPECT_TRUE(ports.empty());
    EXPECT_EQ(clearedViews, 1);
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(dialogs.empty());
    EXPECT_FALSE(commands.IsModified());
}

TEST_F(ProjectCommandsTest, NewQuestion)
{
    LocaleScope locale("de_DE");
    struct Case
    {
        const char *Name;
        QMessageBox::StandardButton Answer;
        bool Empties;
        bool Saved; // through the save dialog, to new.zids
    };
    const Case cases[] = {
        {"cancel", QMessageBox::Cancel, false, false},
        {"no", QMessageBox::No, true, false},
        {"yes", QMessageBox::Yes, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(PathOf("new.zids"));
        ports.Clear();
        shown.clear();
        dialogs.clear();
        clearedViews = 0;
        Edit();
        answers = {c.Answer};
        chosenPaths = {PathOf("new.zids")};
        EXPECT_EQ(commands.New(), c.Empties);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].Title, "Confirm");
        EXPECT_EQ(shown[0].Text, "Save changes before create new project file?");
        EXPECT_EQ(shown[0].Icon, QMessageBox::Question);
        EXPECT_EQ(shown[0].Buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        EXPECT_EQ(ports.size(), c.Empties ? 0u : 3u);
        EXPECT_EQ(clearedViews, c.Empties ? 1 : 0);
        EXPECT_EQ(commands.IsModified(), !c.Empties);
        EXPECT_EQ(dialogs, c.Saved ? std::vector<FileDialogKind>{FileDialogKind::Save}
                                   : std::vector<FileDialogKind>{});
        EXPECT_EQ(ReadFileBytes(PathOf("new.zids")).find("<LocalPort>22</LocalPort>") !=
                      std::string::npos,
                  c.Saved);
        if (c.Empties) {
            EXPECT_TRUE(commands.ProjectFileName().empty());
        }
    }
}

// Changes the user chose to save are never thrown away: when the save does
// not take place, New stops with the list and the modified state as they were.
TEST_F(ProjectCommandsTest, NewQuestionYesWithoutASaveKeepsTheList)
{
    const QString locked = PathOf("locked.zids");
    ASSERT_TRUE(WriteFileBytes(locked, "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0444), 0);
    struct Case
    {
        const char *Name;
        QString Path; // empty: the file dialog is cancelled
        bool FailingWrite;
        const char *Message; // start of the message shown, if any
    };
    const Case cases[] = {
        {"dialog cancelled", QString(), false, nullptr},
        {"read-only", locked, false, "Can't save read-only file "},
        {"cannot create", PathOf("missing/x.zids"), false, "Unable to save "},
        {"write fails", PathOf("full.zids"), true, "Disk full."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        ports.Clear();
        shown.clear();
        clearedViews = 0;
        Edit();
        answers = {QMessageBox::Yes};
        chosenPaths = {c.Path};
        std::optional<testsupport::WriteFaultGuard> fault;
        if (c.FailingWrite)
            fault.emplace(1, "Disk full");
        EXPECT_FALSE(commands.New());
        EXPECT_EQ(ports.size(), 3u);
        EXPECT_EQ(clearedViews, 0);
        EXPECT_TRUE(commands.IsModified());
        if (c.Message) {
            ASSERT_EQ(shown.size(), 2u);
            EXPECT_TRUE(shown[1].Text.startsWith(QLatin1String(c.Message)))
                << shown[1].Text.toStdString();
            EXPECT_EQ(shown[1].Buttons, QMessageBox::Ok);
        } else {
            EXPECT_EQ(shown.size(), 1u);
        }
        EXPECT_EQ(ReadFileBytes(locked), "old");
        EXPECT_FALSE(QFile::exists(PathOf("full.zids")));
        // Forget a name chosen here, so the next case asks again.
        answers = {QMessageBox::No};
        commands.New();
    }
}

TEST_F(ProjectCommandsTest, SaveOfAFreshProjectAsksForANameAndSetsTheCaption)
{
    Edit();
    chosenPaths = {PathOf("first.zids")};
    EXPECT_TRUE(commands.Save());
    EXPECT_EQ(window.windowTitle(), "Zelto IDS: " + PathOf("first.zids"));
    EXPECT_EQ(commands.ProjectFileName(), LocalPath(PathOf("first.zids")));
    EXPECT_FALSE(commands.IsModified());
    EXPECT_TRUE(QFile::exists(PathOf("first.zids")));
    // With a name, Save asks nothing.
    commands.SetModified(true);
    ports.Add(9, "Any address");
    EXPECT_TRUE(commands.Save());
    EXPECT_EQ(dialogs.size(), 1u);
    EXPECT_NE(ReadFileBytes(PathOf("first.zids")).find("<LocalPort>9</LocalPort>"),
              std::string::npos);
}

TEST_F(ProjectCommandsTest, SaveWithItsDialogCancelledChangesNothing)
{
    Edit();
    chosenPaths = {QString()};
    EXPECT_FALSE(commands.Save());
    EXPECT_EQ(window.windowTitle(), "Zelto Intrusion Detection System");
    EXPECT_TRUE(commands.IsModified());
    EXPECT_TRUE(commands.ProjectFileName().empty());
}

// The caption names the file before the write, and a failed write keeps both
// the name and the modified state.
TEST_F(ProjectCommandsTest, FailedSaveKeepsTheProjectModified)
{
    Edit();
    chosenPaths = {PathOf("full.zids")};
    testsupport::WriteFaultGuard fault(1, "Input/output error");
    EXPECT_FALSE(commands.Save());
    EXPECT_EQ(window.windowTitle(), "Zelto IDS: " + PathOf("full.zids"));
    EXPECT_EQ(commands.ProjectFileName(), LocalPath(PathOf("full.zids")));
    EXPECT_TRUE(commands.IsModified());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Text, "Input/output error.");
    EXPECT_EQ(shown[0].Title, "Zelto IDS");
    EXPECT_EQ(shown[0].Icon, QMessageBox::Critical);
}

TEST_F(ProjectCommandsTest, SaveAsWorksWithoutChangesAndKeepsTheNewName)
{
    FillSample(ports);
    chosenPaths = {PathOf("as.zids")};
    EXPECT_TRUE(commands.SaveAs());
    EXPECT_TRUE(QFile::exists(PathOf("as.zids")));
    EXPECT_EQ(window.windowTitle(), "Zelto IDS: " + PathOf("as.zids"));
    // Cancelled: nothing changes.
    chosenPaths = {QString()};
    EXPECT_FALSE(commands.SaveAs());
    EXPECT_EQ(commands.ProjectFileName(), LocalPath(PathOf("as.zids")));
}

TEST_F(ProjectCommandsTest, OpenReadsTheFileIntoAnEmptyProject)
{
    LocaleScope locale("en_US");
    PortWatchList saved;
    FillSample(saved);
    ASSERT_TRUE(SaveProject(saved, LocalPath(PathOf("p.zids"))).Ok);

    ports.Add(1, "stale");
    chosenPaths = {PathOf("p.zids")};
    commands.Open();
    EXPECT_EQ(dialogs, std::vector<FileDialogKind>{FileDialogKind::Open});
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].Log, saved[0].Log);
    EXPECT_EQ(appendedFrom, std::vector<std::size_t>{0});
    EXPECT_EQ(commands.ProjectFileName(), LocalPath(PathOf("p.zids")));
    EXPECT_FALSE(commands.IsModified());
    EXPECT_TRUE(shown.empty());
}

// The ignore list belongs to the project: saved with it, gone with New,
// back with Open, and not mixed into the next project opened.
TEST_F(ProjectCommandsTest, IgnoreListTravelsWithTheProject)
{
    FillSample(ports);
    for (const char *entry : {"192.168.1.20", "10.0.0.0/8"})
        ignored.Add(*ParseIgnoreEntry(entry).Range);
    chosenPaths = {PathOf("with.zids")};
    ASSERT_TRUE(commands.SaveAs());
    ASSERT_TRUE(SaveProject(ports, LocalPath(PathOf("without.zids"))).Ok);

    ASSERT_TRUE(commands.New());
    EXPECT_TRUE(ignored.empty());
    chosenPaths = {PathOf("with.zids")};
    commands.Open();
    EXPECT_EQ(ignored.Texts(), (std::vector<std::string>{"192.168.1.20", "10.0.0.0/8"}));
    EXPECT_EQ(ports.size(), 3u);

    chosenPaths = {PathOf("without.zids")};
    commands.Open();
    EXPECT_TRUE(ignored.empty());
    EXPECT_EQ(ports.size(), 3u);
    EXPECT_TRUE(shown.empty());
}

TEST_F(ProjectCommandsTest, OpenCancelledAtTheQuestionShowsNoDialog)
{
    Edit();
    answers = {QMessageBox::Cancel};
    commands.Open();
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(ports.size(), 3u);
    EXPECT_TRUE(commands.IsModified());
}

TEST_F(ProjectCommandsTest, OpenWithItsDialogCancelledLeavesAnEmptyProject)
{
    FillSample(ports);
    chosenPaths = {QString()};
    commands.Open();
    EXPECT_TRUE(ports.empty());
    EXPECT_TRUE(commands.ProjectFileName().empty());
}

TEST_F(ProjectCommandsTest, OpenOfAMissingFileKeepsItsName)
{
    chosenPaths = {PathOf("nothing.zids")};
    commands.Open();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Text, "Can't read file " + PathOf("nothing.zids") + "!");
    EXPECT_EQ(shown[0].Title, "Error");
    EXPECT_EQ(shown[0].Icon, QMessageBox::Information);
    EXPECT_TRUE(ports.empty());
    EXPECT_EQ(commands.ProjectFileName(), LocalPath(PathOf("nothing.zids")));
    EXPECT_FALSE(commands.IsModified());
}

// A file that stops on a bad value keeps the rows read so far, but the
// project no longer names the file, so Save cannot cut it short.
TEST_F(ProjectCommandsTest, OpenStoppedByABadValueDetachesTheProject)
{
    const QString path = PathOf("bad.zids");
    const std::string bytes = "<PORT>\n<LocalPort>1</LocalPort>\n</PORT>\n"
                              "<PORT>\n<LocalPort>two</LocalPort>\n</PORT>\n";
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    chosenPaths = {path};
    commands.Open();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Text, "'two' is not a valid integer value.");
    EXPECT_EQ(shown[0].Title, "Zelto IDS");
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_TRUE(commands.ProjectFileName().empty());
    EXPECT_FALSE(commands.IsModified());

    commands.SetModified(true);
    chosenPaths = {PathOf("other.zids")};
    EXPECT_TRUE(commands.Save());
    EXPECT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(ReadFileBytes(path), bytes);
}

TEST_F(ProjectCommandsTest, CloseQuestion)
{
    struct Case
    {
        const char *Name;
        QMessageBox::StandardButton Answer;
        QString Path; // for Yes: the file dialog's answer
        bool Closes;
        bool Saved;
    };
    const Case cases[] = {
        {"cancel", QMessageBox::Cancel, {}, false, false},
        {"no", QMessageBox::No, {}, true, false},
        {"yes", QMessageBox::Yes, PathOf("close.zids"), true, true},
        {"yes, dialog cancelled", QMessageBox::Yes, QString(), false, false},
        {"yes, cannot create", QMessageBox::Yes, PathOf("none/close.zids"), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(PathOf("close.zids"));
        answers = {QMessageBox::No};
        commands.New();
        shown.clear();
        Edit();
        answers = {c.Answer};
        if (c.Answer == QMessageBox::Yes)
            chosenPaths = {c.Path};
        EXPECT_EQ(commands.CloseQuery(), c.Closes);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown[0].Text, "Save changes before closing?");
        EXPECT_EQ(shown[0].Title, "Confirm");
        EXPECT_EQ(QFile::exists(PathOf("close.zids")), c.Saved);
        EXPECT_EQ(commands.IsModified(), !c.Saved);
        EXPECT_EQ(ports.size(), 3u);
    }
    // Not modified: no question.
    shown.clear();
    commands.SetModified(false);
    EXPECT_TRUE(commands.CloseQuery());
    EXPECT_TRUE(shown.empty());
}

// The real dialogs: the two filters, the default suffix, no question before
// replacing a file, and a name that does not exist is taken for Open too.
TEST(ProjectFileDialog, SuffixFiltersAndNames)
{
    QTemporaryDir dir;
    QFile existing(dir.filePath("there.zids"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    struct Case
    {
        FileDialogKind Kind;
        const char *Typed;
        const char *Chosen;
    };
    const Case cases[] = {
        {FileDialogKind::Save, "project", "project.zids"},
        {FileDialogKind::Save, "there", "there.zids"}, // replaced without a question
        {FileDialogKind::Open, "missing", "missing.zids"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Typed);
        QStringList filters;
        QString suffix;
        QString chosen;
        const bool opened =
            WhileModal([](QWidget *active) { return qobject_cast<QFileDialog *>(active); },
                       [&] { chosen = ShowProjectFileDialog(nullptr, c.Kind); },
                       [&](QDialog &modal) {
                           auto &dialog = static_cast<QFileDialog &>(modal);
                           filters = dialog.nameFilters();
                           suffix = dialog.defaultSuffix();
                           dialog.setDirectory(dir.path());
                           EXPECT_TRUE(TypeFileName(dialog, QLatin1String(c.Typed)));
                           modal.accept(); // runs the file dialog's own checks
                       });
        ASSERT_TRUE(opened);
        EXPECT_EQ(filters, (QStringList{"Zelto IDS Files (*.zids)", "All files (*)"}));
        EXPECT_EQ(suffix, "zids");
        EXPECT_EQ(chosen, dir.filePath(QLatin1String(c.Chosen)));
    }
    // Cancelled: no name.
    QString cancelled = "<not run>";
    EXPECT_TRUE(
        WhileModal([](QWidget *active) { return qobject_cast<QFileDialog *>(active); },
                   [&] { cancelled = ShowProjectFileDialog(nullptr, FileDialogKind::Open); },
                   [](QDialog &dialog) { dialog.reject(); }));
    EXPECT_TRUE(cancelled.isEmpty());
}

// The retention rule travels with the project and cuts the logs at each
// save, in memory and in the file.
TEST_F(ProjectCommandsTest, RetentionTravelsWithTheProjectAndCutsTheLogsAtSave)
{
    LogRetention retention;
    commands.SetRetention(retention);
    FillSample(ports);
    const std::size_t before = ports[0].Log.size();
    ASSERT_GE(before, 2u);
    const std::string last(ports[0].Log.back());
    retention = {LogRetention::Rule::Lines, 1};
    chosenPaths = {PathOf("kept.zids")};
    ASSERT_TRUE(commands.SaveAs());
    EXPECT_EQ(ports[0].Log, (ConnectionLog{last}));

    ASSERT_TRUE(commands.New());
    EXPECT_EQ(retention, LogRetention());
    chosenPaths = {PathOf("kept.zids")};
    commands.Open();
    EXPECT_EQ(retention, (LogRetention{LogRetention::Rule::Lines, 1}));
    ASSERT_FALSE(ports.empty());
    EXPECT_EQ(ports[0].Log, (ConnectionLog{last}));
    EXPECT_TRUE(shown.empty());
}

// The file is read on a thread of its own: the event loop runs meanwhile
// (timers fire, the window repaints) with the window disabled and closing
// refused, and the rows arrive whole when the reading is done.
TEST_F(ProjectCommandsTest, OpenReadsOffTheWindowsThreadAndKeepsItsEventLoopRunning)
{
    PortWatchList big;
    PortWatch &port = big.Add(80, "Any address");
    for (int i = 0; i < 300000; ++i)
        port.Log.push_back("13.12.26;01:30:00;192.168.100.200;" + std::to_string(i) + ";");
    ASSERT_TRUE(SaveProject(big, LocalPath(PathOf("big.zids"))).Ok);

    window.show();
    int ticks = 0;
    bool disabledWhileOpening = true;
    bool closeRefused = true;
    std::size_t rowsSeen = 0;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (!commands.IsOpening())
            return;
        ++ticks;
        disabledWhileOpening = disabledWhileOpening && !window.isEnabled();
        closeRefused = closeRefused && !commands.CloseQuery();
        rowsSeen = std::max(rowsSeen, ports.size());
    });
    tick.start();
    chosenPaths = {PathOf("big.zids")};
    commands.Open();
    tick.stop();
    EXPECT_GT(ticks, 0) << "the event loop did not run while the file was read";
    EXPECT_TRUE(disabledWhileOpening);
    EXPECT_TRUE(closeRefused);
    EXPECT_EQ(rowsSeen, 0u) << "rows handed over before the reading was done";
    EXPECT_TRUE(window.isEnabled());
    EXPECT_FALSE(commands.IsOpening());
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].Log, big[0].Log);
    EXPECT_TRUE(commands.CloseQuery());
}
