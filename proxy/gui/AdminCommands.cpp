/*
 * Runs the main window's user and web-policy commands: each fills a dialog from a copy of what the
 * lists hold, runs it modally, and hands the accepted fields to ListEdits, then refreshes the
 * matching list model so the views show the change. The views' selection models give a row number,
 * which UsersModel or PolicyModel turns into a user or policy record. Every command first builds a
 * RowsChangedAtEnd guard, so RowsChanged is emitted on every way out, including a cancelled
 * dialog, a refused question or an empty selection. The history command differs: ListEdits hands
 * the history to a callback, which opens the dialog later and checks a QPointer first.
 */
#include "proxy/gui/AdminCommands.h"

#include "common/core/Text.h"
#include "proxy/gui/HistoryDialog.h"
#include "proxy/gui/PolicyDialog.h"
#include "proxy/gui/UserDialog.h"
#include "proxy/views/PolicyModel.h"
#include "proxy/views/UsersModel.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>

#include <algorithm>

namespace zelto::proxy {

namespace {

// Values typed into a one-line edit may still hold pasted line breaks.
std::string editText(const QLineEdit *edit)
{
    return StripLineBreaks(FromQString(edit->text()));
}

// The selected row, or -1.
int selectedRow(const QAbstractItemView *list)
{
    // A view with no selection model counts as having nothing selected; with several rows selected
    // only the first is used.
    const QItemSelectionModel *selection = list->selectionModel();
    const QModelIndexList rows = selection ? selection->selectedRows() : QModelIndexList();
    // The -1 for no selection is passed on to the models unchecked by selectedUser and
    // selectedPolicy, whose callers treat a null record as nothing selected.
    return rows.isEmpty() ? -1 : rows.first().row();
}

// Emits RowsChanged when a command ends, whichever way it ends.
class RowsChangedAtEnd
{
public:
    explicit RowsChangedAtEnd(AdminCommands *commands) : commands_(commands) {}
    // Emitted from the destructor, so it comes after the command's last step (such as the model's
    // Refresh), whichever return is taken.
    ~RowsChangedAtEnd() { emit commands_->RowsChanged(); }
    RowsChangedAtEnd(const RowsChangedAtEnd &) = delete;
    RowsChangedAtEnd &operator=(const RowsChangedAtEnd &) = delete;

private:
    AdminCommands *commands_;
};

} // namespace

AdminCommands::AdminCommands(std::shared_ptr<ProxyLists> lists, ListEdits *edits,
                             UsersModel *usersModel, QAbstractItemView *lwUsers,
                             PolicyModel *policyModel, QAbstractItemView *lwPolicy,
                             UserDialog *userForm, PolicyDialog *policyForm,
                             HistoryDialog *historyForm, Asker ask, QObject *parent)
    : QObject(parent), lists_(std::move(lists)), edits_(edits), usersModel_(usersModel),
      lwUsers_(lwUsers), policyModel_(policyModel), lwPolicy_(lwPolicy), userForm_(userForm),
      policyForm_(policyForm), historyForm_(historyForm), ask_(std::move(ask))
{
    // The history dialog's Clear confirmation goes through the same Asker as the delete questions,
    // so replacing the asker replaces both.
    historyForm_->AskOkCancel = ask_;
}

bool AdminCommands::AskOkCancel(QWidget *parent, const QString &text, const QString &caption)
{
    // Ok is the default button; any answer other than Ok, Cancel included, gives false.
    return QMessageBox::question(parent, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Ok) == QMessageBox::Ok;
}

UserPtr AdminCommands::selectedUser() const
{
    // A null result means no user is selected, and every user command then returns without change.
    return usersModel_->User(selectedRow(lwUsers_));
}

PolicyPtr AdminCommands::selectedPolicy() const
{
    return policyModel_->Entry(selectedRow(lwPolicy_));
}

bool AdminCommands::acUserEditUpdate() const
{
    // Only a selected row is checked, not whether the model maps it to a record, so the command
    // can be enabled while selectedUser still returns null.
    return selectedRow(lwUsers_) >= 0;
}
bool AdminCommands::acDeleteWebPolicyUpdate() const
{
    return selectedRow(lwPolicy_) >= 0;
}

void AdminCommands::RefreshRows()
{
    // Both models reread the lists, as needed after settings have been loaded into them.
    usersModel_->Refresh();
    policyModel_->Refresh();
}

UserFields AdminCommands::readUserForm() const
{
    UserFields fields;
    // Line breaks are stripped before the cut, so Name and IP fit MaxNameLength after cleaning.
    fields.Name = CutText(editText(userForm_->edUserName), MaxNameLength);
    fields.IP = CutText(editText(userForm_->edIP), MaxNameLength);
    fields.MaxTraffic = userForm_->MaxTraffic();
    fields.Enabled = userForm_->cbEnabled->isChecked();
    fields.TrafficType = userForm_->SelectedTrafficType();
    fields.Period = userForm_->Period();
    return fields;
}

PolicyEntry AdminCommands::readPolicyForm() const
{
    PolicyEntry entry;
    entry.URL = editText(policyForm_->edURL);
    entry.Action = FromQString(policyForm_->cbAction->currentText());
    // Both the action's text and its index are kept; acEditWebPolicyExecute preselects by the
    // index only.
    entry.ActionIndex = policyForm_->cbAction->currentIndex();
    entry.HostOnly = policyForm_->cbHostOnly->isChecked();
    return entry;
}

void AdminCommands::acUserAddExecute()
{
    const RowsChangedAtEnd changed(this);
    // The dialog is reused between commands, so its fields are reset here: empty name, IP and
    // limit, the user enabled, nothing unread.
    userForm_->edUserName->clear();
    userForm_->edIP->clear();
    userForm_->ClearMaxTraffic();
    userForm_->cbEnabled->setChecked(true);
    userForm_->ShowUnread({}, {});
    if (userForm_->exec() != QDialog::Accepted)
        return;
    edits_->AddUser(readUserForm());
    usersModel_->Refresh();
}

void AdminCommands::acUserEditExecute()
{
    const RowsChangedAtEnd changed(this);
    const UserPtr user = selectedUser();
    if (!user)
        return;
    // A copy of the record's fields, so the dialog is filled without holding on to the lists while
    // it is open.
    const UserFields shown = lists_->Fields(user);
    userForm_->edUserName->setText(ToQString(shown.Name));
    userForm_->edIP->setText(ToQString(shown.IP));
    userForm_->ShowMaxTraffic(shown.MaxTraffic);
    userForm_->cbEnabled->setChecked(shown.Enabled);
    userForm_->SelectTrafficType(shown.TrafficType);
    userForm_->ShowPeriod(shown.Period);
    // StillUnread later returns what of this is left for SetFields, together with the dialog's
    // fields.
    userForm_->ShowUnread(lists_->Unread(user), shown.IP);
    if (userForm_->exec() != QDialog::Accepted)
        return;
    // Sessions may have counted and recorded meanwhile: only the dialog's
    // fields are stored, and the "Current traffic" cell keeps its text.
    edits_->SetFields(user, readUserForm(), userForm_->StillUnread());
    usersModel_->Refresh();
}

void AdminCommands::acUserDelExecute()
{
    const RowsChangedAtEnd changed(this);
    const UserPtr user = selectedUser();
    // The name in the question is read fresh from the lists; a refused question leaves the user in
    // place.
    if (!user || !ask_(QStringLiteral("Delete user - ") + ToQString(lists_->Fields(user).Name),
                       QStringLiteral("Attention")))
        return;
    // A session still holding the record goes on counting into it, detached.
    edits_->RemoveUser(user);
    usersModel_->Refresh();
}

void AdminCommands::acEnableUserExecute()
{
    const RowsChangedAtEnd changed(this);
    const UserPtr user = selectedUser();
    if (!user)
        return;
    edits_->ToggleEnabled(user);
    usersModel_->Refresh();
}

void AdminCommands::acResetTrafficExecute()
{
    const RowsChangedAtEnd changed(this);
    const UserPtr user = selectedUser();
    if (!user)
        return;
    edits_->ResetTraffic(user);
    usersModel_->Refresh();
}

void AdminCommands::acUserHistoryExecute()
{
    // Covers the early return for no selection; the dialog's own RowsChanged comes from the guard
    // inside the callback.
    const RowsChangedAtEnd changed(this);
    const UserPtr user = selectedUser();
    if (!user)
        return;
    // From a service the history comes a moment later; the dialog opens
    // then, unless the window has gone meanwhile.
    edits_->FetchHistory(
        user, [this, guard = QPointer<AdminCommands>(this), user](UrlHistory history) {
            if (!guard)
                return;
            // This guard emits a second RowsChanged once the delayed dialog has closed, since the
            // outer one fired when FetchHistory returned.
            const RowsChangedAtEnd changed(this);
            historyForm_->ShowHistory(std::move(history), ToQString(lists_->Fields(user).Name));
            if (historyForm_->exec() != QDialog::Accepted)
                return;
            // "Clear", once confirmed, also removes lines that sessions added
            // while the dialog was open.
            edits_->ClearHistory(user);
        });
}

void AdminCommands::acAddWebPolicyExecute()
{
    const RowsChangedAtEnd changed(this);
    // Only the URL is cleared; the action and HostOnly box keep what the dialog last showed.
    policyForm_->edURL->clear();
    if (policyForm_->exec() != QDialog::Accepted)
        return;
    edits_->AddPolicy(readPolicyForm());
    policyModel_->Refresh();
}

void AdminCommands::acEditWebPolicyExecute()
{
    const RowsChangedAtEnd changed(this);
    const PolicyPtr entry = selectedPolicy();
    if (!entry)
        return;
    // A copy, as for users, so the form is filled from a snapshot.
    const PolicyEntry shown = lists_->PolicyCopy(entry);
    policyForm_->edURL->setText(ToQString(shown.URL));
    // An action number from a file that names no item shows the first one.
    const bool known = shown.ActionIndex >= 0 && shown.ActionIndex < policyForm_->cbAction->count();
    policyForm_->cbAction->setCurrentIndex(known ? shown.ActionIndex : 0);
    policyForm_->cbHostOnly->setChecked(shown.HostOnly);
    if (policyForm_->exec() != QDialog::Accepted)
        return;
    edits_->SetPolicy(entry, readPolicyForm());
    policyModel_->Refresh();
}

void AdminCommands::acDeleteWebPolicyExecute()
{
    const RowsChangedAtEnd changed(this);
    const PolicyPtr entry = selectedPolicy();
    // The question is asked only when an entry is selected, and its URL comes from a fresh copy.
    if (!entry ||
        !ask_(QStringLiteral("Delete policy - ") + ToQString(lists_->PolicyCopy(entry).URL),
              QStringLiteral("Attention")))
        return;
    edits_->RemovePolicy(entry);
    policyModel_->Refresh();
}

} // namespace zelto::proxy
