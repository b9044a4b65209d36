#pragma once
// The web policy list as the window shows it: one row per entry, in list
// order, holding the entry's record (never its address). Refresh brings the
// rows in line with the lists after a command.

#include "proxy/model/ProxyLists.h"
#include "proxy/views/ListTableModel.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace zelto::proxy {

class PolicyModel : public ListTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        URLColumn,
        StatusColumn,
        HostOnlyColumn,
        ColumnCount
    };

    explicit PolicyModel(std::shared_ptr<ProxyLists> lists, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    // "URL", "Status" and "Host only" ("Yes" or nothing) texts;
    // ImageIndexRole 11 + the action for the two known actions, -1 (no
    // picture) otherwise.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void Refresh();

    // The entry of a row; none outside the rows.
    PolicyPtr Entry(int row) const;
    void SetImages(std::function<QVariant(int index)> images);

private:
    std::shared_ptr<ProxyLists> lists_;
    std::vector<PolicyState> rows_;
    std::function<QVariant(int)> images_;
};

} // namespace zelto::proxy
