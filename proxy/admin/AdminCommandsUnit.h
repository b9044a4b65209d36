#pragma once
// The users and web policy commands of the proxy's main window. Row i of each
// list view always shows record i of its list (rows are never sorted), so the
// rows and the records are changed together, the records under the lists'
// lock.

#include "ProxyModel.h"

#include <QIcon>
#include <QObject>

#include <functional>
#include <memory>

class QTreeWidget;
class QTreeWidgetItem;

namespace zelto::proxy {

class TUserForm;
class TWEBHistoryForm;
class TWEBPolicyForm;

// Indexes into the main window's image list used by the rows.
enum RowImage : int {
    ImagePolicyDrop = 11,
    ImagePolicy404 = 12,
    ImageUserEnabled = 18,
    ImageUserDisabled = 19,
};
// Item data role holding the row's image index, so that tests can read it.
inline constexpr int ImageIndexRole = Qt::UserRole + 1;

class ProxyAdminCommands : public QObject
{
    Q_OBJECT
public:
    using ImageProvider = std::function<QIcon(int index)>;
    // Asks an OK/Cancel question; true for OK.
    using Asker = std::function<bool(const QString &text, const QString &caption)>;

    ProxyAdminCommands(std::shared_ptr<ProxyLists> lists, QTreeWidget *lwUsers,
                       QTreeWidget *lwPolicy, TUserForm *userForm, TWEBPolicyForm *policyForm,
                       TWEBHistoryForm *historyForm, ImageProvider images, Asker ask,
                       QObject *parent = nullptr);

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

    // Builds every row anew from the lists (after the settings were read).
    void RebuildRows();
    // Shows the user's counter in its "Current traffic" cell; a user whose
    // row was deleted meanwhile has no cell and nothing happens.
    void ShowUserTraffic(const UserPtr &user);

    // The default question box: "Attention", question icon, OK and Cancel.
    static bool AskOkCancel(QWidget *parent, const QString &text, const QString &caption);

private:
    int selectedUserRow() const;
    int selectedPolicyRow() const;
    void fillUserRow(QTreeWidgetItem *item, const ProxyUser &user, bool withTraffic);
    void fillPolicyRow(QTreeWidgetItem *item, const PolicyEntry &entry);
    void setImage(QTreeWidgetItem *item, int index);
    void readUserForm(ProxyUser &user, int64_t previousLimit);

    std::shared_ptr<ProxyLists> lists_;
    QTreeWidget *lwUsers_;
    QTreeWidget *lwPolicy_;
    TUserForm *userForm_;
    TWEBPolicyForm *policyForm_;
    TWEBHistoryForm *historyForm_;
    ImageProvider images_;
    Asker ask_;
};

} // namespace zelto::proxy
