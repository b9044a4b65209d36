/*
 * Carries out the users and web policy commands of the main window on two tree views and the
 * shared lists. Each command finds its record through the selected row's index, copies what a
 * dialog needs under the lists' mutex, runs the modal dialog with the mutex released, and writes
 * back under the mutex again, so sessions are not held up while a box is open. Rows and records
 * are appended or erased at the same index within one command, which keeps row i showing record i.
 */
#include "AdminCommandsUnit.h"

#include "AdminTextUnit.h"
#include "TextUnit.h"
#include "UserUnit.h"
#include "WEBHistoryUnit.h"
#include "WEBPolicyUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTreeWidget>

namespace zelto::proxy {

namespace {

// Values typed into a one-line edit may still hold pasted line breaks.
std::string editText(const QLineEdit *edit)
{
    return StripLineBreaks(FromQString(edit->text()));
}

} // namespace

ProxyAdminCommands::ProxyAdminCommands(std::shared_ptr<ProxyLists> lists, QTreeWidget *lwUsers,
                                       QTreeWidget *lwPolicy, TUserForm *userForm,
                                       TWEBPolicyForm *policyForm, TWEBHistoryForm *historyForm,
                                       ImageProvider images, Asker ask, QObject *parent)
    : QObject(parent), lists_(std::move(lists)), lwUsers_(lwUsers), lwPolicy_(lwPolicy),
      userForm_(userForm), policyForm_(policyForm), historyForm_(historyForm),
      images_(std::move(images)), ask_(std::move(ask))
{
}

bool ProxyAdminCommands::AskOkCancel(QWidget *parent, const QString &text, const QString &caption)
{
    // Only OK gives true; Cancel or a box closed without an answer gives false, and OK is the
    // default button, so Enter confirms.
    return QMessageBox::question(parent, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Ok) == QMessageBox::Ok;
}

int ProxyAdminCommands::selectedUserRow() const
{
    const auto selected = lwUsers_->selectedItems();
    // Only the first selected item counts, and its top-level index is also the record's index in
    // the list because rows are never sorted; no selection gives -1.
    return selected.isEmpty() ? -1 : lwUsers_->indexOfTopLevelItem(selected.first());
}

int ProxyAdminCommands::selectedPolicyRow() const
{
    const auto selected = lwPolicy_->selectedItems();
    return selected.isEmpty() ? -1 : lwPolicy_->indexOfTopLevelItem(selected.first());
}

// True exactly when a row is selected, the same test the execute methods make before they touch a
// record.
bool ProxyAdminCommands::acUserEditUpdate() const { return selectedUserRow() >= 0; }
bool ProxyAdminCommands::acDeleteWebPolicyUpdate() const { return selectedPolicyRow() >= 0; }

void ProxyAdminCommands::setImage(QTreeWidgetItem *item, int index)
{
    // The index is stored even without an image provider, so a row's picture can be checked by its
    // number alone.
    item->setData(0, ImageIndexRole, index);
    if (images_)
        item->setIcon(0, images_(index));
}

void ProxyAdminCommands::fillUserRow(QTreeWidgetItem *item, const ProxyUser &user,
                                     bool withTraffic)
{
    item->setText(0, ToQString(user.Name));
    item->setText(1, ToQString(user.IP));
    item->setText(2, ToQString(FormatTraffic(user.MaxTraffic)));
    // Without traffic, column 3 keeps whatever it held: a new row's caller writes it, and an
    // edited row keeps the counter it showed.
    if (withTraffic)
        item->setText(3, ToQString(FormatTraffic(user.CurrentTraffic)));
    setImage(item, user.Enabled ? ImageUserEnabled : ImageUserDisabled);
}

void ProxyAdminCommands::fillPolicyRow(QTreeWidgetItem *item, const PolicyEntry &entry)
{
    item->setText(0, ToQString(entry.URL));
    item->setText(1, ToQString(entry.Action));
    // Only the two known actions have a picture of their own.
    setImage(item, entry.ActionIndex == Error404 ? ImagePolicy404 : ImagePolicyDrop);
}

// Both views are emptied first, then the lock is held across the whole fill, so every row is built
// from one consistent state of the lists.
void ProxyAdminCommands::RebuildRows()
{
    lwUsers_->clear();
    lwPolicy_->clear();
    std::lock_guard lock(lists_->Mutex);
    for (const auto &user : lists_->Users)
        fillUserRow(new QTreeWidgetItem(lwUsers_), *user, true);
    for (const auto &entry : lists_->Policy)
        fillPolicyRow(new QTreeWidgetItem(lwPolicy_), *entry);
}

// The row is found by pointer identity rather than by name or IP, and the counter is read in the
// same locked step; the cell is written after the lock is released. Example: a user erased from
// index 2 is no longer found, row stays -1 and nothing is shown.
void ProxyAdminCommands::ShowUserTraffic(const UserPtr &user)
{
    int row = -1;
    int64_t traffic = 0;
    {
        std::lock_guard lock(lists_->Mutex);
        for (std::size_t i = 0; i < lists_->Users.size(); ++i)
            if (lists_->Users[i] == user) {
                row = int(i);
                break;
            }
        traffic = user->CurrentTraffic;
    }
    if (QTreeWidgetItem *item = row >= 0 ? lwUsers_->topLevelItem(row) : nullptr)
        item->setText(3, ToQString(FormatTraffic(traffic)));
}

void ProxyAdminCommands::readUserForm(ProxyUser &user, int64_t previousLimit)
{
    // Name and IP are cut to MaxNameLength; the typed limit goes to MaxTrafficFromDialog together
    // with the previous limit, which is 0 for a new user.
    user.Name = CutText(editText(userForm_->edUserName), MaxNameLength);
    user.IP = CutText(editText(userForm_->edIP), MaxNameLength);
    user.MaxTraffic = MaxTrafficFromDialog(editText(userForm_->edMaxTraffic), previousLimit);
    user.Enabled = userForm_->cbEnabled->isChecked();
    user.TrafficType = userForm_->SelectedTrafficType();
}

void ProxyAdminCommands::acUserAddExecute()
{
    userForm_->edUserName->clear();
    userForm_->edIP->clear();
    userForm_->edMaxTraffic->clear();
    userForm_->cbEnabled->setChecked(true);
    // Cancel leaves both the lists and the view untouched.
    if (userForm_->exec() != QDialog::Accepted)
        return;
    auto user = std::make_shared<ProxyUser>();
    readUserForm(*user, 0);
    auto *item = new QTreeWidgetItem;
    fillUserRow(item, *user, false);
    item->setText(3, QStringLiteral("0"));
    {
        std::lock_guard lock(lists_->Mutex);
        // The record goes on the end of the list and its row on the end of the view, so both get
        // the same index.
        lists_->Users.push_back(user);
    }
    lwUsers_->addTopLevelItem(item);
}

void ProxyAdminCommands::acUserEditExecute()
{
    const int row = selectedUserRow();
    if (row < 0)
        return;
    UserPtr user;
    ProxyUser shown;
    {
        // The copy is taken under the lock so the dialog shows one consistent record; the dialog
        // then runs without the lock.
        std::lock_guard lock(lists_->Mutex);
        user = lists_->Users[std::size_t(row)];
        shown = *user;
    }
    userForm_->edUserName->setText(ToQString(shown.Name));
    userForm_->edIP->setText(ToQString(shown.IP));
    userForm_->edMaxTraffic->setText(ToQString(MaxTrafficToDialogText(shown.MaxTraffic)));
    userForm_->cbEnabled->setChecked(shown.Enabled);
    userForm_->SelectTrafficType(shown.TrafficType);
    if (userForm_->exec() != QDialog::Accepted)
        return;
    // The counter and the history may have grown meanwhile: only the dialog's
    // fields are stored.
    ProxyUser edited;
    readUserForm(edited, shown.MaxTraffic);
    {
        std::lock_guard lock(lists_->Mutex);
        user->Name = edited.Name;
        user->IP = edited.IP;
        user->MaxTraffic = edited.MaxTraffic;
        user->Enabled = edited.Enabled;
        user->TrafficType = edited.TrafficType;
    }
    // The row is refilled from the edited copy without traffic, so its counter cell keeps the last
    // value shown.
    if (QTreeWidgetItem *item = lwUsers_->topLevelItem(row))
        fillUserRow(item, edited, false);
}

void ProxyAdminCommands::acUserDelExecute()
{
    const int row = selectedUserRow();
    if (row < 0)
        return;
    QTreeWidgetItem *item = lwUsers_->topLevelItem(row);
    // The question names the row's first column; declining leaves both the record and the row in
    // place.
    if (!ask_(QStringLiteral("Delete user - ") + item->text(0), QStringLiteral("Attention")))
        return;
    {
        std::lock_guard lock(lists_->Mutex);
        // Erasing at the row's index and then deleting that same item keeps every later row
        // aligned with its record.
        lists_->Users.erase(lists_->Users.begin() + row);
    }
    delete item;
}

void ProxyAdminCommands::acEnableUserExecute()
{
    const int row = selectedUserRow();
    if (row < 0)
        return;
    bool enabled;
    {
        std::lock_guard lock(lists_->Mutex);
        // The flip and the read of the new state happen under one lock, so the picture shows the
        // state actually stored.
        auto &user = *lists_->Users[std::size_t(row)];
        user.Enabled = !user.Enabled;
        enabled = user.Enabled;
    }
    setImage(lwUsers_->topLevelItem(row), enabled ? ImageUserEnabled : ImageUserDisabled);
}

void ProxyAdminCommands::acResetTrafficExecute()
{
    const int row = selectedUserRow();
    if (row < 0)
        return;
    {
        std::lock_guard lock(lists_->Mutex);
        // Only the counter is zeroed; the limit, the history and the enabled state stay as they
        // are.
        lists_->Users[std::size_t(row)]->CurrentTraffic = 0;
    }
    lwUsers_->topLevelItem(row)->setText(3, QStringLiteral("0"));
}

void ProxyAdminCommands::acUserHistoryExecute()
{
    const int row = selectedUserRow();
    if (row < 0)
        return;
    UserPtr user;
    std::vector<std::string> lines;
    {
        std::lock_guard lock(lists_->Mutex);
        user = lists_->Users[std::size_t(row)];
        // The history is copied so the dialog can show it while sessions go on appending under the
        // lock.
        lines = user->History;
    }
    historyForm_->ShowLines(lines);
    if (historyForm_->exec() != QDialog::Accepted)
        return;
    // "Clear" also removes lines that sessions added while the dialog was open.
    std::lock_guard lock(lists_->Mutex);
    user->History.clear();
}

void ProxyAdminCommands::acAddWebPolicyExecute()
{
    policyForm_->edURL->clear();
    if (policyForm_->exec() != QDialog::Accepted)
        return;
    auto entry = std::make_shared<PolicyEntry>();
    // Action keeps the combo's text and ActionIndex its position; fillPolicyRow picks the picture
    // from the index alone.
    entry->URL = editText(policyForm_->edURL);
    entry->Action = FromQString(policyForm_->cbAction->currentText());
    entry->ActionIndex = policyForm_->cbAction->currentIndex();
    auto *item = new QTreeWidgetItem;
    fillPolicyRow(item, *entry);
    {
        std::lock_guard lock(lists_->Mutex);
        lists_->Policy.push_back(entry);
    }
    lwPolicy_->addTopLevelItem(item);
}

void ProxyAdminCommands::acEditWebPolicyExecute()
{
    const int row = selectedPolicyRow();
    if (row < 0)
        return;
    PolicyPtr entry;
    PolicyEntry shown;
    {
        std::lock_guard lock(lists_->Mutex);
        entry = lists_->Policy[std::size_t(row)];
        shown = *entry;
    }
    policyForm_->edURL->setText(ToQString(shown.URL));
    // An action number from a file that names no item shows the first one.
    const bool known = shown.ActionIndex >= 0 && shown.ActionIndex < policyForm_->cbAction->count();
    policyForm_->cbAction->setCurrentIndex(known ? shown.ActionIndex : 0);
    if (policyForm_->exec() != QDialog::Accepted)
        return;
    PolicyEntry edited;
    edited.URL = editText(policyForm_->edURL);
    edited.Action = FromQString(policyForm_->cbAction->currentText());
    edited.ActionIndex = policyForm_->cbAction->currentIndex();
    {
        // The whole entry is replaced, URL, action text and index together, in one locked step.
        std::lock_guard lock(lists_->Mutex);
        *entry = edited;
    }
    fillPolicyRow(lwPolicy_->topLevelItem(row), edited);
}

void ProxyAdminCommands::acDeleteWebPolicyExecute()
{
    const int row = selectedPolicyRow();
    if (row < 0)
        return;
    QTreeWidgetItem *item = lwPolicy_->topLevelItem(row);
    // As with users, the question names the row's URL and declining changes nothing.
    if (!ask_(QStringLiteral("Delete policy - ") + item->text(0), QStringLiteral("Attention")))
        return;
    {
        std::lock_guard lock(lists_->Mutex);
        lists_->Policy.erase(lists_->Policy.begin() + row);
    }
    delete item;
}

} // namespace zelto::proxy
