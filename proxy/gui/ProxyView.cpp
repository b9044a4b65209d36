/*
 * Turns the proxy lists into rows of the users and policy QTreeWidgets, and into nodes of the
 * activity tree. Each row stores the address of its record under a private data role. That address
 * is only compared: it is turned back into a user or policy by looking it up in ProxyLists, so a
 * row whose record is gone resolves to nothing. Fill functions set every cell and the image from a
 * copy read through the lists. The activity tree has client nodes keyed by IP text, with one child
 * per request, matched by the request's text.
 */
#include "proxy/gui/ProxyView.h"

#include "common/core/Text.h"
#include "proxy/engine/ActivityText.h"
#include "proxy/gui/ProxyImages.h"

#include <QIcon>
#include <QLocale>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace zelto::proxy {

namespace {

// One above Qt::UserRole, and distinct from ImageIndexRole (UserRole + 2), so the record key and
// the image index never overwrite each other.
constexpr int RecordRole = Qt::UserRole + 1;

void SetRecord(QTreeWidgetItem *row, const void *record)
{
    // The pointer is stored as an integer, because a QVariant cannot hold a raw const void*
    // directly.
    row->setData(0, RecordRole, QVariant::fromValue(quintptr(record)));
}

} // namespace

const void *RowRecord(const QTreeWidgetItem *row)
{
    // A row that never had a record set gives 0 here, that is a null pointer, which matches no
    // record.
    return reinterpret_cast<const void *>(row->data(0, RecordRole).value<quintptr>());
}

UserPtr RowUser(const QTreeWidgetItem *row, const ProxyLists &lists)
{
    return lists.FindUser(RowRecord(row));
}

PolicyPtr RowPolicy(const QTreeWidgetItem *row, const ProxyLists &lists)
{
    return lists.FindPolicy(RowRecord(row));
}

void SetRowImage(QTreeWidgetItem *row, int index)
{
    row->setData(0, ImageIndexRole, index);
    // Keeps the role and the icon in step; a negative index clears the icon, and 0 or more is
    // looked up in the image list.
    row->setIcon(0, index >= 0 ? ProxyImage(index) : QIcon());
}

QString PeriodText(const UserPeriod &period)
{
    if (period.Kind == PeriodKind::Month)
        return QStringLiteral("Month from day ") + QString::number(period.MonthDay);
    return QLatin1String(PeriodKindName(period.Kind));
}

QString RenewsText(QDate renews)
{
    return renews.isValid() ? QLocale().toString(renews, QLocale::ShortFormat) : QString();
}

namespace {

void fillUsageCells(QTreeWidgetItem *row, const UserUsage &usage)
{
    row->setText(PeriodColumn, PeriodText(usage.Period));
    row->setText(RenewsColumn, RenewsText(usage.Renews));
}

} // namespace

// The first loop runs on every call. For each user whose period renewed, it writes that user's
// current count into Current traffic, with a zero shown as the literal "0" rather than through
// FormatTraffic. The period cells are rewritten only when UsageRevision moved past seenRevision.
// For example, with seenRevision 7 and revision 7, the function returns false after the traffic
// cells; at revision 8, it stores 8 and refills every top-level row whose record is still in the
// lists.
bool RefreshUsageCells(QTreeWidget *lwUsers, ProxyLists &lists, uint64_t &seenRevision)
{
    for (const UserPtr &user : lists.RenewPeriods()) {
        if (QTreeWidgetItem *row = FindUserRow(lwUsers, user.get())) {
            const int64_t traffic = lists.Traffic(user);
            row->setText(CurrentTrafficColumn,
                         traffic == 0 ? QStringLiteral("0") : ToQString(FormatTraffic(traffic)));
        }
    }
    const uint64_t revision = lists.UsageRevision();
    if (revision == seenRevision)
        return false;
    seenRevision = revision;
    for (int i = 0; i < lwUsers->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = lwUsers->topLevelItem(i);
        if (const UserPtr user = RowUser(row, lists))
            fillUsageCells(row, lists.Usage(user));
    }
    return true;
}

// SetRecord comes first, so the row is keyed before any cell is shown. The cells come from one
// Fields copy, plus live reads of traffic and usage.
void FillUserRow(QTreeWidgetItem *row, const UserPtr &user, const ProxyLists &lists)
{
    const UserFields fields = lists.Fields(user);
    SetRecord(row, user.get());
    row->setText(0, ToQString(fields.Name));
    row->setText(1, ToQString(fields.IP));
    row->setText(2, ToQString(FormatTraffic(fields.MaxTraffic)));
    row->setText(CurrentTrafficColumn, ToQString(FormatTraffic(lists.Traffic(user))));
    fillUsageCells(row, lists.Usage(user));
    SetRowImage(row, fields.Enabled ? imgUserEnabled : imgUserDisabled);
}

QTreeWidgetItem *AddUserRow(QTreeWidget *lwUsers, const UserPtr &user, const ProxyLists &lists)
{
    auto *row = new QTreeWidgetItem(lwUsers);
    FillUserRow(row, user, lists);
    return row;
}

// Linear scan over the top-level rows that compares addresses only; the pointer is never
// dereferenced.
QTreeWidgetItem *FindUserRow(QTreeWidget *lwUsers, const ProxyUser *user)
{
    for (int i = 0; i < lwUsers->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = lwUsers->topLevelItem(i);
        if (RowRecord(row) == user)
            return row;
    }
    return nullptr;
}

void FillPolicyRow(QTreeWidgetItem *row, const PolicyPtr &entry, const ProxyLists &lists)
{
    const PolicyEntry copy = lists.PolicyCopy(entry);
    SetRecord(row, entry.get());
    row->setText(0, ToQString(copy.URL));
    row->setText(1, ToQString(copy.Action));
    // Only the two known actions get an image, offset from imgPolicyDropRequest by the action
    // number. Any other action sets -1, which clears the icon.
    const bool known = copy.ActionIndex == DropRequest || copy.ActionIndex == Error404;
    SetRowImage(row, known ? imgPolicyDropRequest + copy.ActionIndex : -1);
}

QTreeWidgetItem *AddPolicyRow(QTreeWidget *lwPolicy, const PolicyPtr &entry,
                              const ProxyLists &lists)
{
    auto *row = new QTreeWidgetItem(lwPolicy);
    FillPolicyRow(row, entry, lists);
    return row;
}

// The iterator walks every node, request nodes included, in tree order. It returns the first node
// whose column 0 text equals the IP.
QTreeWidgetItem *FindClientNode(QTreeWidget *tree, const QString &clientIP, bool create)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == clientIP)
            return *it;
    if (!create)
        return nullptr;
    auto *node = new QTreeWidgetItem(tree, QStringList(clientIP));
    node->setIcon(0, ProxyImage(imgClientNode));
    return node;
}

void AddActivityNode(QTreeWidget *tree, const RequestInfo &request)
{
    QTreeWidgetItem *client = FindClientNode(tree, ToQString(request.ClientIP), true);
    auto *node = new QTreeWidgetItem(client, QStringList(ToQString(RequestNodeText(request))));
    node->setIcon(0, ProxyImage(imgRequestNode));
    client->setExpanded(true);
}

// The client node stays, even when its last child is removed. takeChild detaches the item, and
// delete frees it; only the first match goes, so one of two requests with the same text survives.
void RemoveActivityNode(QTreeWidget *tree, const RequestInfo &request)
{
    QTreeWidgetItem *client = FindClientNode(tree, ToQString(request.ClientIP), false);
    if (!client)
        return;
    const QString text = ToQString(RequestNodeText(request));
    for (int i = 0; i < client->childCount(); ++i) {
        if (client->child(i)->text(0) == text) {
            delete client->takeChild(i);
            return;
        }
    }
}

// Requests with no user, or whose user has no row, change nothing.
void ShowUserTraffic(QTreeWidget *lwUsers, const ProxyLists &lists, const RequestInfo &request)
{
    if (!request.User)
        return;
    QTreeWidgetItem *row = FindUserRow(lwUsers, request.User.get());
    if (!row)
        return;
    row->setText(CurrentTrafficColumn, ToQString(FormatTraffic(lists.Traffic(request.User))));
}

} // namespace zelto::proxy
