#include "proxy/gui/AdminCommands.h"

#include "common/core/Text.h"
#include "proxy/gui/HistoryDialog.h"
#include "proxy/gui/PolicyDialog.h"
#include "proxy/gui/ProxyImages.h"
#include "proxy/gui/ProxyView.h"
#include "proxy/gui/UserDialog.h"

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

QTreeWidgetItem *selectedRow(const QTreeWidget *list)
{
    const auto selected = list->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

// Emits RowsChanged when a command ends, whichever way it ends.
class RowsChangedAtEnd
{
public:
    explicit RowsChangedAtEnd(AdminCommands *commands) : commands_(commands) {}
    ~RowsChangedAtEnd() { emit commands_->RowsChanged(); }
    RowsChangedAtEnd(const RowsChangedAtEnd &) = delete;
    RowsChangedAtEnd &operator=(const RowsChangedAtEnd &) = delete;

private:
    AdminCommands *commands_;
};

} // namespace

AdminCommands::AdminCommands(std::shared_ptr<ProxyLists> lists, QTreeWidget *lwUsers,
                             QTreeWidget *lwPolicy, UserDialog *userForm, PolicyDialog *policyForm,
                             HistoryDialog *historyForm, Asker ask, QObject *parent)
    : QObject(parent), lists_(std::move(lists)), lwUsers_(lwUsers), lwPolicy_(lwPolicy),
      userForm_(userForm), policyForm_(policyForm), historyForm_(historyForm), ask_(std::move(ask))
{
    historyForm_->AskOkCancel = ask_;
}

bool AdminCommands::AskOkCancel(QWidget *parent, const QString &text, const QString &caption)
{
    return QMessageBox::question(parent, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Ok) == QMessageBox::Ok;
}

UserPtr AdminCommands::selectedUser() const
{
    const QTreeWidgetItem *row = selectedRow(lwUsers_);
    return row ? RowUser(row, *lists_) : nullptr;
}

PolicyPtr AdminCommands::selectedPolicy() const
{
    const QTreeWidgetItem *row = selectedRow(lwPolicy_);
    return row ? RowPolicy(row, *lists_) : nullptr;
}

bool AdminCommands::acUserEditUpdate() const
{
    return selectedRow(lwUsers_) != nullptr;
}
bool AdminCommands::acDeleteWebPolicyUpdate() const
{
    return selectedRow(lwPolicy_) != nullptr;
}

void AdminCommands::RebuildRows()
{
    lwUsers_->clear();
    lwPolicy_->clear();
    for (const auto &user : lists_->Users())
        AddUserRow(lwUsers_, user, *lists_);
    for (const auto &entry : lists_->Policy())
        AddPolicyRow(lwPolicy_, entry, *lists_);
}

UserFields AdminCommands::readUserForm() const
{
    UserFields fields;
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
    entry.ActionIndex = policyForm_->cbAction->currentIndex();
    return entry;
}

void AdminCommands::acUserAddExecute()
{
    const RowsChangedAtEnd changed(this);
    userForm_->edUserName->clear();
    userForm_->edIP->clear();
    userForm_->ClearMaxTraffic();
    userForm_->cbEnabled->setChecked(true);
    if (userForm_->exec() != QDialog::Accepted)
        return;
    const UserPtr user = lists_->AddUser(readUserForm());
    AddUserRow(lwUsers_, user, *lists_)->setText(CurrentTrafficColumn, QStringLiteral("0"));
}

void AdminCommands::acUserEditExecute()
{
    const RowsChangedAtEnd changed(this);
    const UserPtr user = selectedUser();
    if (!user)
        return;
    const UserFields shown = lists_->Fields(user);
    userForm_->edUserName->setText(ToQString(shown.Name));
    userForm_->edIP->setText(ToQString(shown.IP));
    userForm_->ShowMaxTraffic(shown.MaxTraffic);
    userForm_->cbEnabled->setChecked(shown.Enabled);
    userForm_->SelectTrafficType(shown.TrafficType);
    userForm_->ShowPeriod(shown.Period);
    if (userForm_->exec() != QDialog::Accepted)
        return;
    // Sessions may have counted and recorded meanwhile: only the dialog's
    // fields are stored, and the "Current traffic" cell keeps its text.
    lists_->SetFields(user, readUserForm());
    if (QTreeWidgetItem *row = FindUserRow(lwUsers_, user.get())) {
        const QString traffic = row->text(CurrentTrafficColumn);
        FillUserRow(row, user, *lists_);
        row->setText(CurrentTrafficColumn, traffic);
    }
}

void AdminCommands::acUserDelExecute()
{
    const RowsChangedAtEnd changed(this);
    QTreeWidgetItem *row = selectedRow(lwUsers_);
    if (!row || !ask_(QStringLiteral("Delete user - ") + row->text(0), QStringLiteral("Attention")))
        return;
    // A session still holding the record goes on counting into it, detached.
    if (const UserPtr user = RowUser(row, *lists_))
        lists_->RemoveUser(user);
    delete row;
}

void AdminCommands::acEnableUserExecute()
{
    const RowsChangedAtEnd changed(this);
    const UserPtr user = selectedUser();
    if (!user)
        return;
    const bool enabled = lists_->ToggleEnabled(user);
    SetRowImage(selectedRow(lwUsers_), enabled ? imgUserEnabled : imgUserDisabled);
}

void AdminCommands::acResetTrafficExecute()
{
    const RowsChangedAtEnd changed(this);
    const UserPtr user = selectedUser();
    if (!user)
        return;
    lists_->ResetTraffic(user);
    selectedRow(lwUsers_)->setText(CurrentTrafficColumn, QStringLiteral("0"));
}

void AdminCommands::acUserHistoryExecute()
{
    const RowsChangedAtEnd changed(this);
    const UserPtr user = selectedUser();
    if (!user)
        return;
    historyForm_->ShowLines(lists_->HistoryText(user), ToQString(lists_->Fields(user).Name));
    if (historyForm_->exec() != QDialog::Accepted)
        return;
    // "Clear", once confirmed, also removes lines that sessions added while
    // the dialog was open.
    lists_->ClearHistory(user);
}

void AdminCommands::acAddWebPolicyExecute()
{
    const RowsChangedAtEnd changed(this);
    policyForm_->edURL->clear();
    if (policyForm_->exec() != QDialog::Accepted)
        return;
    auto entry = std::make_shared<PolicyEntry>(readPolicyForm());
    lists_->AddPolicy(entry);
    AddPolicyRow(lwPolicy_, entry, *lists_);
}

void AdminCommands::acEditWebPolicyExecute()
{
    const RowsChangedAtEnd changed(this);
    const PolicyPtr entry = selectedPolicy();
    if (!entry)
        return;
    const PolicyEntry shown = lists_->PolicyCopy(entry);
    policyForm_->edURL->setText(ToQString(shown.URL));
    // An action number from a file that names no item shows the first one.
    const bool known = shown.ActionIndex >= 0 && shown.ActionIndex < policyForm_->cbAction->count();
    policyForm_->cbAction->setCurrentIndex(known ? shown.ActionIndex : 0);
    if (policyForm_->exec() != QDialog::Accepted)
        return;
    lists_->SetPolicy(entry, readPolicyForm());
    FillPolicyRow(selectedRow(lwPolicy_), entry, *lists_);
}

void AdminCommands::acDeleteWebPolicyExecute()
{
    const RowsChangedAtEnd changed(this);
    QTreeWidgetItem *row = selectedRow(lwPolicy_);
    if (!row ||
        !ask_(QStringLiteral("Delete policy - ") + row->text(0), QStringLiteral("Attention")))
        return;
    if (const PolicyPtr entry = RowPolicy(row, *lists_))
        lists_->RemovePolicy(entry);
    delete row;
}

} // namespace zelto::proxy
