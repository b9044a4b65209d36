/*
 * Exercises the ignore list dialog through the main window's command, with message boxes recorded
 * by the shared fixture. A typed entry is parsed when Add is clicked, when Enter is pressed with
 * text in the field, and when OK is pressed with text left in the field. Refusals, and questions
 * about very wide ranges, come as message boxes. An entry that is refused, or is wide and answered
 * no, stays in the field and keeps the dialog open. The list goes back to the monitor only on OK,
 * and marks the project modified only if it changed. Entries of the project file that do not parse
 * are kept, shown last and marked.
 */
#include "monitor/gui/IgnoreDialog.h"

#include "tests/monitor/gui/GuiTestSupport.h"
#include "tests/support/ModalTestSupport.h"
#include "tests/support/PortSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

using namespace zelto::monitor;
using namespace monitortest;

namespace {

// Texts of the list's rows in display order, including any marks the dialog appends.
QStringList Shown(const IgnoreDialog &dialog)
{
    QStringList texts;
    for (int i = 0; i < dialog.lwIgnore->count(); ++i)
        texts << dialog.lwIgnore->item(i)->text();
    return texts;
}

// Sends both the press and the release of Return straight to the widget, so the dialog's handling
// of Enter runs without any window focus.
void PressEnter(QWidget &widget)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

} // namespace

class IgnoreDialogTest : public MainFormTest
{
protected:
    IgnoreDialog *Dialog() const
    {
        // The window creates this dialog itself and it is found by object name, unlike the port
        // dialog, which the fixture supplies.
        return testsupport::Child<IgnoreDialog>(*form, QStringLiteral("IgnoreListForm"));
    }

    // Runs the command; `inDialog` works on the dialog, which is then
    // accepted or rejected unless it closed already.
    void RunIgnoreList(const std::function<void(IgnoreDialog &)> &inDialog, bool accept)
    {
        // Taken before triggering, so the same object is used for the modal wait and for the body.
        IgnoreDialog *dialog = Dialog();
        const bool shown = testsupport::WhileModal(
            *dialog, [this] { Actions().acIgnoreList->trigger(); },
            [&] {
                inDialog(*dialog);
                // The body may already have closed the dialog, as Enter in an empty field does.
                // The accept or reject is then skipped, and the dialog's result stays as it was.
                if (dialog->isVisible())
                    accept ? dialog->accept() : dialog->reject();
            });
        EXPECT_TRUE(shown) << "the ignore list dialog was not shown";
    }
};

TEST_F(IgnoreDialogTest, EntriesAreCheckedAsTheyAreAddedAndOKKeepsThem)
{
    ASSERT_TRUE(Actions().acIgnoreList);
    // The window starts unmodified, so the check at the end shows that OK with a changed list
    // marked it.
    EXPECT_FALSE(form->IsModified());
    RunIgnoreList(
        [&](IgnoreDialog &dialog) {
            EXPECT_TRUE(Shown(dialog).isEmpty());
            struct Case
            {
                const char *Text;
                const char *Refusal; // nullptr: added
            } cases[] = {
                {"192.168.1.20", nullptr},
                {" 10.0.0.0/8", nullptr},
                {"scanner.lan", "'scanner.lan' is not an IPv4 address such as 192.168.1.20, an "
                                "IPv6 address such as 2001:db8::20, or a range such as "
                                "192.168.1.0/24."},
                {"10.1.2.3/8", "'10.1.2.3/8' is not the start of a range: 10.1.2.3 lies in "
                               "10.0.0.0/8."},
                {"10.0.0.0/8", "10.0.0.0/8 is already in the list."},
            };
            // Messages are cleared for each case, so each count belongs to that case alone.
            for (const auto &c : cases) {
                messages.clear();
                dialog.edEntry->setText(QString::fromLatin1(c.Text));
                dialog.btAdd->click();
                // A refused case must give exactly one critical box with the refusal text.
                if (c.Refusal) {
                    ASSERT_EQ(messages.size(), 1u) << c.Text;
                    EXPECT_EQ(messages[0].Text, QString::fromLatin1(c.Refusal));
                    EXPECT_EQ(messages[0].Icon, QMessageBox::Critical);
                    // The text stays, to be corrected.
                    EXPECT_EQ(dialog.edEntry->text(), QString::fromLatin1(c.Text));
                } else {
                    EXPECT_TRUE(messages.empty()) << c.Text;
                    // An accepted entry empties the field, ready for the next one.
                    EXPECT_TRUE(dialog.edEntry->text().isEmpty());
                }
            }
            EXPECT_EQ(Shown(dialog), (QStringList{"192.168.1.20", "10.0.0.0/8"}));
            // Enter in the field adds; it closes the dialog only when the
            // field is empty.
            dialog.edEntry->setText("192.168.7.0/24");
            // With text in the field, Enter adds it: the list grows to three and the dialog stays
            // open.
            PressEnter(*dialog.edEntry);
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(Shown(dialog).size(), 3);
            // Row 2 is the entry Enter just added; removing it keeps it out of the final list.
            dialog.lwIgnore->item(2)->setSelected(true);
            dialog.btRemove->click();
            // A refused text left in the field keeps the dialog open at OK.
            messages.clear();
            // 999 is no IPv4 octet, so OK refuses with one box and the dialog stays visible.
            dialog.edEntry->setText("999.1.1.1");
            dialog.accept();
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(messages.size(), 1u);
            // A good one is taken with OK, in canonical form.
            dialog.edEntry->setText("2001:DB8:0::/32");
        },
        true);
    // Entries keep the order in which they were added.
    EXPECT_EQ(form->Monitor().Ignored().Texts(),
              (std::vector<std::string>{"192.168.1.20", "10.0.0.0/8", "2001:db8::/32"}));
    EXPECT_TRUE(form->IsModified());
}

// An entry that would blind the monitor (every address, or more than a /8
// of IPv4 or a /32 of IPv6) is taken only after a question; no keeps it in
// the field. Narrower ones are taken without one.
TEST_F(IgnoreDialogTest, AWideRangeIsTakenOnlyWhenMeant)
{
    // Question is the expected box text, Answer is queued for it, and Added says whether the entry
    // should end up in the list.
    struct Case
    {
        const char *Text;
        const char *Question; // nullptr: none asked
        QMessageBox::StandardButton Answer;
        bool Added;
    };
    // The limits are strict: /7 of IPv4 and /31 of IPv6 ask first, while exactly /8 and exactly
    // /32 are taken without a question.
    const Case cases[] = {
        {"0.0.0.0/0",
         "0.0.0.0/0 covers every IPv4 address: connection attempts from all of them would be "
         "neither logged nor reported, and the monitor would not see them. Add it anyway?",
         QMessageBox::No, false},
        {"::/0",
         "::/0 covers every IPv6 address: connection attempts from all of them would be "
         "neither logged nor reported, and the monitor would not see them. Add it anyway?",
         QMessageBox::Yes, true},
        {"10.0.0.0/7",
         "10.0.0.0/7 covers more than a /8 of IPv4 addresses: connection attempts from all of "
         "them would be neither logged nor reported, and the monitor would not see them. Add it "
         "anyway?",
         QMessageBox::No, false},
        {"2001::/31",
         "2001::/31 covers more than a /32 of IPv6 addresses: connection attempts from all of "
         "them would be neither logged nor reported, and the monitor would not see them. Add it "
         "anyway?",
         QMessageBox::Yes, true},
        {"10.0.0.0/8", nullptr, QMessageBox::NoButton, true},
        {"2001:db8::/32", nullptr, QMessageBox::NoButton, true},
        {"192.168.1.20", nullptr, QMessageBox::NoButton, true},
    };
    RunIgnoreList(
        [&](IgnoreDialog &dialog) {
            for (const Case &c : cases) {
                SCOPED_TRACE(c.Text);
                messages.clear();
                // The answer is queued before the click, because the recorder hands out answers in
                // order as the questions come.
                if (c.Question)
                    answers.push_back(c.Answer);
                dialog.edEntry->setText(QString::fromLatin1(c.Text));
                dialog.btAdd->click();
                if (c.Question) {
                    ASSERT_EQ(messages.size(), 1u);
                    EXPECT_EQ(messages[0].Text, QString::fromLatin1(c.Question));
                    // Questions offer only Yes and No.
                    EXPECT_EQ(messages[0].Buttons, QMessageBox::Yes | QMessageBox::No);
                } else {
                    EXPECT_TRUE(messages.empty());
                }
                // On No, both the list and the field stay as they were; on Yes, the entry is
                // listed and the field is cleared.
                EXPECT_EQ(Shown(dialog).contains(QString::fromLatin1(c.Text)), c.Added);
                EXPECT_EQ(dialog.edEntry->text().isEmpty(), c.Added);
            }
            // OK with a wide text left in the field asks too, and stays open
            // at no.
            messages.clear();
            // OK asks the same question for a wide text left in the field, and No keeps the dialog
            // open.
            answers.push_back(QMessageBox::No);
            dialog.edEntry->setText("0.0.0.0/1");
            dialog.accept();
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(messages.size(), 1u);
            // Cleared so that the accept RunIgnoreList presses next goes through without another
            // question.
            dialog.edEntry->clear();
        },
        true);
    EXPECT_EQ(form->Monitor().Ignored().Texts(),
              (std::vector<std::string>{"::/0", "2001::/31", "10.0.0.0/8", "2001:db8::/32",
                                        "192.168.1.20"}));
}

// While monitoring with an ignore list, the status bar says so and counts
// the attempts the list closed since Start, which the attempts count leaves
// out.
TEST_F(IgnoreDialogTest, TheStatusBarCountsWhatTheListSwallowed)
{
    // A port that is free on loopback, so the monitor can listen on it.
    const uint16_t port = testsupport::FreePortFor("127.0.0.1");
    AddPort(QString::number(port), "127.0.0.1");
    Actions().acStartMonitoring->trigger();
    const QLabel *attempts = testsupport::Child<QLabel>(*form, QStringLiteral("StatusAttempts"));
    const QLabel *ignored = testsupport::Child<QLabel>(*form, QStringLiteral("StatusIgnored"));
    // Before any list is set, the ignored figure is hidden.
    EXPECT_TRUE(ignored->isHidden()); // no list, nothing to say
    // The text left in the field is taken at OK, giving a list that covers every loopback address.
    RunIgnoreList([](IgnoreDialog &dialog) { dialog.edEntry->setText("127.0.0.0/8"); }, true);
    EXPECT_FALSE(ignored->isHidden());
    EXPECT_EQ(ignored->text(), "Ignore list: 0 ignored");
    for (int i = 0; i < 3; ++i) {
        const int client = testsupport::ConnectLoopback(port);
        ASSERT_GE(client, 0);
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] { return form->Monitor().IgnoredSinceStart() == uint64_t(i + 1); }));
        ::close(client);
    }
    EXPECT_EQ(ignored->text(), "Ignore list: 3 ignored");
    // Ignored attempts stay out of the attempts figure and out of the port's log.
    EXPECT_EQ(attempts->text(), "0 attempts since start");
    EXPECT_TRUE(Ports()[0].Log.empty());
    // A new Start counts again from zero.
    Actions().acStartMonitoring->trigger();
    EXPECT_EQ(ignored->text(), "Ignore list: 0 ignored");
    Actions().acStopMonitor->trigger();
    // Stopping hides the label again.
    EXPECT_TRUE(ignored->isHidden());
}

TEST_F(IgnoreDialogTest, RemoveAndCancel)
{
    // Filled directly in the monitor, which does not mark the project modified. These entries
    // parse, so Range is present.
    for (const char *entry : {"192.168.1.20", "10.0.0.0/8", "172.16.0.0/12"})
        form->Monitor().Ignored().Add(*ParseIgnoreEntry(entry).Range);

    // Cancel keeps the list as it was, whatever was done in the dialog.
    RunIgnoreList(
        [](IgnoreDialog &dialog) {
            // Everything is removed here and then cancelled, so all three entries must still be in
            // the monitor.
            dialog.lwIgnore->selectAll();
            dialog.btRemove->click();
            EXPECT_TRUE(Shown(dialog).isEmpty());
        },
        false);
    EXPECT_EQ(form->Monitor().Ignored().Texts().size(), 3u);
    EXPECT_FALSE(form->IsModified());

    // OK with nothing changed is no change to save; Enter in the empty
    // field is OK.
    RunIgnoreList([](IgnoreDialog &dialog) { PressEnter(*dialog.edEntry); }, false);
    // Accepted with an unchanged list, the project stays unmodified.
    EXPECT_FALSE(form->IsModified());
    EXPECT_EQ(Dialog()->result(), QDialog::Accepted);

    RunIgnoreList(
        [](IgnoreDialog &dialog) {
            EXPECT_EQ(Shown(dialog), (QStringList{"192.168.1.20", "10.0.0.0/8", "172.16.0.0/12"}));
            // Remove is enabled only while a row is selected.
            EXPECT_FALSE(dialog.btRemove->isEnabled());
            dialog.lwIgnore->item(1)->setSelected(true);
            EXPECT_TRUE(dialog.btRemove->isEnabled());
            dialog.btRemove->click();
            EXPECT_EQ(Shown(dialog), (QStringList{"192.168.1.20", "172.16.0.0/12"}));
        },
        true);
    EXPECT_EQ(form->Monitor().Ignored().Texts(),
              (std::vector<std::string>{"192.168.1.20", "172.16.0.0/12"}));
    EXPECT_TRUE(form->IsModified());
}

// Entries of the project file that the rule refuses are listed after the
// others, marked, with the reason as their tip; they stay through adding and
// OK, and go only when removed.
TEST_F(IgnoreDialogTest, EntriesNotUnderstoodAreShownMarkedAndKeptUntilRemoved)
{
    form->Monitor().Ignored().Add(*ParseIgnoreEntry("192.168.1.20").Range);
    // Unread entries are raw texts of the project file that did not parse; they are held beside
    // the parsed ones.
    form->Monitor().Ignored().AssignUnread({"1.2.3.4 # my scanner", "127.0.0.7/24"});

    RunIgnoreList(
        [](IgnoreDialog &dialog) {
            // Parsed entries come first, then each unread text with two spaces and "(not
            // understood)" appended.
            EXPECT_EQ(Shown(dialog),
                      (QStringList{"192.168.1.20", "1.2.3.4 # my scanner  (not understood)",
                                   "127.0.0.7/24  (not understood)"}));
            EXPECT_EQ(dialog.lwIgnore->item(2)->toolTip(),
                      "'127.0.0.7/24' is not the start of a range: 127.0.0.7 lies in "
                      "127.0.0.0/24.");
            dialog.edEntry->setText("10.0.0.0/8");
            dialog.btAdd->click();
            // A new entry goes after the parsed ones but before the unread rows.
            EXPECT_EQ(Shown(dialog), (QStringList{"192.168.1.20", "10.0.0.0/8",
                                                  "1.2.3.4 # my scanner  (not understood)",
                                                  "127.0.0.7/24  (not understood)"}));
        },
        true);
    // OK keeps the unread texts as they were; they are neither parsed again nor dropped.
    EXPECT_EQ(form->Monitor().Ignored().Unread(),
              (std::vector<std::string>{"1.2.3.4 # my scanner", "127.0.0.7/24"}));

    RunIgnoreList(
        [](IgnoreDialog &dialog) {
            dialog.lwIgnore->item(2)->setSelected(true);
            dialog.btRemove->click();
            EXPECT_EQ(Shown(dialog), (QStringList{"192.168.1.20", "10.0.0.0/8",
                                                  "127.0.0.7/24  (not understood)"}));
        },
        true);
    EXPECT_EQ(form->Monitor().Ignored().Texts(),
              (std::vector<std::string>{"192.168.1.20", "10.0.0.0/8"}));
    // Only the removed unread text is gone; the other one stays, and the change marks the project
    // modified.
    EXPECT_EQ(form->Monitor().Ignored().Unread(), (std::vector<std::string>{"127.0.0.7/24"}));
    EXPECT_TRUE(form->IsModified());
}
