/*
 * Runs the same user and web-policy commands directly against QTreeWidget rows and the ProxyLists,
 * without models or an edit layer. A command copies the selected record under lists_->Mutex, fills
 * the dialog from the copy, runs it with the lock released, writes the accepted fields back under
 * the lock, and then updates its tree row itself. Tree rows lead back to records through RowUser
 * and RowPolicy, and a deleted row is removed from both the lists and the tree. Sessions that
 * count into the same records can therefore keep working while a dialog is open.
 */
#include "proxy/gui/AdminCommandsUnit.h"

#include "common/core/TextUnit.h"
#include "proxy/gui/ProxyImagesUnit.h"
#include "proxy/gui/ProxyViewUnit.h"
#include "proxy/gui/UserUnit.h"
#include "proxy/gui/WEBHistoryUnit.h"
#include "proxy/gui/WEBPolicyUnit.h"
#include "proxy/model/AdminTextUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTreeWidget>

#include <algorithm>

namespace zelto::proxy {

namespace {

// Values typed into a one-line edit may still hold pasted line breaks.
std::string editText(const QLineEdit *edit)
{
    return StripLineBreaks(FromQString(edit->text()));
}

// Gives the item itself rather than a row number; nullptr when nothing is selected, else the first
// selected item.
QTreeWidgetItem *selectedRow(const QTreeWidget *list)
{
    const auto selected = list->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

template <typename Record>
void eraseRecord(std::vector<std::shared_ptr<Record>> &records, const std::shared_ptr<Record> &r)
{
    // Erase-remove drops every element equal to r, so a pointer listed twice goes entirely; a
    // record not in the vector leaves it as it was.
    records.erase(std::remove(records.begin(), records.end(), r), records.end());
}

} // namespace

ProxyAdminCommands::ProxyAdminCommands(std::shared_ptr<ProxyLists> lists, QTreeWidget *lwUsers,
                                       QTreeWidget *lwPolicy, TUserForm *userForm,
                                       TWEBPolicyForm *policyForm, TWEBHistoryForm *historyForm,
                                       Asker ask, QObject *parent)
    : QObject(parent), lists_(std::move(lists)), lwUsers_(lwUsers), lwPolicy_(lwPolicy),
      userForm_(userForm), policyForm_(policyForm), historyForm_(historyForm), ask_(std::move(ask))
{}

bool ProxyAdminCommands::AskOkCancel(QWidget *parent, const QString &text, const QString &caption)
{
    return QMessageBox::question(parent, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Ok) == QMessageBox::Ok;
}

UserPtr ProxyAdminCommands::selectedUser() const
{
    const QTreeWidgetItem *row = selectedRow(lwUsers_);
    // A row is turned back into its record through the lists; a null result makes the commands
    // return without change.
    return row ? RowUser(row, *lists_) : nullptr;
}

PolicyPtr ProxyAdminCommands::selectedPolicy() const
{
    const QTreeWidgetItem *row = selectedRow(lwPolicy_);
    return row ? RowPolicy(row, *lists_) : nullptr;
}

bool ProxyAdminCommands::acUserEditUpdate() const
{
    return selectedRow(lwUsers_) != nullptr;
}
bool ProxyAdminCommands::acDeleteWebPolicyUpdate() const
{
    return selectedRow(lwPolicy_) != nullptr;
}

void ProxyAdminCommands::RebuildRows()
{
    // Both trees are emptied, then refilled from copies of the pointer vectors taken under the
    // lock, so the rows are built after the mutex is released.
    lwUsers_->clear();
    lwPolicy_->clear();
    std::vector<UserPtr> users;
    std::vector<PolicyPtr> policy;
    {
        std::lock_guard lock(lists_->Mutex);
        users = lists_->Users;
        policy = lists_->Policy;
    }
    for (const auto &user : users)
        AddUserRow(lwUsers_, user, *lists_);
    for (const auto &entry : policy)
        AddPolicyRow(lwPolicy_, entry, *lists_);
}

void ProxyAdminCommands::readUserForm(ProxyUser &user, int64_t previousLimit) const
{
    user.Name = CutText(editText(userForm_->edUserName), MaxNameLength);
    user.IP = CutText(editText(userForm_->edIP), MaxNameLength);
    // The previous limit goes to MaxTrafficFromDialog along with the typed text: 0 for a new user,
    // the limit shown in the dialog when editing.
    user.MaxTraffic = MaxTrafficFromDialog(editText(userForm_->edMaxTraffic), previousLimit);
    user.Enabled = userForm_->cbEnabled->isChecked();
    user.TrafficType = userForm_->SelectedTrafficType();
}

void ProxyAdminCommands::readPolicyForm(PolicyEntry &entry) const
{
    entry.URL = editText(policyForm_->edURL);
    entry.Action = FromQString(policyForm_->cbAction->currentText());
    entry.ActionIndex = policyForm_->cbAction->currentIndex();
}

void ProxyAdminCommands::acUserAddExecute()
{
    userForm_->edUserName->clear();
    userForm_->edIP->clear();
    userForm_->edMaxTraffic->clear();
    userForm_->cbEnabled->setChecked(true);
    if (userForm_->exec() != QDialog::Accepted)
        return;
    auto user = std::make_shared<ProxyUser>();
    readUserForm(*user, 0);
    {
        std::lock_guard lock(lists_->Mutex);
        lists_->Users.push_back(user);
    }
    // The new row's current-traffic cell is set to "0" explicitly after the row is added.
    AddUserRow(lwUsers_, user, *lists_)->setText(CurrentTrafficColumn, QStringLiteral("0"));
}

void ProxyAdminCommands::acUserEditExecute()
{
    const UserPtr user = selectedUser();
    if (!user)
        return;
    ProxyUser shown;
    {
        std::lock_guard lock(lists_->Mutex);
        // The whole record is copied under the lock, so the dialog is filled from a consistent
        // snapshot.
        shown = *user;
    }
    userForm_->edUserName->setText(ToQString(shown.Name));
    userForm_->edIP->setText(ToQString(shown.IP));
    userForm_->edMaxTraffic->setText(ToQString(MaxTrafficToDialogText(shown.MaxTraffic)));
    userForm_->cbEnabled->setChecked(shown.Enabled);
    userForm_->SelectTrafficType(shown.TrafficType);
    if (userForm_->exec() != QDialog::Accepted)
        return;
    // Sessions may have counted and recorded meanwhile: only the dialog's
    // fields are stored, and the "Current traffic" cell keeps its text.
    ProxyUser edited;
    // The dialog is read into a separate record, so only the five fields below are written back,
    // and the record's CurrentTraffic and History stay as sessions left them.
    readUserForm(edited, shown.MaxTraffic);
    {
        std::lock_guard lock(lists_->Mutex);
        user->Name = edited.Name;
        user->IP = edited.IP;
        user->MaxTraffic = edited.MaxTraffic;
        user->Enabled = edited.Enabled;
        user->TrafficType = edited.TrafficType;
    }
    // The row is found by record rather than by selection; the traffic cell's text is saved and
    // put back around FillUserRow.
    if (QTreeWidgetItem *row = FindUserRow(lwUsers_, user.get())) {
        const QString traffic = row->text(CurrentTrafficColumn);
        FillUserRow(row, user, *lists_);
        row->setText(CurrentTrafficColumn, traffic);
    }
}

void ProxyAdminCommands::acUserDelExecute()
{
    QTreeWidgetItem *row = selectedRow(lwUsers_);
    // The question names the user by the row's first column, not by the record.
    if (!row || !ask_(QStringLiteral("Delete user - ") + row->text(0), QStringLiteral("Attention")))
        return;
    // A session still holding the record goes on counting into it, detached.
    if (const UserPtr user = RowUser(row, *lists_)) {
        std::lock_guard lock(lists_->Mutex);
        eraseRecord(lists_->Users, user);
    }
    // The tree item is deleted even when RowUser found no record for it.
    delete row;
}

void ProxyAdminCommands::acEnableUserExecute()
{
    const UserPtr user = selectedUser();
    if (!user)
        return;
    bool enabled;
    {
        std::lock_guard lock(lists_->Mutex);
        // Toggled and read back under one lock, so the row's image shows exactly the value stored.
        user->Enabled = !user->Enabled;
        enabled = user->Enabled;
    }
    // Not null here: selectedUser has just found a selected row.
    SetRowImage(selectedRow(lwUsers_), enabled ? imgUserEnabled : imgUserDisabled);
}

void ProxyAdminCommands::acResetTrafficExecute()
{
    const UserPtr user = selectedUser();
    if (!user)
        return;
    {
        std::lock_guard lock(lists_->Mutex);
        // Only the count is reset; the limit and history stay.
        user->CurrentTraffic = 0;
    }
    selectedRow(lwUsers_)->setText(CurrentTrafficColumn, QStringLiteral("0"));
}

void ProxyAdminCommands::acUserHistoryExecute()
{
    const UserPtr user = selectedUser();
    if (!user)
        return;
    std::vector<std::string> lines;
    {
        std::lock_guard lock(lists_->Mutex);
        // The history is copied so the dialog shows it without holding the mutex.
        lines = user->History;
    }
    historyForm_->ShowLines(lines);
    if (historyForm_->exec() != QDialog::Accepted)
        return;
    // "Clear" also removes lines that sessions added while the dialog was open.
    std::lock_guard lock(lists_->Mutex);
    // The lock taken above is held until the function returns, covering only this clear.
    user->History.clear();
}

void ProxyAdminCommands::acAddWebPolicyExecute()
{
    policyForm_->edURL->clear();
    if (policyForm_->exec() != QDialog::Accepted)
        return;
    auto entry = std::make_shared<PolicyEntry>();
    // A new entry takes the URL and the action's text and index from the dialog.
    readPolicyForm(*entry);
    {
        std::lock_guard lock(lists_->Mutex);
        lists_->Policy.push_back(entry);
    }
    AddPolicyRow(lwPolicy_, entry, *lists_);
}

void ProxyAdminCommands::acEditWebPolicyExecute()
{
    const PolicyPtr entry = selectedPolicy();
    if (!entry)
        return;
    PolicyEntry shown;
    {
        std::lock_guard lock(lists_->Mutex);
        shown = *entry;
    }
    policyForm_->edURL->setText(ToQString(shown.URL));
    // An action number from a file that names no item shows the first one.
    const bool known = shown.ActionIndex >= 0 && shown.ActionIndex < policyForm_->cbAction->count();
    policyForm_->cbAction->setCurrentIndex(known ? shown.ActionIndex : 0);
    if (policyForm_->exec() != QDialog::Accepted)
        return;
    PolicyEntry edited;
    readPolicyForm(edited);
    {
        // The entry is replaced under the lock, as it was copied under it before the dialog
        // opened.
        std::lock_guard lock(lists_->Mutex);
        *entry = edited;
    }
    // The selected row is refilled from the updated record.
    FillPolicyRow(selectedRow(lwPolicy_), entry, *lists_);
}

void ProxyAdminCommands::acDeleteWebPolicyExecute()
{
    QTreeWidgetItem *row = selectedRow(lwPolicy_);
    if (!row ||
        !ask_(QStringLiteral("Delete policy - ") + row->text(0), QStringLiteral("Attention")))
        return;
    // Removed from the lists first, under the lock; the row is deleted afterwards either way.
    if (const PolicyPtr entry = RowPolicy(row, *lists_)) {
        std::lock_guard lock(lists_->Mutex);
        eraseRecord(lists_->Policy, entry);
    }
    delete row;
}

} // namespace zelto::proxy
