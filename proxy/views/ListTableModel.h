#pragma once
// A table model whose rows follow a list of records held elsewhere (the
// users, the web policy): records are appended or removed one at a time and
// never moved, and each row holds its record and what it shows of it.

#include <QAbstractTableModel>

#include <unordered_set>
#include <vector>

namespace zelto::proxy {

class ListTableModel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

protected:
    // Brings `rows` in line with `states` (the records in list order):
    // rows of records no longer listed go, records not shown yet get a row
    // (`make(state)`), and a kept row takes its state (`update(row, state)`,
    // true when what it shows changed). `key` gives a row's or a state's
    // record. Every step is announced to the views.
    template <typename Row, typename State, typename Key, typename Make, typename Update>
    void SyncRows(std::vector<Row> &rows, const std::vector<State> &states, Key key, Make make,
                  Update update)
    {
        std::unordered_set<const void *> listed;
        for (const State &state : states)
            listed.insert(key(state));
        std::size_t at = 0;
        for (const State &state : states) {
            while (at < rows.size() && key(rows[at]) != key(state) &&
                   !listed.count(key(rows[at]))) {
                beginRemoveRows({}, int(at), int(at));
                rows.erase(rows.begin() + std::ptrdiff_t(at));
                endRemoveRows();
            }
            if (at < rows.size() && key(rows[at]) == key(state)) {
                if (update(rows[at], state))
                    emit dataChanged(index(int(at), 0), index(int(at), columnCount() - 1));
            } else {
                // A record listed before a row still shown: a new one (or,
                // were records ever moved, its row would be dropped below).
                beginInsertRows({}, int(at), int(at));
                rows.insert(rows.begin() + std::ptrdiff_t(at), make(state));
                endInsertRows();
            }
            ++at;
        }
        if (at < rows.size()) {
            beginRemoveRows({}, int(at), int(rows.size()) - 1);
            rows.erase(rows.begin() + std::ptrdiff_t(at), rows.end());
            endRemoveRows();
        }
    }
};

} // namespace zelto::proxy
