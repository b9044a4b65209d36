#pragma once
// The users, web policy and URL history commands of the proxy's main window.
// The dialogs show what the lists hold; changes go through ListEdits, to the
// lists here or to the service the window is attached to; the list models
// then show the change, and the views keep their selection.

#include "proxy/model/ListEdits.h"
#include "proxy/model/ProxyLists.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QAbstractItemView;
class QWidget;

namespace zelto::proxy {

class UserDialog;
class HistoryDialog;
class PolicyDialog;
class UsersModel;
class PolicyModel;

class AdminCommands : public QObject
{
    Q_OBJECT
public:
    // Asks an OK/Cancel question; true for OK.
    using Asker = std::function<bool(const QString &text, const QString &caption)>;

    // lwUsers and lwPolicy show usersModel and policyModel. `edits` change
    // `lists` (or the lists `lists` follow); they must outlive the commands.
    AdminCommands(std::shared_ptr<ProxyLists> lists, ListEdits *edits, UsersModel *usersModel,
                  QAbstractItemView *lwUsers, PolicyModel *policyModel, QAbstractItemView *lwPolicy,
                  UserDialog *userForm, PolicyDialog *policyForm, HistoryDialog *historyForm,
                  Asker ask, QObject *parent = nullptr);

    // The commands; each ends with RowsChanged.
    void acUserAddExecute();
    void acUserEditExecute();
    void acUserDelExecute();
    void acEnableUserExecute();
    void acResetTrafficExecute();
    void acUserHistoryExecute();
    void acAddWebPolicyExecute();
    void acEditWebPolicyExecute();
    void acDeleteWebPolicyExecute();

    // Enabled states of the selection-bound commands.
    bool acUserEditUpdate() const;
    bool acDeleteWebPolicyUpdate() const;

    // Shows what the lists hold now (after the settings were read).
    void RefreshRows();

    // The default question box: question icon, OK and Cancel.
    static bool AskOkCancel(QWidget *parent, const QString &text, const QString &caption);

signals:
    // A command has run and may have added, changed or removed rows, so the
    // selection-bound commands' states may be due again.
    void RowsChanged();

private:
    UserPtr selectedUser() const;
    PolicyPtr selectedPolicy() const;
    UserFields readUserForm() const;
    PolicyEntry readPolicyForm() const;

    std::shared_ptr<ProxyLists> lists_;
    ListEdits *edits_;
    UsersModel *usersModel_;
    QAbstractItemView *lwUsers_;
    PolicyModel *policyModel_;
    QAbstractItemView *lwPolicy_;
    UserDialog *userForm_;
    PolicyDialog *policyForm_;
    HistoryDialog *historyForm_;
    Asker ask_;
};

} // namespace zelto::proxy
