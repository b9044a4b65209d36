#pragma once
// The rows of the window's list views (users, policy, activity) as a test
// reads and selects them: through the view's model, as a user sees them.

#include "proxy/views/ProxyImageIndex.h"
#include "proxy/views/UsersModel.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QStringList>

namespace proxytest {

inline int RowCount(const QAbstractItemView *list, const QModelIndex &parent = {})
{
    return list->model()->rowCount(parent);
}

inline QString Cell(const QAbstractItemView *list, int row, int column,
                    const QModelIndex &parent = {})
{
    return list->model()->index(row, column, parent).data().toString();
}

// A users-list counter cell's exact bytes, as its tooltip shows them.
inline QString ExactTraffic(const QAbstractItemView *users, int row)
{
    return users->model()
        ->index(row, zelto::proxy::UsersModel::CurrentTrafficColumn)
        .data(Qt::ToolTipRole)
        .toString();
}

inline QStringList RowTexts(const QAbstractItemView *list, int row, const QModelIndex &parent = {})
{
    QStringList texts;
    for (int column = 0; column < list->model()->columnCount(parent); ++column)
        texts << Cell(list, row, column, parent);
    return texts;
}

// The image index of a row's picture (-1: none).
inline int RowImage(const QAbstractItemView *list, int row)
{
    return list->model()->index(row, 0).data(zelto::proxy::ImageIndexRole).toInt();
}

// Selects exactly this row, as a click would.
inline void SelectRow(QAbstractItemView *list, int row)
{
    list->selectionModel()->select(list->model()->index(row, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

inline bool RowSelected(const QAbstractItemView *list, int row)
{
    return list->selectionModel()->isRowSelected(row, {});
}

// The first column's texts of a node's children.
inline QStringList ChildTexts(const QAbstractItemView *list, const QModelIndex &parent,
                              int column = 0)
{
    QStringList texts;
    for (int row = 0; row < RowCount(list, parent); ++row)
        texts << Cell(list, row, column, parent);
    return texts;
}

} // namespace proxytest
