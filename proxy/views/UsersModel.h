#pragma once
// The users list as the window shows it: one row per user of the lists, in
// list order. A row holds its user's record (never its address) and the
// texts last shown for it; Refresh brings the rows in line with the lists,
// at once after a command and at a ChangePacer's pace while sessions count.

#include "proxy/model/ProxyLists.h"
#include "proxy/views/ListTableModel.h"

#include <QDate>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace zelto::proxy {

// "None", "Day", "Week", or "Month from day 28".
QString PeriodText(const UserPeriod &period);
// The local date a counter starts again, in the locale's short form; empty
// for none.
QString RenewsText(QDate renews);
// "1 234 567 bytes", "0 bytes": an amount to the byte, in digit groups.
QString ExactBytesText(int64_t bytes);

class UsersModel : public ListTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        NameColumn,
        IPColumn,
        MaxTrafficColumn,
        CurrentTrafficColumn,
        PeriodColumn,
        RenewsColumn,
        ColumnCount
    };

    explicit UsersModel(std::shared_ptr<ProxyLists> lists, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    // Display texts: amounts in B/KB/MB/GB, the exact bytes in their
    // tooltips; ImageIndexRole (enabled, disabled, or over its limit) and its
    // picture in the first column.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // New users appear, removed ones go, changed cells are announced.
    void Refresh();

    // The user of a row; none outside the rows.
    UserPtr User(int row) const;
    // The row of a user; -1 when it has none.
    int RowOf(const UserPtr &user) const;
    // Renews the periods that ended by now, whether or not the proxy runs
    // (the window asks once a second).
    void RenewPeriods();
    // The picture for an image index (the window's image list); none when
    // not set.
    void SetImages(std::function<QVariant(int index)> images);

private:
    struct Row : UserState
    {
        std::array<QString, ColumnCount> Texts;
    };
    static Row MakeRow(const UserState &state);
    // Takes the state; true when anything shown changed.
    static bool Update(Row &row, const UserState &state);

    std::shared_ptr<ProxyLists> lists_;
    std::vector<Row> rows_;
    std::function<QVariant(int)> images_;
};

} // namespace zelto::proxy
