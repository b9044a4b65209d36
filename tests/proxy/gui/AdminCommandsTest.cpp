/*
 * Tests drive the proxy's admin commands for users, web policies and URL history through their
 * modal dialogs, then check both the shared list store and the rows the tree views show. The
 * fixture builds one shared ProxyLists, gives it to two models, a local edit layer and the
 * commands object, and attaches each model to its own tree view. Each test opens a dialog by
 * running a command while a helper or a zero-delay timer works on the active modal widget. Every
 * confirmation question goes through a callback that records it and returns the scripted answer,
 * so tests set that answer before a delete or clear.
 */
#include "proxy/gui/AdminCommands.h"
#include "common/gui/ReportDelegate.h"
#include "proxy/gui/HistoryDialog.h"
#include "proxy/gui/PolicyDialog.h"
#include "proxy/gui/UserDialog.h"
#include "proxy/model/AdminText.h"
#include "proxy/views/PolicyModel.h"
#include "proxy/views/UsersModel.h"

#include "tests/proxy/gui/ListTestSupport.h"
#include "tests/proxy/model/ModelTestSupport.h"
#include "tests/support/LocaleTestSupport.h"
#include "tests/support/ModalTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace zelto::proxy;
using testsupport::WhileModal;

namespace {

using proxytest::RowCount;
using proxytest::RowImage;
using proxytest::RowTexts;

// Members are built in declaration order, so the store comes first, the models and edit layer take
// it, and the commands object is built last from pointers to all of them.
struct Fixture : ::testing::Test
{
    // Attaching the models lets SelectRow, RowTexts and RowImage act on the same rows the commands
    // refresh.
    Fixture()
    {
        users.setModel(&usersModel);
        policy.setModel(&policyModel);
    }

    // One store shared by the models, the edit layer and the commands; a change made through any
    // of them shows in the views after a refresh.
    std::shared_ptr<ProxyLists> lists = std::make_shared<ProxyLists>();
    UsersModel usersModel{lists};
    PolicyModel policyModel{lists};
    QTreeView users, policy;
    UserDialog userForm;
    PolicyDialog policyForm;
    HistoryDialog historyForm;
    // Returned by the question callback: true plays OK, false plays Cancel.
    bool answer = true;
    // Each question asked, as "caption: text", so tests can check what was asked and how many
    // times.
    QStringList questions;
    LocalListEdits edits{lists};
    // The callback captures this; members are destroyed in reverse order, so the commands object
    // goes before the answer and questions it reads.
    AdminCommands commands{lists,
                           &edits,
                           &usersModel,
                           &users,
                           &policyModel,
                           &policy,
                           &userForm,
                           &policyForm,
                           &historyForm,
                           [this](const QString &text, const QString &caption) {
                               questions << caption + ": " + text;
                               return answer;
                           }};

    // Runs Add with the dialog up, fills name, IP and limit, then closes it; an ASSERT inside this
    // void helper ends only the helper, not the calling test.
    void addUser(const QString &name, const QString &ip, const QString &mb, bool accept = true)
    {
        ASSERT_TRUE(WhileModal<UserDialog>([&] { commands.acUserAddExecute(); },
                                           [=](UserDialog &f) {
                                               f.edUserName->setText(name);
                                               f.edIP->setText(ip);
                                               f.edMaxTraffic->setText(mb);
                                               // Either call ends the dialog's loop, so the Add
                                               // command returns and the test goes on.
                                               accept ? f.accept() : f.reject();
                                           }));
    }
    void select(QTreeView &list, int row) { proxytest::SelectRow(&list, row); }
    QStringList rowTexts(QTreeView &list, int row) { return RowTexts(&list, row); }
};

} // namespace

TEST_F(Fixture, AddUserAcceptedAndCancelled)
{
    // Limit typed as whole megabytes.
    addUser("Alice", "10.0.0.1", "100");
    // Rejected, so only the first user is added.
    addUser("Bob", "10.0.0.2", "5", /*accept=*/false);
    ASSERT_EQ(RowCount(&users), 1);
    ASSERT_EQ(lists->Users().size(), 1u);
    // Columns are name, IP, limit, current traffic, period and renewal; a new user has counted
    // nothing and has no period.
    EXPECT_EQ(rowTexts(users, 0), (QStringList{"Alice", "10.0.0.1", "100 MB", "0 B", "None", ""}));
    EXPECT_EQ(RowImage(&users, 0), imgUserEnabled);
    // Adding does not select the new row.
    EXPECT_FALSE(proxytest::RowSelected(&users, 0));
    const auto &u = *lists->Users()[0];
    // The limit is stored in bytes, megabytes times BytesPerMegabyte.
    EXPECT_EQ(u.MaxTraffic, 100 * BytesPerMegabyte);
    // Download is the default direction when no button was changed.
    EXPECT_EQ(u.TrafficType, Download);
    EXPECT_TRUE(u.Enabled);

    // Empty limit: no limit. A long name is cut.
    addUser(QString(300, 'n'), "10.0.0.3", "");
    // Column 2 is the limit column.
    EXPECT_EQ(proxytest::Cell(&users, 1, 2), "No limit");
    // 300 characters typed, 255 kept.
    EXPECT_EQ(lists->Users()[1]->Name.size(), 255u);
}

// A limit that does not read is refused with a message naming it; the dialog
// stays open on the text, selected, and the user's limit is never lifted.
TEST_F(Fixture, LimitThatIsNotANumberKeepsTheDialogOpen)
{
    // Message boxes seen while OK was clicked, with text, title, icon and owner.
    std::vector<testsupport::SeenBox> boxes;
    bool stayedOpen = false;
    // A zero-delay timer runs only once events are processed, that is inside the dialog's own loop
    // started by the Add below, so the dialog is the active modal widget by then.
    QTimer::singleShot(0, qApp, [&] {
        auto *f = qobject_cast<UserDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(f, nullptr);
        f->edUserName->setText("Dan");
        f->edIP->setText("10.0.0.4");
        f->edMaxTraffic->setText("2GB");
        auto *ok = f->findChild<QPushButton *>("btOK");
        // WhileBoxes clicks OK and records every message box that comes up meanwhile.
        boxes = testsupport::WhileBoxes([ok] { ok->click(); });
        // Still visible after OK means the entry was refused.
        stayedOpen = f->isVisible();
        EXPECT_EQ(f->focusWidget(), f->edMaxTraffic);
        EXPECT_EQ(f->edMaxTraffic->selectedText(), "2GB");
        // A valid limit on the same dialog: 1.5 megabytes, stored below as BytesPerMegabyte * 3 /
        // 2.
        f->edMaxTraffic->setText("1.5");
        ok->click();
    });
    commands.acUserAddExecute();
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "'2GB' is not a valid number of megabytes.");
    EXPECT_EQ(boxes[0].Title, "Zelto Proxy Server");
    EXPECT_EQ(boxes[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(boxes[0].Owner, &userForm);
    ASSERT_EQ(lists->Users().size(), 1u);
    // Only the second, valid OK added a user.
    EXPECT_EQ(lists->Users()[0]->MaxTraffic, BytesPerMegabyte * 3 / 2);

    // The dialog's own decimal point reads too.
    userForm.setLocale(QLocale(QLocale::German, QLocale::Germany));
    addUser("Eve", "10.0.0.5", "0,5");
    ASSERT_EQ(lists->Users().size(), 2u);
    EXPECT_EQ(lists->Users()[1]->MaxTraffic, BytesPerMegabyte / 2);
}

// The IP field takes an address of either family or a range, kept in one
// spelling; any other text keeps the dialog open on it with the reason.
TEST_F(Fixture, IPThatIsNoAddressKeepsTheDialogOpen)
{
    // Each typed IP with the text stored, or nullptr when the dialog must refuse it.
    struct Case
    {
        const char *typed;
        const char *kept; // nullptr: refused
    } cases[] = {
        {"", nullptr},
        {"printer", nullptr},
        {"10.0.0.300", nullptr},
        {"10.0.0.7/24", nullptr},
        {" 2001:0DB8:0:0::1 ", "2001:db8::1"},
        {"192.168.1.0/24", "192.168.1.0/24"},
    };
    for (const Case &c : cases) {
        // Labels any failure with the text typed.
        SCOPED_TRACE(c.typed);
        std::vector<testsupport::SeenBox> boxes;
        bool stayedOpen = false;
        QTimer::singleShot(0, qApp, [&] {
            auto *f = qobject_cast<UserDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(f, nullptr);
            f->edIP->setText(c.typed);
            auto *ok = f->findChild<QPushButton *>("btOK");
            boxes = testsupport::WhileBoxes([ok] { ok->click(); });
            stayedOpen = f->isVisible();
            // A refused dialog is still open and has to be rejected here, or the command's modal
            // loop would never return.
            if (stayedOpen) {
                EXPECT_EQ(f->focusWidget(), f->edIP);
                f->reject();
            }
        });
        // Count before this case, since accepted cases keep adding users.
        const std::size_t before = lists->Users().size();
        // Blocks until the timer's closure ends the dialog.
        commands.acUserAddExecute();
        // The dialog stays open exactly for the refused cases.
        EXPECT_EQ(stayedOpen, c.kept == nullptr);
        if (c.kept) {
            EXPECT_TRUE(boxes.empty());
            ASSERT_EQ(lists->Users().size(), before + 1);
            // Accepted text is stored in its single spelling, as the table shows: surrounding
            // spaces trimmed and the IPv6 form lower-cased with its zero groups compressed.
            EXPECT_EQ(lists->Users().back()->IP, c.kept);
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            // Only "is not" is checked, so each case can word its reason its own way.
            EXPECT_NE(boxes[0].Text.indexOf("is not"), -1) << boxes[0].Text.toStdString();
            EXPECT_EQ(lists->Users().size(), before);
        }
    }
}

// The same UserDialog object serves every Add, so what carries over between calls is chosen by the
// command.
TEST_F(Fixture, AddKeepsTheLastTrafficDirection)
{
    ASSERT_TRUE(WhileModal<UserDialog>([&] { commands.acUserAddExecute(); },
                                       [](UserDialog &f) {
                                           // Upload chosen here should be offered on the next Add.
                                           f.rbUpload->setChecked(true);
                                           f.edIP->setText("10.0.0.53");
                                           f.accept();
                                       }));
    ASSERT_TRUE(WhileModal<UserDialog>([&] { commands.acUserAddExecute(); },
                                       [](UserDialog &f) {
                                           // The direction is kept while the name is cleared and
                                           // Enabled is set again.
                                           EXPECT_TRUE(f.rbUpload->isChecked());
                                           EXPECT_TRUE(f.edUserName->text().isEmpty());
                                           EXPECT_TRUE(f.cbEnabled->isChecked());
                                           f.edIP->setText("10.0.0.52");
                                           f.accept();
                                       }));
    // The second user was stored with the direction offered.
    EXPECT_EQ(lists->Users()[1]->TrafficType, Upload);
}

TEST_F(Fixture, QuotaPeriodIsChosenInTheDialogAndShownInTheList)
{
    // A clock under the test's control, so period starts and renewals do not depend on the real
    // date.
    modeltest::ManualClock clock;
    clock.SetLocal("2024-03-14 12:00:00");
    // The store uses this calendar for periods.
    lists->SetCalendar(clock.Calendar());
    const testsupport::LocaleScope locale("de_DE"); // short dates "dd.MM.yy"
    const auto periodCells = [&](int row) {
        return QStringList{proxytest::Cell(&users, row, UsersModel::PeriodColumn),
                           proxytest::Cell(&users, row, UsersModel::RenewsColumn)};
    };
    ASSERT_TRUE(WhileModal<UserDialog>([&] { commands.acUserAddExecute(); },
                                       [](UserDialog &f) {
                                           f.edUserName->setText("ann");
                                           // The day spinner is only enabled for the Month period.
                                           EXPECT_FALSE(f.sePeriodDay->isEnabled());
                                           f.cbPeriod->setCurrentText("Month");
                                           EXPECT_TRUE(f.sePeriodDay->isEnabled());
                                           f.sePeriodDay->setValue(15);
                                           f.edIP->setText("10.0.0.51");
                                           f.accept();
                                       }));
    ASSERT_EQ(lists->Users().size(), 1u);
    EXPECT_EQ(lists->Users()[0]->Period, (UserPeriod{PeriodKind::Month, 15}));
    // The clock is on the 14th, before day 15, so the running period began on the 15th of the
    // month before.
    EXPECT_EQ(lists->Users()[0]->PeriodStart, QDate(2024, 2, 15));
    // Renewal is the next period start, the 15th of the clock's month, printed as a short date.
    EXPECT_EQ(periodCells(0), (QStringList{"Month from day 15", "15.03.24"}));

    // Edit shows the period; a week starts on the locale's first day.
    select(users, 0);
    ASSERT_TRUE(WhileModal<UserDialog>([&] { commands.acUserEditExecute(); },
                                       [](UserDialog &f) {
                                           EXPECT_EQ(f.cbPeriod->currentText(), "Month");
                                           EXPECT_EQ(f.sePeriodDay->value(), 15);
                                           f.cbPeriod->setCurrentText("Week");
                                           f.accept();
                                       }));
    // Switching to Week stores day 1 in place of the spinner's 15.
    EXPECT_EQ(lists->Users()[0]->Period, (UserPeriod{PeriodKind::Week, 1}));
    EXPECT_EQ(periodCells(0), (QStringList{"Week", "18.03.24"})); // the next Monday

    // The next Add offers the period last chosen, like the traffic direction.
    ASSERT_TRUE(WhileModal<UserDialog>([&] { commands.acUserAddExecute(); },
                                       [](UserDialog &f) {
                                           // Period() reads the kind and day back from the
                                           // dialog's controls.
                                           EXPECT_EQ(f.Period(), (UserPeriod{PeriodKind::Week, 1}));
                                           f.cbPeriod->setCurrentText("None");
                                           f.edIP->setText("10.0.0.50");
                                           f.accept();
                                       }));
    // No period has no renewal date.
    EXPECT_EQ(periodCells(1), (QStringList{"None", ""}));
}

TEST_F(Fixture, EditShowsMegabytesAndKeepsCounterAndHistory)
{
    // Built directly and added to the store, as a loaded settings file would, then shown with
    // RefreshRows.
    auto user = std::make_shared<ProxyUser>();
    user->Name = "Carol";
    user->IP = "10.0.0.9";
    user->MaxTraffic = 1500000; // not whole megabytes, as a file may hold
    user->TrafficType = 0;      // unknown type from a file
    user->CurrentTraffic = 1234567;
    user->History.AppendText("a\\b\\c\\d");
    lists->AddUser(user);
    commands.RefreshRows();
    // 1500000 bytes divided by 1048576 is about 1.43 MB and 1234567 bytes about 1.18 MB; the
    // 1.430511474609375 below gives the same divisor.
    EXPECT_EQ(rowTexts(users, 0),
              (QStringList{"Carol", "10.0.0.9", "1.43 MB", "1.18 MB", "None", ""}));
    select(users, 0);

    // Set before Edit; an unknown stored type does not change the buttons, so this choice is what
    // OK saves.
    userForm.rbUploadDownload->setChecked(true);
    ASSERT_TRUE(WhileModal<UserDialog>(
        [&] { commands.acUserEditExecute(); },
        [](UserDialog &f) {
            // The limit is shown at full precision, so OK on unchanged text gives back exactly
            // 1500000 bytes.
            EXPECT_EQ(f.edMaxTraffic->text(), "1.430511474609375");
            EXPECT_TRUE(f.rbUploadDownload->isChecked()); // unknown type: buttons kept
            f.edUserName->setText("Caroline");
            f.accept();
        }));
    EXPECT_EQ(user->Name, "Caroline");
    EXPECT_EQ(user->MaxTraffic, 1500000);
    EXPECT_EQ(user->TrafficType, UploadDownload);
    // Editing keeps the traffic counter and the URL history.
    EXPECT_EQ(user->CurrentTraffic, 1234567);
    EXPECT_EQ(user->History.size(), 1u);
    EXPECT_EQ(proxytest::Cell(&users, 0, 3), "1.18 MB");

    // Cancel drops the new name.
    ASSERT_TRUE(WhileModal<UserDialog>([&] { commands.acUserEditExecute(); },
                                       [](UserDialog &f) {
                                           f.edUserName->setText("X");
                                           f.reject();
                                       }));
    EXPECT_EQ(user->Name, "Caroline");
}

// Values of the settings file not understood are shown as such in the list
// and in the dialog; OK without touching them keeps them as they were, a
// field set anew replaces its value.
TEST_F(Fixture, EditShowsValuesNotUnderstoodAndKeepsThemUntilSet)
{
    // Unread holds raw key and value pairs the store could not read; the IP has a prefix longer
    // than an IPv4 address allows.
    auto user = std::make_shared<ProxyUser>();
    user->Name = "Dave";
    user->IP = "127.0.0.9/33";
    user->Unread = {{"MAX_TRAFFIC", "lots"}, {"PERIOD", "Fortnight"}};
    lists->AddUser(user);
    commands.RefreshRows();
    EXPECT_EQ(rowTexts(users, 0),
              (QStringList{"Dave", "127.0.0.9/33 (not understood)", "lots (not understood)", "0 B",
                           "Fortnight (not understood)", ""}));
    // A user with values not understood is shown with the over-limit image.
    EXPECT_EQ(RowImage(&users, 0), imgUserOverLimit); // refused
    select(users, 0);

    ASSERT_TRUE(WhileModal<UserDialog>(
        [&] { commands.acUserEditExecute(); },
        [](UserDialog &f) {
            EXPECT_EQ(f.edIP->text(), "127.0.0.9/33");
            EXPECT_EQ(f.edMaxTraffic->text(), "lots");
            // The period box gets an extra entry for the raw value.
            EXPECT_EQ(f.cbPeriod->currentText(), "Fortnight (not understood)");
            // The label lists every value not understood, including the IP.
            EXPECT_TRUE(f.lbUnread->isVisible());
            EXPECT_TRUE(f.lbUnread->text().contains("IP '127.0.0.9/33', max traffic 'lots', "
                                                    "period 'Fortnight'"))
                << f.lbUnread->text().toStdString();
            f.edUserName->setText("David");
            f.accept();
        }));
    EXPECT_EQ(user->Name, "David");
    EXPECT_EQ(user->IP, "127.0.0.9/33");
    // OK without touching those fields keeps the raw entries as they were.
    EXPECT_EQ(user->Unread,
              (std::vector<UnreadValue>{{"MAX_TRAFFIC", "lots"}, {"PERIOD", "Fortnight"}}));

    ASSERT_TRUE(WhileModal<UserDialog>([&] { commands.acUserEditExecute(); },
                                       [](UserDialog &f) {
                                           f.edIP->setText("127.0.0.9");
                                           f.edMaxTraffic->setText("5");
                                           f.accept();
                                       }));
    // A field set anew replaces its value and drops its raw entry; the PERIOD entry remains
    // untouched.
    EXPECT_EQ(user->IP, "127.0.0.9");
    EXPECT_EQ(user->MaxTraffic, 5 * BytesPerMegabyte);
    EXPECT_EQ(user->Unread, (std::vector<UnreadValue>{{"PERIOD", "Fortnight"}}));
    // With IP and limit valid again the row shows as enabled.
    EXPECT_EQ(RowImage(&users, 0), imgUserEnabled);

    // A user without any shows none.
    ASSERT_TRUE(WhileModal<UserDialog>([&] { commands.acUserAddExecute(); },
                                       [](UserDialog &f) {
                                           EXPECT_FALSE(f.lbUnread->isVisible());
                                           // The extra "not understood" entry is gone for a fresh
                                           // add.
                                           EXPECT_EQ(f.cbPeriod->count(), 4);
                                           f.reject();
                                       }));
}

TEST_F(Fixture, DeleteEnableResetAndTheirEnabledStates)
{
    // Edit is not enabled with no rows.
    EXPECT_FALSE(commands.acUserEditUpdate());
    addUser("Alice", "10.0.0.1", "1");
    addUser("Bob", "10.0.0.2", "1");
    // Rows without a selection do not enable it either.
    EXPECT_FALSE(commands.acUserEditUpdate());
    select(users, 1);
    EXPECT_TRUE(commands.acUserEditUpdate());

    // Each call flips Enabled on the selected user and updates its image.
    commands.acEnableUserExecute();
    EXPECT_FALSE(lists->Users()[1]->Enabled);
    EXPECT_EQ(RowImage(&users, 1), imgUserDisabled);
    commands.acEnableUserExecute();
    EXPECT_TRUE(lists->Users()[1]->Enabled);
    EXPECT_EQ(RowImage(&users, 1), imgUserEnabled);

    // 5000 bytes counted, which shows as 5000 / 1024 = 4.88 KB after the model refresh.
    lists->CountTraffic(lists->Users()[1], TrafficDirection::Download, 5000);
    usersModel.Refresh();
    EXPECT_EQ(proxytest::Cell(&users, 1, 3), "4.88 KB");
    commands.acResetTrafficExecute();
    EXPECT_EQ(lists->Users()[1]->CurrentTraffic, 0);
    EXPECT_EQ(proxytest::Cell(&users, 1, 3), "0 B");

    // Cancel leaves both users; the question is still recorded, hence the same question twice
    // below.
    answer = false;
    commands.acUserDelExecute();
    EXPECT_EQ(lists->Users().size(), 2u);
    answer = true;
    // Kept to count into after the record is removed from the store.
    UserPtr bob = lists->Users()[1];
    commands.acUserDelExecute();
    EXPECT_EQ(questions,
              (QStringList{"Attention: Delete user - Bob", "Attention: Delete user - Bob"}));
    ASSERT_EQ(lists->Users().size(), 1u);
    EXPECT_EQ(RowCount(&users), 1);
    EXPECT_EQ(lists->Users()[0]->Name, "Alice");
    // A session may still hold the deleted record and count into it: its
    // row does not come back, and the others do not change.
    lists->CountTraffic(bob, TrafficDirection::Download, 99);
    usersModel.Refresh();
    EXPECT_EQ(RowCount(&users), 1);
    EXPECT_EQ(proxytest::Cell(&users, 0, 3), "0 B");
}

TEST_F(Fixture, HistoryDialogShowsNewestFirstAndClearsOnlyWhenConfirmed)
{
    // C locale so dates read as year-month-day and times with seconds.
    const testsupport::LocaleScope locale("C");
    addUser("Alice", "10.0.0.1", "");
    // One full line with time, host and URL.
    lists->Users()[0]->History.Append(zelto::LocalSecondsAt(QDate(2026, 12, 13), QTime(12, 39, 17)),
                                      "www.a-long-host-name.example.org",
                                      "http://example.org/a\\b HTTP/1.1");
    // A line holding only text.
    lists->Users()[0]->History.AppendText("no slash");
    select(users, 0);
    ASSERT_TRUE(WhileModal<HistoryDialog>(
        [&] { commands.acUserHistoryExecute(); },
        [](HistoryDialog &f) {
            const QAbstractItemModel *model = f.lwHistory->model();
            const auto cell = [&](int row, int column) {
                return model->index(row, column).data().toString();
            };
            ASSERT_EQ(model->rowCount(), 2);
            // Newest first: the line appended last is row 0, its text in the URL column.
            EXPECT_EQ(cell(0, 3), "no slash");
            EXPECT_EQ(cell(1, 0), "2026-12-13");
            EXPECT_EQ(cell(1, 1), "12:39:17");
            EXPECT_EQ(cell(1, 2), "www.a-long-host-name.example.org");
            EXPECT_EQ(cell(1, 3), "http://example.org/a\\b HTTP/1.1");
            EXPECT_EQ(model->headerData(3, Qt::Horizontal).toString(), "URL");
            // Date, time and host show their whole texts; hot tracking on the
            // rows; the selected line's URL readable and copyable in full.
            QCoreApplication::processEvents();
            for (int column = 0; column < 3; ++column) {
                SCOPED_TRACE(column);
                const int width = f.lwHistory->columnWidth(column);
                // Least widths for date, time and host, and never narrower than the host cell's
                // size hint.
                EXPECT_GE(width, (std::vector<int>{80, 80, 120})[std::size_t(column)]);
                EXPECT_GE(width, f.lwHistory->sizeHintForIndex(model->index(1, column)).width());
            }
            auto *look = dynamic_cast<zelto::ReportDelegate *>(f.lwHistory->itemDelegate());
            ASSERT_NE(look, nullptr);
            EXPECT_EQ(look->Look(), unsigned(zelto::ReportHotTrack));
            f.lwHistory->setCurrentIndex(model->index(1, 0));
            EXPECT_EQ(f.edURL->text(), "http://example.org/a\\b HTTP/1.1");
            EXPECT_TRUE(f.edURL->isReadOnly());
            // Reject afterwards ends the loop whatever Close has already done.
            f.btClose->click();
            f.reject();
        }));
    EXPECT_EQ(lists->Users()[0]->History.size(), 2u);
    // Viewing the history asks nothing.
    EXPECT_TRUE(questions.isEmpty());

    // Clear asks first; Cancel keeps the history.
    answer = false;
    ASSERT_TRUE(WhileModal<HistoryDialog>([&] { commands.acUserHistoryExecute(); },
                                          [](HistoryDialog &f) {
                                              f.btClear->click();
                                              // Cancelled clear leaves the dialog open.
                                              EXPECT_TRUE(f.isVisible());
                                              f.reject();
                                          }));
    // The question names the user.
    EXPECT_EQ(questions, QStringList{"Attention: Clear URL history - Alice"});
    EXPECT_EQ(lists->Users()[0]->History.size(), 2u);

    answer = true;
    ASSERT_TRUE(WhileModal<HistoryDialog>([&] { commands.acUserHistoryExecute(); },
                                          [](HistoryDialog &f) {
                                              f.btClear->click();
                                              f.accept();
                                          }));
    EXPECT_TRUE(lists->Users()[0]->History.empty());
}

// Runs the dialog on its own, without the commands object.
TEST(HistoryDialog, FiltersAsYouTypeAndByDateAndKeepsItsSize)
{
    const testsupport::LocaleScope locale("de_DE");
    UrlHistory lines;
    for (const auto &[day, host, url] :
         {std::tuple{QDate(2024, 2, 28), "a.test", "GET http://a.test/ HTTP/1.1"},
          std::tuple{QDate(2024, 2, 29), "news.example", "GET http://news.example/ HTTP/1.1"},
          std::tuple{QDate(2024, 3, 1), "b.test", "GET http://b.test/news HTTP/1.1"}})
        lines.Append(zelto::LocalSecondsAt(day, QTime(10, 0)), host, url);
    {
        HistoryDialog dialog;
        // Starts wide enough for whole URLs and can be resized without limit.
        EXPECT_GE(dialog.width(), 600); // room for whole URLs at first
        EXPECT_EQ(dialog.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        // The lines are moved into the dialog, along with the user name.
        dialog.ShowHistory(std::move(lines), "ann");
        EXPECT_EQ(dialog.lbCount->text(), "3 lines");
        // The date range starts at the oldest line's day and ends at the newest line's day.
        EXPECT_EQ(dialog.deFrom->date(), QDate(2024, 2, 28));
        EXPECT_EQ(dialog.deTo->date(), QDate(2024, 3, 1));
        QAbstractItemModel *model = dialog.lwHistory->model();

        // The filter waits for a pause in the typing.
        for (const char *typed : {"N", "NE", "NEW", "NEWS"})
            dialog.edFilter->setText(typed);
        EXPECT_EQ(model->rowCount(), 3);
        // WaitUntil processes events until the delayed filter has run.
        EXPECT_TRUE(testsupport::WaitUntil([&] { return model->rowCount() == 2; }));
        // Matching ignores case: "NEWS" is found in one host and one URL.
        EXPECT_EQ(dialog.lbCount->text(), "2 of 3 lines");
        // Newest first, so the line of the last day comes first.
        EXPECT_EQ(model->index(0, 2).data().toString(), "b.test");

        // An end date on the middle day drops the last day's line; the first day's line fails the
        // text filter.
        dialog.cbTo->setChecked(true);
        dialog.deTo->setDate(QDate(2024, 2, 29));
        ASSERT_EQ(model->rowCount(), 1);
        EXPECT_EQ(model->index(0, 2).data().toString(), "news.example");
        // Unchecking removes the date bound and the two text matches come back.
        dialog.cbTo->setChecked(false);
        EXPECT_EQ(model->rowCount(), 2);

        // The size at close is remembered by the next dialog built.
        dialog.resize(900, 650);
        dialog.reject();
    }
    HistoryDialog again;
    EXPECT_EQ(again.size(), QSize(900, 650));
}

TEST_F(Fixture, PolicyAddEditDelete)
{
    // Delete is not enabled without a selection.
    EXPECT_FALSE(commands.acDeleteWebPolicyUpdate());
    ASSERT_TRUE(WhileModal<PolicyDialog>([&] { commands.acAddWebPolicyExecute(); },
                                         [](PolicyDialog &f) {
                                             // Host only starts unchecked.
                                             EXPECT_FALSE(f.cbHostOnly->isChecked());
                                             f.edURL->setText("ads");
                                             f.accept();
                                         }));
    // A second Add offers the action chosen before; an empty URL is accepted.
    ASSERT_TRUE(WhileModal<PolicyDialog>([&] { commands.acAddWebPolicyExecute(); },
                                         [](PolicyDialog &f) {
                                             EXPECT_TRUE(f.edURL->text().isEmpty());
                                             // Index 1 is "404 error".
                                             f.cbAction->setCurrentIndex(1);
                                             f.accept();
                                         }));
    ASSERT_TRUE(WhileModal<PolicyDialog>([&] { commands.acAddWebPolicyExecute(); },
                                         [](PolicyDialog &f) {
                                             // The action last chosen is offered on the next Add.
                                             EXPECT_EQ(f.cbAction->currentIndex(), 1);
                                             f.edURL->setText("never");
                                             // Cancelled, so only two policies are stored.
                                             f.reject();
                                         }));

    ASSERT_EQ(lists->Policy().size(), 2u);
    // Columns are URL, action and host only.
    EXPECT_EQ(rowTexts(policy, 0), (QStringList{"ads", "Drop request", ""}));
    EXPECT_EQ(RowImage(&policy, 0), imgPolicyDropRequest);
    EXPECT_EQ(rowTexts(policy, 1), (QStringList{"", "404 error", ""}));
    EXPECT_EQ(lists->Policy()[1]->ActionIndex, Error404);

    select(policy, 0);
    EXPECT_TRUE(commands.acDeleteWebPolicyUpdate());
    ASSERT_TRUE(WhileModal<PolicyDialog>([&] { commands.acEditWebPolicyExecute(); },
                                         [](PolicyDialog &f) {
                                             f.cbAction->setCurrentIndex(1);
                                             f.cbHostOnly->setChecked(true);
                                             f.accept();
                                         }));
    // Host only shows as "Yes" once set.
    EXPECT_EQ(rowTexts(policy, 0), (QStringList{"ads", "404 error", "Yes"}));
    EXPECT_TRUE(lists->Policy()[0]->HostOnly);
    // Editing again shows the entry's "host only" as it is.
    ASSERT_TRUE(WhileModal<PolicyDialog>([&] { commands.acEditWebPolicyExecute(); },
                                         [](PolicyDialog &f) {
                                             EXPECT_TRUE(f.cbHostOnly->isChecked());
                                             f.reject();
                                         }));
    EXPECT_EQ(RowImage(&policy, 0), imgPolicyError404);
    // The store keeps the action's text alongside its index.
    EXPECT_EQ(lists->Policy()[0]->Action, "404 error");

    answer = false;
    // Cancel keeps the entry.
    commands.acDeleteWebPolicyExecute();
    EXPECT_EQ(lists->Policy().size(), 2u);
    answer = true;
    commands.acDeleteWebPolicyExecute();
    // The question names the entry's URL.
    EXPECT_EQ(questions.last(), "Attention: Delete policy - ads");
    ASSERT_EQ(lists->Policy().size(), 1u);
    EXPECT_EQ(RowCount(&policy), 1);
}

TEST(ProxyDialogs, CaptionsAndInitialStates)
{
    UserDialog user;
    EXPECT_EQ(user.windowTitle(), "User");
    // Each dialog keeps a fixed size and every text fits in it.
    testsupport::ExpectFixedSizeAndTextsFit(user);
    EXPECT_EQ(user.Period(), UserPeriod{});
    EXPECT_FALSE(user.sePeriodDay->isEnabled());
    EXPECT_TRUE(user.rbDownload->isChecked());
    EXPECT_TRUE(user.cbEnabled->isChecked());
    // A doubled ampersand shows as one; a single one would mark a shortcut.
    EXPECT_EQ(user.rbUploadDownload->text(), "Upload && Download");
    PolicyDialog policy;
    EXPECT_EQ(policy.windowTitle(), "WEB Policy");
    EXPECT_EQ(policy.cbAction->count(), 2);
    EXPECT_EQ(policy.cbAction->itemText(0), "Drop request");
    EXPECT_EQ(policy.cbAction->itemText(1), "404 error");
    HistoryDialog history;
    EXPECT_EQ(history.windowTitle(), "History");
    // Close is the default button, so Enter closes the history dialog.
    EXPECT_TRUE(history.btClose->isDefault());
}
