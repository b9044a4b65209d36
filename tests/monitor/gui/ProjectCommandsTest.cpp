/*
 * Drives the project commands (New, Open, Save, Save As, the close query) against a real window
 * and monitor service. Message box answers and file dialog results are fed from queues, and every
 * dialog shown is recorded. The service's RowsCleared and RowsAppended signals are counted to see
 * how the view would be told of changes. Cases cover the save-changes question, failed and
 * cancelled saves, damaged files opened with a message and backed up before their first save, and
 * the ignore list and retention rule carried with the project. They also cover reading a file on a
 * separate thread while the window's event loop keeps running.
 */
#include "monitor/gui/ProjectCommands.h"

#include "tests/monitor/core/ProjectTestSupport.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/MessageTestSupport.h"
#include "tests/support/ModalTestSupport.h"

#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <deque>
#include <functional>

using namespace zelto::monitor;
using namespace projecttest;
using testsupport::LocalPath;
using testsupport::ReadFileBytes;
using testsupport::TypeFileName;
using testsupport::WhileModal;
using testsupport::WriteFileBytes;

namespace {

// The commands on a real window and service, with questions answered and
// file dialogs filled from queues.
class ProjectCommandsTest : public ::testing::Test
{
protected:
    // commands is built from window and service, so both must stay declared before it in the
    // member list, or it would receive unconstructed objects.
    ProjectCommandsTest() : commands(window, service)
    {
        // Each RowsCleared counts as one cleared view, and each RowsAppended records the first row
        // appended, so tests can check that rows arrive in one batch.
        QObject::connect(&service, &MonitorService::RowsCleared, &window,
                         [this] { ++clearedViews; });
        QObject::connect(&service, &MonitorService::RowsAppended, &window,
                         [this](std::size_t first) { appendedFrom.push_back(first); });
        window.setWindowTitle("Zelto Intrusion Detection System");
        commands.SetMessageBox(boxes.Fn());
        // Each file dialog is logged by kind and answered from chosenPaths; an empty QString acts
        // as a cancelled dialog, and a dialog with no queued answer fails the test.
        commands.SetFileDialog([this](QWidget *, FileDialogKind kind) {
            dialogs.push_back(kind);
            EXPECT_FALSE(chosenPaths.empty()) << "unexpected file dialog";
            if (chosenPaths.empty())
                return QString();
            const QString path = chosenPaths.front();
            chosenPaths.pop_front();
            return path;
        });
        // Each test starts from an unmodified project, so the save-changes question only appears
        // after Edit().
        service.SetModified(false);
    }

    // An edited project: the sample ports, marked modified.
    void Edit()
    {
        // FillSample puts three ports into the list, the count later cases check against.
        FillSample(ports);
        service.SetModified(true);
    }

    QString PathOf(const char *name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    QWidget window;
    MonitorService service;
    PortWatchList &ports = service.Monitor().Ports();
    IgnoreList &ignored = service.Monitor().Ignored();
    int clearedViews = 0;
    std::vector<std::size_t> appendedFrom;
    ProjectCommands commands;
    testsupport::MessageRecorder boxes;
    // shown and answers are references into boxes and are declared after it, so they bind to a
    // constructed recorder.
    std::vector<testsupport::ShownMessage> &shown = boxes.Shown;
    std::deque<QMessageBox::StandardButton> &answers = boxes.Answers;
    std::deque<QString> chosenPaths;
    std::vector<FileDialogKind> dialogs;
};

} // namespace

TEST_F(ProjectCommandsTest, NewWithoutChangesEmptiesAtOnce)
{
    FillSample(ports);
    EXPECT_TRUE(commands.New());
    EXPECT_TRUE(ports.empty());
    EXPECT_EQ(clearedViews, 1);
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(dialogs.empty());
    EXPECT_FALSE(service.Modified());
}

TEST_F(ProjectCommandsTest, NewQuestion)
{
    // The session runs under a German locale, yet the question text expected below is the same
    // English text.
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
        // The file is removed each round, so only a Yes answer can create it.
        QFile::remove(PathOf("new.zids"));
        ports.Clear();
        shown.clear();
        dialogs.clear();
        clearedViews = 0;
        Edit();
        answers = {c.Answer};
        chosenPaths = {PathOf("new.zids")};
        // New returns whether the project was emptied: Cancel keeps it, No drops the changes, and
        // Yes saves first through the Save dialog.
        EXPECT_EQ(commands.New(), c.Empties);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].Title, "Confirm");
        EXPECT_EQ(shown[0].Text, "Save changes before create new project file?");
        EXPECT_EQ(shown[0].Icon, QMessageBox::Question);
        EXPECT_EQ(shown[0].Buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        EXPECT_EQ(ports.size(), c.Empties ? 0u : 3u);
        EXPECT_EQ(clearedViews, c.Empties ? 1 : 0);
        // The project stays modified exactly when it was not emptied.
        EXPECT_EQ(service.Modified(), !c.Empties);
        EXPECT_EQ(dialogs, c.Saved ? std::vector<FileDialogKind>{FileDialogKind::Save}
                                   : std::vector<FileDialogKind>{});
        // A sample port's line in new.zids shows that Yes really wrote the changes.
        EXPECT_EQ(ReadFileBytes(PathOf("new.zids")).find("<LocalPort>22</LocalPort>") !=
                      std::string::npos,
                  c.Saved);
        if (c.Empties) {
            EXPECT_TRUE(service.FileName().empty());
        }
    }
}

// Changes the user chose to save are never thrown away: when the save does
// not take place, New stops with the list and the modified state as they were.
TEST_F(ProjectCommandsTest, NewQuestionYesWithoutASaveKeepsTheList)
{
    const QString locked = PathOf("locked.zids");
    ASSERT_TRUE(WriteFileBytes(locked, "old"));
    // Mode 0444 makes the file read-only, so the save to it fails and its "old" content must
    // survive.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0444), 0);
    struct Case
    {
        const char *Name;
        // Each case makes the save fail differently: the dialog is cancelled, the file is
        // read-only, the folder is missing, or the write itself fails.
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
        // The write fault is armed only for the case that needs a failing write, and the guard
        // disarms it when the round ends.
        if (c.FailingWrite)
            fault.emplace(1, "Disk full");
        EXPECT_FALSE(commands.New());
        EXPECT_EQ(ports.size(), 3u);
        EXPECT_EQ(clearedViews, 0);
        EXPECT_TRUE(service.Modified());
        if (c.Message) {
            // The first message is the question; the second reports why the save failed.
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
    // After a successful save the caption gains the chosen path and the service keeps it in local
    // form.
    EXPECT_EQ(window.windowTitle(), "Zelto IDS: " + PathOf("first.zids"));
    EXPECT_EQ(service.FileName(), LocalPath(PathOf("first.zids")));
    EXPECT_FALSE(service.Modified());
    EXPECT_TRUE(QFile::exists(PathOf("first.zids")));
    // With a name, Save asks nothing.
    service.SetModified(true);
    ports.Add(9, "Any address");
    EXPECT_TRUE(commands.Save());
    // The second Save reuses the stored name, so only the first call opened a dialog.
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
    EXPECT_TRUE(service.Modified());
    EXPECT_TRUE(service.FileName().empty());
}

// The caption names the file before the write, and a failed write keeps both
// the name and the modified state.
TEST_F(ProjectCommandsTest, FailedSaveKeepsTheProjectModified)
{
    Edit();
    chosenPaths = {PathOf("full.zids")};
    // The fault guard makes the file write fail with the given system text, which the message
    // repeats with a full stop added.
    testsupport::WriteFaultGuard fault(1, "Input/output error");
    EXPECT_FALSE(commands.Save());
    // The caption and name are set before writing, so they keep the new path even though the write
    // failed.
    EXPECT_EQ(window.windowTitle(), "Zelto IDS: " + PathOf("full.zids"));
    EXPECT_EQ(service.FileName(), LocalPath(PathOf("full.zids")));
    EXPECT_TRUE(service.Modified());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Text, "Input/output error.");
    EXPECT_EQ(shown[0].Title, "Zelto IDS");
    EXPECT_EQ(shown[0].Icon, QMessageBox::Critical);
}

TEST_F(ProjectCommandsTest, SaveAsWorksWithoutChangesAndKeepsTheNewName)
{
    // The project is filled but not marked modified, showing Save As writes even without changes.
    FillSample(ports);
    chosenPaths = {PathOf("as.zids")};
    EXPECT_TRUE(commands.SaveAs());
    EXPECT_TRUE(QFile::exists(PathOf("as.zids")));
    EXPECT_EQ(window.windowTitle(), "Zelto IDS: " + PathOf("as.zids"));
    // Cancelled: nothing changes.
    chosenPaths = {QString()};
    EXPECT_FALSE(commands.SaveAs());
    // A cancelled Save As keeps the name set by the previous one.
    EXPECT_EQ(service.FileName(), LocalPath(PathOf("as.zids")));
}

TEST_F(ProjectCommandsTest, OpenReadsTheFileIntoAnEmptyProject)
{
    // The file is written under an English locale.
    LocaleScope locale("en_US");
    PortWatchList saved;
    FillSample(saved);
    ASSERT_TRUE(SaveProject(saved, LocalPath(PathOf("p.zids"))).Ok);

    // The stale port must be replaced, not merged with the file's ports.
    ports.Add(1, "stale");
    chosenPaths = {PathOf("p.zids")};
    commands.Open();
    EXPECT_EQ(dialogs, std::vector<FileDialogKind>{FileDialogKind::Open});
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].Log, saved[0].Log);
    // A single append starting at row 0 shows all rows were handed over in one batch after
    // clearing.
    EXPECT_EQ(appendedFrom, std::vector<std::size_t>{0});
    EXPECT_EQ(service.FileName(), LocalPath(PathOf("p.zids")));
    EXPECT_FALSE(service.Modified());
    EXPECT_TRUE(shown.empty());
}

// The ignore list belongs to the project: saved with it, gone with New,
// back with Open, and not mixed into the next project opened.
TEST_F(ProjectCommandsTest, IgnoreListTravelsWithTheProject)
{
    FillSample(ports);
    // ParseIgnoreEntry gives a parsed result whose Range is added; a single address and a CIDR
    // block both survive the round trip.
    for (const char *entry : {"192.168.1.20", "10.0.0.0/8"})
        ignored.Add(*ParseIgnoreEntry(entry).Range);
    chosenPaths = {PathOf("with.zids")};
    ASSERT_TRUE(commands.SaveAs());
    // This copy is saved without the ignore list, so opening it must clear the list loaded from
    // with.zids.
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
    // Cancel at the save-changes question stops Open before any file dialog and keeps the edited
    // project.
    answers = {QMessageBox::Cancel};
    commands.Open();
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(ports.size(), 3u);
    EXPECT_TRUE(service.Modified());
}

TEST_F(ProjectCommandsTest, OpenWithItsDialogCancelledLeavesAnEmptyProject)
{
    FillSample(ports);
    chosenPaths = {QString()};
    commands.Open();
    // The project is already emptied when the file dialog is cancelled, so nothing of the old one
    // remains.
    EXPECT_TRUE(ports.empty());
    EXPECT_TRUE(service.FileName().empty());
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
    // The missing file stays the project's file name, and the project stays empty and unmodified.
    EXPECT_EQ(service.FileName(), LocalPath(PathOf("nothing.zids")));
    EXPECT_FALSE(service.Modified());
}

namespace {

// A port block as the program writes it, with two attempts.
std::vector<std::string> PortBlock(int port)
{
    // The remote address varies by port so each block is distinct.
    const std::string from = "10.0.0." + std::to_string(port);
    // Twelve lines per block: the port and its fields, then a two-entry log; the indices used in
    // the damaged-file cases count from this layout.
    return {"<PORT>",
            "<LocalPort>" + std::to_string(port) + "</LocalPort>",
            "<LocalAddress>Any address</LocalAddress>",
            "<LastConnectDate>2026-12-01</LastConnectDate>",
            "<LastConnectTime>10:00:01</LastConnectTime>",
            "<RemotePort>5001</RemotePort>",
            "<RemoteAddress>" + from + "</RemoteAddress>",
            "<LOG>",
            "<LOGITEM>2026-12-01;10:00:00;" + from + ";5000;</LOGITEM>",
            "<LOGITEM>2026-12-01;10:00:01;" + from + ";5001;</LOGITEM>",
            "</LOG>",
            "</PORT>"};
}

// Lines are joined with CRLF endings, matching the files the program writes.
std::string Bytes(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\r\n";
    return text;
}

// Three ports, twelve lines each, with `change` applied to the lines.
std::string ThreePorts(const std::function<void(std::vector<std::string> &)> &change = {})
{
    std::vector<std::string> lines;
    for (int port : {1, 2, 3}) {
        const std::vector<std::string> block = PortBlock(port);
        lines.insert(lines.end(), block.begin(), block.end());
    }
    // The change gets the 36 lines of all three blocks, indexed from 0, before they are joined.
    if (change)
        change(lines);
    return Bytes(lines);
}

} // namespace

// A damaged file opens with a message that names the file and the line,
// with everything read before the damage, and stays the project's file (the
// caption says so); before the first save replaces it, it is kept whole as
// "<file>.bak". A file that was read whole (an entry not understood is kept
// in it) needs no copy.
TEST_F(ProjectCommandsTest, DamagedFilesOpenWithAMessageAndAreKeptBeforeASave)
{
    // A fixed seed fills 64 KiB with the same pseudo-random bytes on every run; Ctrl-Z and '<' are
    // replaced so the data neither ends the text early nor opens a tag.
    std::string garbage(64 * 1024, '\0');
    uint32_t seed = 12345;
    for (char &c : garbage) {
        seed = seed * 1103515245u + 12345u;
        c = char((seed >> 16) & 0xff);
        if (c == zelto::CtrlZ || c == '<')
            c = 'x';
    }
    const std::string path = LocalPath(PathOf("damaged.zids"));
    struct Case
    {
        const char *Name;
        std::string File;
        std::string Message;       // PATH stands for the file's path
        std::vector<int32_t> Kept; // the ports read
        std::size_t LogLines;      // in all
        bool Bak;
    };
    const Case cases[] = {
        {"Ctrl-Z before the second port",
         ThreePorts([](auto &l) { l[12] = "\x1a" + l[12]; }),
         "Can't read project file\nNothing after line 12 of PATH could be read: a Ctrl-Z byte "
         "ends the text there.",
         {1},
         2,
         true},
        {"a log without </LOG>",
         ThreePorts([](auto &l) { l.erase(l.begin() + 10); }),
         "Can't read project file\nThe log before line 11 of PATH has no </LOG> line.",
         {1, 2, 3},
         6,
         true},
        {"a port without </PORT>",
         ThreePorts([](auto &l) { l.erase(l.begin() + 23); }),
         "Can't read project file\nThe port before line 24 of PATH has no </PORT> line.",
         {1, 2, 3},
         6,
         true},
        {"garbage",
         garbage,
         "Can't read project file\nNothing in PATH could be read.",
         {},
         0,
         true},
        {"a local port that is no number",
         ThreePorts([](auto &l) { l[13] = "<LocalPort>two</LocalPort>"; }),
         "'two' is not a valid integer value.\nReading stopped at line 14 of PATH.",
         {1},
         2,
         true},
        {"a remote port that is no number",
         ThreePorts([](auto &l) { l[17] = "<RemotePort>5O01</RemotePort>"; }),
         "'5O01' is not a valid integer value.\nReading stopped at line 18 of PATH.",
         {1},
         2,
         true},
        {"a date that is no date",
         ThreePorts([](auto &l) { l[15] = "<LastConnectDate>2026-13-01</LastConnectDate>"; }),
         "'2026-13-01' is not a valid date.\nReading stopped at line 16 of PATH.",
         {1},
         2,
         true},
        {"a time that is no time",
         ThreePorts([](auto &l) { l[16] = "<LastConnectTime>25:61:00</LastConnectTime>"; }),
         "'25:61:00' is not a valid time.\nReading stopped at line 17 of PATH.",
         {1},
         2,
         true},
        {"an ignore entry not understood",
         ThreePorts([](auto &l) { l.insert(l.begin(), "<IGNORE>1.2.3.4 # my scanner</IGNORE>"); }),
         "PATH\nNot understood, and kept in the file as it was:\nline 1: ignore entry '1.2.3.4 # "
         "my scanner': ",
         {1, 2, 3},
         6,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // New resets the project and its name; the backups are then removed so each case sees only
        // the copies it makes.
        ASSERT_TRUE(commands.New());
        QFile::remove(PathOf("damaged.zids.bak"));
        QFile::remove(PathOf("damaged.zids.1.bak"));
        ASSERT_TRUE(WriteFileBytes(PathOf("damaged.zids"), c.File));
        shown.clear();
        chosenPaths = {PathOf("damaged.zids")};
        commands.Open();

        ASSERT_EQ(shown.size(), 1u);
        std::string expected = c.Message;
        // Only the first PATH is replaced, and only the message's start is compared, since the
        // ignore case's text goes on with a reason.
        expected.replace(expected.find("PATH"), 4, path);
        const std::string text = shown[0].Text.toStdString();
        EXPECT_EQ(text.substr(0, expected.size()), expected) << text;
        std::vector<int32_t> kept;
        std::size_t logLines = 0;
        for (std::size_t i = 0; i < ports.size(); ++i) {
            kept.push_back(ports[i].LocalPort);
            logLines += ports[i].Log.size();
        }
        EXPECT_EQ(kept, c.Kept);
        EXPECT_EQ(logLines, c.LogLines);
        EXPECT_EQ(service.FileName(), path);
        EXPECT_EQ(window.windowTitle(), QString::fromStdString("Zelto IDS: " + path));
        // A partly read file still opens unmodified, under its own name.
        EXPECT_FALSE(service.Modified());

        // The first save keeps the file as it was; later ones add no copy.
        service.SetModified(true);
        ASSERT_TRUE(commands.Save());
        // ReadFileBytes gives "<missing>" for a file that does not exist, which is expected when
        // the file was read whole.
        EXPECT_EQ(ReadFileBytes(PathOf("damaged.zids.bak")), c.Bak ? c.File : "<missing>");
        service.SetModified(true);
        ASSERT_TRUE(commands.Save());
        // A second save must not make a numbered backup.
        EXPECT_FALSE(QFile::exists(PathOf("damaged.zids.1.bak")));
        PortWatchList saved;
        IgnoreList savedIgnored;
        // The rewritten file reads back whole, with the same ports and the same unread ignore
        // entries carried through.
        EXPECT_FALSE(LoadProject(saved, path, &savedIgnored).Partial);
        EXPECT_EQ(saved.size(), c.Kept.size());
        EXPECT_EQ(savedIgnored.Unread(), ignored.Unread());
    }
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
        // Answering No to New resets the name from the previous round, so Yes below has to go
        // through the file dialog.
        answers = {QMessageBox::No};
        commands.New();
        shown.clear();
        Edit();
        answers = {c.Answer};
        if (c.Answer == QMessageBox::Yes)
            chosenPaths = {c.Path};
        // CloseQuery returns whether closing may go on: Cancel, a cancelled dialog or a failed
        // save all keep the window open.
        EXPECT_EQ(commands.CloseQuery(), c.Closes);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown[0].Text, "Save changes before closing?");
        EXPECT_EQ(shown[0].Title, "Confirm");
        EXPECT_EQ(QFile::exists(PathOf("close.zids")), c.Saved);
        EXPECT_EQ(service.Modified(), !c.Saved);
        // The question never empties the list, whatever the answer.
        EXPECT_EQ(ports.size(), 3u);
    }
    // Not modified: no question.
    shown.clear();
    service.SetModified(false);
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
        // WhileModal waits for a file dialog to become the active modal window, and fills it in
        // while ShowProjectFileDialog blocks.
        const bool opened =
            WhileModal([](QWidget *active) { return qobject_cast<QFileDialog *>(active); },
                       [&] { chosen = ShowProjectFileDialog(nullptr, c.Kind); },
                       [&](QDialog &modal) {
                           auto &dialog = static_cast<QFileDialog &>(modal);
                           filters = dialog.nameFilters();
                           suffix = dialog.defaultSuffix();
                           // The directory is set before typing, so the name typed resolves inside
                           // the temporary folder.
                           dialog.setDirectory(dir.path());
                           EXPECT_TRUE(TypeFileName(dialog, QLatin1String(c.Typed)));
                           modal.accept(); // runs the file dialog's own checks
                       });
        ASSERT_TRUE(opened);
        EXPECT_EQ(filters, (QStringList{"Zelto IDS Files (*.zids)", "All files (*)"}));
        EXPECT_EQ(suffix, "zids");
        // The default suffix is added to a typed name, an existing file is replaced with no
        // question, and a name that does not exist is taken for Open.
        EXPECT_EQ(chosen, dir.filePath(QLatin1String(c.Chosen)));
    }
    // Cancelled: no name.
    QString cancelled = "<not run>";
    EXPECT_TRUE(
        WhileModal([](QWidget *active) { return qobject_cast<QFileDialog *>(active); },
                   [&] { cancelled = ShowProjectFileDialog(nullptr, FileDialogKind::Open); },
                   [](QDialog &dialog) { dialog.reject(); }));
    // A rejected dialog gives an empty name, overwriting the "<not run>" marker.
    EXPECT_TRUE(cancelled.isEmpty());
}

// The retention rule travels with the project and cuts the logs at each
// save, in memory and in the file.
TEST_F(ProjectCommandsTest, RetentionTravelsWithTheProjectAndCutsTheLogsAtSave)
{
    LogRetention &retention = service.Monitor().Retention();
    FillSample(ports);
    const std::size_t before = ports[0].Log.size();
    ASSERT_GE(before, 2u);
    // last holds a copy of only the final log entry, which is what a one-line rule must leave.
    ConnectionLog last;
    last.Append(ports[0].Log[before - 1].When(), ports[0].Log[before - 1].From(),
                ports[0].Log[before - 1].Port);
    // Keep one line per log: SaveAs cuts the in-memory log to it as well as the file.
    retention = {LogRetention::Rule::Lines, 1};
    chosenPaths = {PathOf("kept.zids")};
    ASSERT_TRUE(commands.SaveAs());
    EXPECT_EQ(ports[0].Log, last);

    ASSERT_TRUE(commands.New());
    // New puts back the default rule, so the rule seen after Open must come from the file.
    EXPECT_EQ(retention, LogRetention());
    chosenPaths = {PathOf("kept.zids")};
    commands.Open();
    EXPECT_EQ(retention, (LogRetention{LogRetention::Rule::Lines, 1}));
    ASSERT_FALSE(ports.empty());
    EXPECT_EQ(ports[0].Log, last);
    EXPECT_TRUE(shown.empty());
}

// The file is read on a thread of its own: the event loop runs meanwhile
// (timers fire, the window repaints) with the window disabled and closing
// refused, and the rows arrive whole when the reading is done.
TEST_F(ProjectCommandsTest, OpenReadsOffTheWindowsThreadAndKeepsItsEventLoopRunning)
{
    PortWatchList big;
    PortWatch &port = big.Add(80, "Any address");
    // 300000 log entries make reading long enough for the timer to fire while the file is read.
    for (int i = 0; i < 300000; ++i)
        port.Log.Append(At(2026, 12, 13, 1, 30, 0), Ip("192.168.100.200"), uint16_t(i));
    ASSERT_TRUE(SaveProject(big, LocalPath(PathOf("big.zids"))).Ok);

    window.show();
    int ticks = 0;
    bool disabledWhileOpening = true;
    bool closeRefused = true;
    std::size_t rowsSeen = 0;
    QTimer tick;
    tick.setInterval(0);
    // A zero-interval timer fires on each pass of the event loop; it samples the window only while
    // the open is in progress.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (!commands.IsOpening())
            return;
        ++ticks;
        disabledWhileOpening = disabledWhileOpening && !window.isEnabled();
        // Every sample asks CloseQuery, which must refuse while the file is being read.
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
    // No rows may appear until reading ends, since they are handed over in one batch.
    EXPECT_EQ(rowsSeen, 0u) << "rows handed over before the reading was done";
    EXPECT_TRUE(window.isEnabled());
    EXPECT_FALSE(commands.IsOpening());
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].Log, big[0].Log);
    // Once reading has ended, an unmodified project may close again.
    EXPECT_TRUE(commands.CloseQuery());
}
