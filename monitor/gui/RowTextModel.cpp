/*
 * A flat, read-only table model. Its cells come from the text_ callback, the headings fix its
 * column count, and Reset sets its row count. Columns listed in numberColumns_ are right-aligned.
 */
#include "monitor/gui/RowTextModel.h"

#include <algorithm>

namespace zelto::monitor {

RowTextModel::RowTextModel(QStringList headings, TextFn text, QObject *parent)
    : QAbstractTableModel(parent), headings_(std::move(headings)), text_(std::move(text))
{}

void RowTextModel::Reset(int rows)
{
    // Reset is the only place rows_ changes; the model reset makes views ask for every cell again.
    beginResetModel();
    rows_ = rows;
    endResetModel();
}

int RowTextModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat, so any valid parent has no children.
    return parent.isValid() ? 0 : rows_;
}

int RowTextModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(headings_.size());
}

QVariant RowTextModel::data(const QModelIndex &index, int role) const
{
    // This guard keeps text_ from being called for rows or columns outside the model.
    if (!index.isValid() || index.row() >= rows_ || index.column() >= headings_.size())
        return {};
    if (role == Qt::DisplayRole)
        return text_(index.row(), index.column());
    if (role == Qt::TextAlignmentRole && std::find(numberColumns_.begin(), numberColumns_.end(),
                                                   index.column()) != numberColumns_.end())
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant RowTextModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < headings_.size())
        return headings_[section];
    return {};
}

} // namespace zelto::monitor
