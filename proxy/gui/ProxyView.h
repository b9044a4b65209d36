#pragma once
// What the main window shows of the model: the rows of the users and policy
// lists, and the activity tree with the steps a session has run on the GUI
// thread. GUI thread only; they read the model through the lists' operations.

#include "proxy/engine/ActivitySink.h"
#include "proxy/model/ProxyLists.h"

#include <QDateTime>
#include <QFont>
#include <QHash>
#include <QString>
#include <Qt>

class QTreeWidget;
class QTreeWidgetItem;

namespace zelto::proxy {

// Column of lwUsers that the engine refreshes.
inline constexpr int CurrentTrafficColumn = 3;
// Columns of lwUsers with the quota period and the date it renews on.
inline constexpr int PeriodColumn = 4;
inline constexpr int RenewsColumn = 5;
// Item data role holding a row's image index (-1: none), for tests and views.
inline constexpr int ImageIndexRole = Qt::UserRole + 2;

// Users list rows: "Username", "IP", "Maximum traffic", "Current traffic",
// "Period", "Renews"; image 18 enabled, 19 disabled. The row keeps the record's address as its
// key; the record itself lives in ProxyLists.
void FillUserRow(QTreeWidgetItem *row, const UserPtr &user, const ProxyLists &lists);
QTreeWidgetItem *AddUserRow(QTreeWidget *lwUsers, const UserPtr &user, const ProxyLists &lists);
// The row of a record, or none (a deleted user's row is not found).
QTreeWidgetItem *FindUserRow(QTreeWidget *lwUsers, const ProxyUser *user);
const void *RowRecord(const QTreeWidgetItem *row);
// The record of a row, found in the list under its lock; none when the row's
// record is no longer in the list.
UserPtr RowUser(const QTreeWidgetItem *row, const ProxyLists &lists);
PolicyPtr RowPolicy(const QTreeWidgetItem *row, const ProxyLists &lists);
// "None", "Day", "Week", or "Month from day 28"; the local date the counter
// starts again (its midnight), empty for none.
QString PeriodText(const UserPeriod &period);
QString RenewsText(QDate renews);
// Renews the periods that ended; shows "0" for each counter that renewed
// since the last call (as the reset command does), or its new count when a
// session has counted since; and, when the lists' usage changed since
// `seenRevision`, refreshes the period cells of every row. Returns whether
// the usage changed (and updates `seenRevision`).
bool RefreshUsageCells(QTreeWidget *lwUsers, ProxyLists &lists, uint64_t &seenRevision);
// Sets a row's image (index into the image list; -1 for none).
void SetRowImage(QTreeWidgetItem *row, int index);

// Policy list rows: "URL", "Status"; image 11 + ActionIndex for the two known
// actions, none otherwise.
void FillPolicyRow(QTreeWidgetItem *row, const PolicyPtr &entry, const ProxyLists &lists);
QTreeWidgetItem *AddPolicyRow(QTreeWidget *lwPolicy, const PolicyPtr &entry,
                              const ProxyLists &lists);

// The first node, in tree order, whose text is clientIP; when there is none
// and create is set, a new root node with image 9 at the end.
QTreeWidgetItem *FindClientNode(QTreeWidget *tree, const QString &clientIP, bool create);

// Draws the request node (image 10) under its client node.
void AddActivityNode(QTreeWidget *tree, const RequestInfo &request);
// Deletes the first child of the client node with the request's text; the
// client node stays.
void RemoveActivityNode(QTreeWidget *tree, const RequestInfo &request);
// Puts the user's counter, read under the lock, into "Current traffic".
void ShowUserTraffic(QTreeWidget *lwUsers, const ProxyLists &lists, const RequestInfo &request);

} // namespace zelto::proxy
