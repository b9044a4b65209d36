// The project commands and the log viewer as the main window runs them.
#include "monitor/gui/LogViewer.h"
#include "tests/monitor/core/ProjectTestSupport.h"
#include "tests/monitor/gui/GuiTestSupport.h"
#include "tests/support/ModalTestSupport.h"
#include "tests/support/PortSupport.h"

#include "tests/support/FileTestSupport.h"

#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>

#include <deque>

using namespace zelto::monitor;
using namespace monitortest;
using projecttest::At;
using testsupport::ReadFileBytes;
using testsupport::WhileModal;
using testsupport::WriteFileBytes;

namespace {

// Fixture that gives the window a log viewer, a scripted file dialog and a temporary folder, so
// each project command can be driven without a person and its files read back.
class ProjectWindowTest : public MainFormTest
{
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        // The viewer is created with the form as its parent and is never deleted by the fixture;
        // the form is told to use it for both log commands.
        viewer = new LogViewer(form.get());
        form->SetViewLogForm(viewer);
        // Replaces the real file dialog: each call records its kind and returns the next queued
        // path, front first. With the queue empty it returns an empty string, which the commands
        // take as no name given, as the second Save as in CloseAsksBeforeDroppingChanges shows.
        form->SetFileDialog([this](QWidget *, FileDialogKind kind) {
            dialogs.push_back(kind);
            if (chosenPaths.empty())
                return QString();
            const QString path = chosenPaths.front();
            chosenPaths.pop_front();
            return path;
        });
        // Shown here so that tests can check that a command hid the window by closing it.
        form->show();
    }

    // Two ports, the first with one attempt: a modified project.
    void AddTwoPorts()
    {
        // The second port gets no attempt, so its row shows the empty cells that Open is checked
        // against later.
        AddPort("80", "Any address");
        AddPort("21", "127.0.0.1");
        RecordAttempt(Ports()[0], At(2006, 3, 12, 14, 5, 7), Ip("10.0.0.7"), 3345);
        // Cleared so that a test counts only the boxes its own commands raise.
        messages.clear();
    }

    // Paths inside the temporary folder, so saved projects are removed with the fixture.
    QString PathOf(const char *name) const { return dir.filePath(name); }
    // Counts the rows the window shows, not the ports the service holds, so a test sees what
    // reached the list view.
    int Rows() const { return PortsListView()->topLevelItemCount(); }

    QTemporaryDir dir;
    LogViewer *viewer = nullptr;
    // One path is taken per dialog, in order; a deque lets the front be removed cheaply.
    std::deque<QString> chosenPaths;
    // Every dialog kind the commands asked for, in call order, so a test can check how many
    // dialogs opened and which kind.
    std::vector<FileDialogKind> dialogs;
};

} // namespace

TEST_F(ProjectWindowTest, StartsAsAFreshUnmodifiedProject)
{
    EXPECT_FALSE(form->IsModified());
    EXPECT_FALSE(Actions().acSaveProject->isEnabled());
    EXPECT_TRUE(form->Service().FileName().empty());
    // A project without a file name shows the bare program name in the caption.
    EXPECT_EQ(form->windowTitle(), "Zelto Intrusion Detection System");
    EXPECT_TRUE(messages.empty());
    AddPort("80", "Any address");
    // Any change enables Save, even before the project has a file name.
    EXPECT_TRUE(Actions().acSaveProject->isEnabled());
}

// The question's answers are the commands' (ProjectCommandsTest); here one
// answer proves the wiring: question, save dialog, file, emptied list.
TEST_F(ProjectWindowTest, NewAsksBeforeDroppingChanges)
{
    AddTwoPorts();
    // Yes with no file name yet means Save must first ask for a name, so one path is queued.
    answers = {QMessageBox::Yes};
    chosenPaths = {PathOf("new.zids")};
    Actions().acNewProject->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Title, "Confirm");
    EXPECT_EQ(messages[0].Text, "Save changes before create new project file?");
    EXPECT_EQ(messages[0].Buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // Only the save dialog opens; New asks for no file of its own.
    EXPECT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(Ports().empty());
    EXPECT_FALSE(form->IsModified());
    // Port 21 in the saved file shows that the save ran before the list was emptied.
    EXPECT_NE(ReadFileBytes(PathOf("new.zids")).find("<LocalPort>21</LocalPort>"),
              std::string::npos);
}

// As for New, one answer proves the wiring: question, save, close.
TEST_F(ProjectWindowTest, CloseAsksBeforeDroppingChanges)
{
    form->show();
    AddTwoPorts();
    answers = {QMessageBox::Yes};
    chosenPaths = {PathOf("closed.zids")};
    Actions().acExit->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Text, "Save changes before closing?");
    EXPECT_EQ(messages[0].Title, "Confirm");
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->IsModified());
    EXPECT_NE(ReadFileBytes(PathOf("closed.zids")).find("<LocalPort>21</LocalPort>"),
              std::string::npos);
    // Unmodified: closes without a question.
    form->show();
    // Nothing is queued at this point, so the dialog returns an empty path and no file is written.
    Actions().acSaveProjectAs->trigger(); // no name given: nothing
    messages.clear();
    chosenPaths = {PathOf("closed.zids")};
    // Writes the project again to the file named before, leaving it unmodified, so the close below
    // raises no question.
    Actions().acSaveProjectAs->trigger();
    EXPECT_FALSE(form->IsModified());
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(messages.empty());
}

TEST_F(ProjectWindowTest, RecordedAttemptsAreUnsavedChangesThatReachTheFile)
{
    // A port free on the loopback address, so that Start can listen on it.
    const uint16_t port = testsupport::FreePortFor("127.0.0.1");
    AddPort(QString::number(port), "127.0.0.1");
    chosenPaths = {PathOf("watched.zids")};
    Actions().acSaveProjectAs->trigger();
    ASSERT_FALSE(form->IsModified());
    Actions().acStartMonitoring->trigger();

    // Attempts recorded after the last save, none of them edited by hand.
    std::vector<uint16_t> remotes;
    // Counting from 1 lets each wait below expect exactly i records, pairing every connection with
    // its own record before the next connection is made.
    for (std::size_t i = 1; i <= 5; ++i) {
        const int client = testsupport::ConnectLoopback(port);
        ASSERT_GE(client, 0);
        // The client's local port is the remote port the monitor records for the attempt.
        remotes.push_back(testsupport::LocalPort(client));
        // The socket is closed only after the attempt is recorded, so no attempt is missed.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return Ports()[0].Log.size() == i; }));
        ::close(client);
    }
    EXPECT_TRUE(form->IsModified());
    EXPECT_TRUE(Actions().acSaveProject->isEnabled());
    ASSERT_TRUE(messages.empty());

    // New asks as for an edited row.
    answers = {QMessageBox::Cancel};
    Actions().acNewProject->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Text, "Save changes before create new project file?");
    EXPECT_EQ(Ports()[0].Log.size(), 5u);

    // Yes saves to watched.zids, the name the earlier Save as gave, so no dialog is needed and
    // none is queued.
    answers = {QMessageBox::Yes};
    Actions().acExit->trigger();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].Text, "Save changes before closing?");
    EXPECT_FALSE(form->isVisible());
    const std::string saved = ReadFileBytes(PathOf("watched.zids"));
    for (const uint16_t remote : remotes)
        EXPECT_NE(saved.find(LogTail(remote) + "</LOGITEM>"), std::string::npos) << remote;
}

TEST_F(ProjectWindowTest, SaveNamesTheFileInTheCaption)
{
    AddTwoPorts();
    chosenPaths = {PathOf("saved.zids")};
    // Save on a project with no name asks for one, as Save as does.
    Actions().acSaveProject->trigger();
    EXPECT_EQ(form->windowTitle(), "Zelto IDS: " + PathOf("saved.zids"));
    EXPECT_FALSE(Actions().acSaveProject->isEnabled());
    EXPECT_TRUE(messages.empty());
    // Disabled, Save does nothing; Save as still asks and writes.
    dialogs.clear();
    // A disabled action does nothing when triggered, so no dialog is recorded.
    Actions().acSaveProject->trigger();
    EXPECT_TRUE(dialogs.empty());
    chosenPaths = {PathOf("copy.zids")};
    Actions().acSaveProjectAs->trigger();
    // Save as writes the same bytes that Save wrote, then renames the caption to the copy.
    EXPECT_EQ(ReadFileBytes(PathOf("copy.zids")), ReadFileBytes(PathOf("saved.zids")));
    EXPECT_EQ(form->windowTitle(), "Zelto IDS: " + PathOf("copy.zids"));
}

TEST_F(ProjectWindowTest, OpenShowsTheRowsOfTheFile)
{
    // Each locale is paired with how it shows 12 March 2006, 14:05:07: "12.03.06 14:05:07" in
    // de_DE and "3/12/06 2:05:07 PM" in en_US.
    for (const auto &[name, lastConnect] :
         {std::pair{"de_DE", "12.03.06 14:05:07"}, std::pair{"en_US", "3/12/06 2:05:07 PM"}}) {
        SCOPED_TRACE(name);
        LocaleScope locale(name);
        AddTwoPorts();
        chosenPaths = {PathOf("open.zids")};
        Actions().acSaveProjectAs->trigger();
        // If New asks, No drops the rows without saving, leaving the file as Save as wrote it.
        answers = {QMessageBox::No};
        Actions().acNewProject->trigger();
        ASSERT_EQ(Rows(), 0);

        chosenPaths = {PathOf("open.zids")};
        Actions().acOpenProject->trigger();
        // Open must use the open kind of dialog, not the save kind.
        EXPECT_EQ(dialogs.back(), FileDialogKind::Open);
        ASSERT_EQ(Rows(), 2);
        EXPECT_EQ(Cell(0, ColumnIP), "Any address");
        EXPECT_EQ(Cell(0, ColumnPort), "80");
        EXPECT_EQ(Cell(0, ColumnLastConnect), lastConnect);
        EXPECT_EQ(Cell(0, ColumnFromIP), "10.0.0.7");
        EXPECT_EQ(Cell(0, ColumnFromPort), "3345");
        // The second port was never connected to: its time and address cells are empty, while its
        // source port shows 0.
        EXPECT_EQ(Cell(1, ColumnLastConnect), "");
        EXPECT_EQ(Cell(1, ColumnFromIP), "");
        EXPECT_EQ(Cell(1, ColumnFromPort), "0");
        EXPECT_FALSE(form->IsModified());
        // Empties the list so that the next locale's AddTwoPorts starts again from no rows.
        Actions().acNewProject->trigger();
    }
}

TEST_F(ProjectWindowTest, PortLogShowsTheSelectedPortAndClearEmptiesIt)
{
    // In the viewer the de_DE time column puts three spaces between date and time.
    LocaleScope locale("de_DE");
    AddTwoPorts();
    RecordAttempt(Ports()[1], At(2006, 3, 11, 9, 0, 0), Ip("10.0.0.9"), 1032);
    // Marked unmodified so that the last check can show that clearing a log does not change the
    // project.
    form->Service().SetModified(false);
    // A selected row enables View port log; the viewer then lists only that row's attempts.
    SelectRow(0);
    ASSERT_TRUE(Actions().acViewPortLog->isEnabled());
    const QString before = Cell(0, ColumnLastConnect);
    // WhileModal triggers the command, runs the checks while the viewer is open, and returns
    // whether the viewer was shown.
    const bool shown = WhileModal(
        *viewer, [&] { Actions().acViewPortLog->trigger(); },
        [&] {
            ASSERT_EQ(viewer->LogListView->model()->rowCount(), 1);
            const auto item = [&](int column) {
                return testsupport::CellText(*viewer->LogListView, 0, column);
            };
            EXPECT_EQ(item(LogColumnTime), "12.03.06   14:05:07");
            EXPECT_EQ(item(LogColumnFromIP), "10.0.0.7");
            EXPECT_EQ(item(LogColumnFromPort), "3345");
            EXPECT_EQ(item(LogColumnPort), "80");
            // Clear empties the selected port's log only; port 21 keeps its attempt.
            viewer->bnClear->click();
        });
    EXPECT_TRUE(shown);
    EXPECT_TRUE(Ports()[0].Log.empty());
    EXPECT_EQ(Ports()[1].Log.size(), 1u);
    // The row keeps its last attempt, and the project is not changed.
    EXPECT_EQ(Cell(0, ColumnLastConnect), before);
    EXPECT_FALSE(form->IsModified());
}

TEST_F(ProjectWindowTest, FullLogListsEveryPortSortedAndClearEmptiesThemAll)
{
    LocaleScope locale("de_DE");
    AddTwoPorts();
    RecordAttempt(Ports()[1], At(2006, 3, 11, 9, 0, 0), Ip("10.0.0.9"), 1032);
    // The full log lists the attempts of every port in one view.
    const bool shown = WhileModal(
        *viewer, [&] { Actions().acViewFullLog->trigger(); },
        [&] {
            QStringList ports;
            for (int i = 0; i < viewer->LogListView->model()->rowCount(); ++i)
                ports << testsupport::CellText(*viewer->LogListView, i, LogColumnPort);
            // By time: 11 March on port 21 first.
            EXPECT_EQ(ports, (QStringList{"21", "80"}));
            // A click on the time header reverses the order, so the 12 March attempt on port 80
            // comes first.
            emit viewer->LogListView->header()->sectionClicked(LogColumnTime);
            EXPECT_EQ(testsupport::CellText(*viewer->LogListView, 0, LogColumnPort), "80");
            // Clear in the full log empties every port's log.
            viewer->bnClear->click();
        });
    EXPECT_TRUE(shown);
    EXPECT_TRUE(Ports()[0].Log.empty());
    EXPECT_TRUE(Ports()[1].Log.empty());
}

// A project file may hold any 32-bit port number. Such a row never listens
// (on its low 16 bits or elsewhere), so the row and Edit show the number it
// holds, for the user to put right; the viewer keeps the low 16 bits.
TEST_F(ProjectWindowTest, PortsOutsideTheRangeInAFileShowWhatTheFileHolds)
{
    // The first port is 65616 and carries one log item; the second is -1, with no address and no
    // log.
    ASSERT_TRUE(WriteFileBytes(PathOf("wide.zids"),
                               "<PORT>\r\n<LocalPort>65616</LocalPort>\r\n"
                               "<LocalAddress>Any address</LocalAddress>\r\n<LOG>\r\n"
                               "<LOGITEM>12.03.2006;14:05:07;10.0.0.7;3345;</LOGITEM>\r\n"
                               "</LOG>\r\n</PORT>\r\n"
                               "<PORT>\r\n<LocalPort>-1</LocalPort>\r\n</PORT>\r\n"));
    chosenPaths = {PathOf("wide.zids")};
    Actions().acOpenProject->trigger();
    ASSERT_EQ(Rows(), 2);
    // The number is kept exactly as the file holds it, not wrapped into 16 bits.
    EXPECT_EQ(Ports()[0].LocalPort, 65616);
    EXPECT_EQ(Cell(0, ColumnPort), "65616");
    EXPECT_EQ(Cell(1, ColumnPort), "-1");

    SelectRow(0);
    EXPECT_TRUE(WhileModal(
        *viewer, [&] { Actions().acViewPortLog->trigger(); },
        [&] { EXPECT_EQ(testsupport::CellText(*viewer->LogListView, 0, LogColumnPort), "80"); }));
    // The Edit dialog shows the file's 65616; the user sets 80 and the dialog is accepted.
    RunDialog(
        Actions().acEditPort,
        [](PortDialog &dialog) {
            EXPECT_EQ(dialog.edPort->text(), "65616");
            dialog.edPort->setText("80");
        },
        true);
    EXPECT_EQ(Ports()[0].LocalPort, 80);
    EXPECT_EQ(Cell(0, ColumnPort), "80");
}

namespace {

// Each start of the program as main() makes it: a new window, shown.
class SessionWindowTest : public ProjectWindowTest
{
protected:
    // A first start: nothing remembered from other tests' windows.
    void SetUp() override
    {
        // Saves an empty session, so this window starts as a first start, with no last project and
        // no recent files.
        ASSERT_TRUE(SaveMonitorSession(MonitorSession()));
        ProjectWindowTest::SetUp();
    }
    void Restart()
    {
        // Destroys the old window before a new one is built, as a new start of the program would.
        form.reset();
        messages.clear();
        // Builds and shows a new window exactly as the fixture builds its first one.
        ProjectWindowTest::SetUp();
        // What the program does once its window is up.
        QCoreApplication::processEvents();
    }

    // The recent-project entries as shown, each also checked for its status hint.
    QStringList RecentTexts() const
    {
        QStringList texts;
        for (QAction *action :
             testsupport::Child<QMenu>(*form, QStringLiteral("mnRecentProjects"))->actions()) {
            texts << action->text();
            EXPECT_EQ(action->statusTip(), "Open this project again"); // its hint
        }
        return texts;
    }
};

} // namespace

TEST_F(SessionWindowTest, LastProjectIsReopenedWithMonitoringAsItWas)
{
    // A port with no listener, which the reopened project can listen on after the restart.
    const testsupport::ClosedPort closed;
    const uint16_t port = closed.Port();
    AddPort(QString::number(port), "127.0.0.1");
    chosenPaths = {PathOf("last.zids")};
    Actions().acSaveProjectAs->trigger();
    Actions().acStartMonitoring->trigger();
    // close returns true when the window accepted closing.
    ASSERT_TRUE(form->close());

    Restart();
    const std::string last = testsupport::LocalPath(PathOf("last.zids"));
    EXPECT_EQ(form->Service().FileName(), last);
    // The caption names the file Ctrl+S writes.
    EXPECT_EQ(form->windowTitle().toStdString(), "Zelto IDS: " + last);
    ASSERT_EQ(Rows(), 1);
    EXPECT_FALSE(form->IsModified());
    // Monitoring was on when the window closed, so the new window starts it again; the connection
    // below proves the new window listens.
    EXPECT_TRUE(Actions().acStartMonitoring->isChecked());
    const int client = testsupport::ConnectLoopback(port);
    ASSERT_GE(client, 0);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return Ports()[0].Log.size() == 1; }));
    ::close(client);
    // The entry is numbered, with & before the number as its menu shortcut.
    EXPECT_EQ(RecentTexts(), QStringList{"&1 " + PathOf("last.zids")});

    // Closed idle: the project comes back, monitoring does not.
    Actions().acStopMonitor->trigger();
    // The attempt recorded above made the project modified, so closing asks; No discards it.
    answers = {QMessageBox::No}; // the attempt is not saved
    ASSERT_TRUE(form->close());
    Restart();
    EXPECT_EQ(Rows(), 1);
    EXPECT_TRUE(Actions().acStopMonitor->isChecked());
    EXPECT_EQ(Ports()[0].Log.size(), 0u);

    // With the option off the program starts empty; the recent list opens it.
    QAction *reopen = form->findChild<QAction *>(QStringLiteral("acReopenLast"));
    ASSERT_NE(reopen, nullptr);
    EXPECT_TRUE(reopen->isChecked());
    // With Reopen last turned off, the next start opens no project at all.
    reopen->setChecked(false);
    ASSERT_TRUE(form->close());
    Restart();
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(form->Service().FileName().empty());
    ASSERT_EQ(RecentTexts().size(), 1);
    testsupport::Child<QMenu>(*form, QStringLiteral("mnRecentProjects"))->actions()[0]->trigger();
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(form->Service().FileName(), last);
    // Turns the option back on.
    form->findChild<QAction *>(QStringLiteral("acReopenLast"))->setChecked(true);
}

TEST_F(SessionWindowTest, RecoveryCopyIsWrittenBesideAndOfferedAtTheNextStart)
{
    AddPort("80", "127.0.0.1");
    chosenPaths = {PathOf("mine.zids")};
    Actions().acSaveProjectAs->trigger();
    const std::string saved = ReadFileBytes(PathOf("mine.zids"));
    // Where the window writes its recovery copy when stopped with unsaved changes.
    const QString copy = QString::fromStdString(RecoveryCopyPath());

    // Declined: the copy goes and the user's file is what opens.
    AddPort("21", "127.0.0.1");
    // Stopping for the system writes the copy and hides the window, but leaves the user's file
    // untouched.
    ASSERT_TRUE(form->StopForSystem());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(ReadFileBytes(PathOf("mine.zids")), saved);
    EXPECT_TRUE(QFile::exists(copy));
    // No to the question at the next start deletes the copy and opens the user's saved file, with
    // its single row.
    answers = {QMessageBox::No};
    Restart();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Icon, QMessageBox::Question);
    EXPECT_EQ(messages[0].Text, "The program was stopped with unsaved changes to " +
                                    PathOf("mine.zids") + ". Open the copy it kept of them?");
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_EQ(Rows(), 1);
    EXPECT_FALSE(form->IsModified());

    // Taken: the changes are back, unsaved, for the user's own file.
    AddPort("21", "127.0.0.1");
    // The attempt shows that the copy carries logs as well as rows.
    RecordAttempt(Ports()[1], At(2006, 3, 12, 14, 5, 7), Ip("10.0.0.7"), 3345);
    ASSERT_TRUE(form->StopForSystem());
    // Yes opens the copy's two rows, still unsaved, under the user's own file name, and deletes
    // the copy.
    answers = {QMessageBox::Yes};
    Restart();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_FALSE(QFile::exists(copy));
    ASSERT_EQ(Rows(), 2);
    EXPECT_EQ(Ports()[1].Log.size(), 1u);
    EXPECT_TRUE(form->IsModified());
    EXPECT_EQ(form->Service().FileName(), testsupport::LocalPath(PathOf("mine.zids")));
    EXPECT_EQ(ReadFileBytes(PathOf("mine.zids")), saved);
    // Only an explicit Save writes the recovered changes to the user's file.
    Actions().acSaveProject->trigger();
    EXPECT_NE(ReadFileBytes(PathOf("mine.zids")), saved);
    EXPECT_FALSE(form->IsModified());
}
