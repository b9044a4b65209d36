/*
 * Keeps in rows_ a copy of each policy state, brought in line with lists_->PolicyStates() by
 * SyncRows, with the entry's pointer as the row's identity. data reads only these copies, so the
 * views never touch the lists while painting. The constructor fills the rows at once. Pictures
 * come later through SetImages: the model only works out an image index and hands it to that
 * callback.
 */
#include "proxy/views/PolicyModel.h"

#include "common/core/Text.h"
#include "proxy/views/ProxyImageIndex.h"

namespace zelto::proxy {

namespace {

// The index is imgPolicyDropRequest plus the action index, so it holds only while those two
// actions line up with the entries that follow it in ProxyImageIndex. Any other action gives -1,
// which data reports under ImageIndexRole and which suppresses DecorationRole.
int ImageOf(const PolicyEntry &entry)
{
    const bool known = entry.ActionIndex == DropRequest || entry.ActionIndex == Error404;
    return known ? imgPolicyDropRequest + entry.ActionIndex : -1;
}

// Only these four fields count. A change in any other field of the value is copied by neither
// Refresh nor dataChanged.
bool SameValues(const PolicyEntry &a, const PolicyEntry &b)
{
    return a.URL == b.URL && a.Action == b.Action && a.ActionIndex == b.ActionIndex &&
           a.HostOnly == b.HostOnly;
}

} // namespace

PolicyModel::PolicyModel(std::shared_ptr<ProxyLists> lists, QObject *parent)
    : ListTableModel(parent), lists_(std::move(lists))
{
    Refresh();
}

int PolicyModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int PolicyModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PolicyModel::data(const QModelIndex &index, int role) const
{
    // A row past the end of rows_ gives an empty QVariant rather than reading out of range.
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const PolicyEntry &entry = rows_[std::size_t(index.row())].Value;
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case URLColumn:
            return ToQString(entry.URL);
        case StatusColumn:
            return ToQString(entry.Action);
        // Every column other than URL and Status lands here, HostOnlyColumn included.
        default:
            return entry.HostOnly ? QStringLiteral("Yes") : QString();
        }
    }
    // Pictures and image indexes belong to the first column only.
    if (index.column() != URLColumn)
        return {};
    if (role == ImageIndexRole)
        return ImageOf(entry);
    // The -1 case is filtered out, so images_ is only ever asked for a real index.
    if (role == Qt::DecorationRole && images_ && ImageOf(entry) >= 0)
        return images_(ImageOf(entry));
    return {};
}

QVariant PolicyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == URLColumn)
        return QStringLiteral("URL");
    if (section == StatusColumn)
        return QStringLiteral("Status");
    if (section == HostOnlyColumn)
        return QStringLiteral("Host only");
    return {};
}

void PolicyModel::Refresh()
{
    // The key is the entry's address. make copies the whole state into a new row. update copies
    // only Value, because the Entry pointer already matched the key, and it reports a change only
    // when SameValues fails.
    SyncRows(
        rows_, lists_->PolicyStates(),
        [](const PolicyState &state) -> const void * { return state.Entry.get(); },
        [](const PolicyState &state) { return state; },
        [](PolicyState &row, const PolicyState &state) {
            if (SameValues(row.Value, state.Value))
                return false;
            row.Value = state.Value;
            return true;
        });
}

PolicyPtr PolicyModel::Entry(int row) const
{
    // Gives back the shared entry pointer. A negative or past-the-end row gives nullptr.
    return row >= 0 && row < int(rows_.size()) ? rows_[std::size_t(row)].Entry : nullptr;
}

void PolicyModel::SetImages(std::function<QVariant(int index)> images)
{
    images_ = std::move(images);
    // Only the first column has pictures, so only its decoration is announced. On an empty list no
    // range exists to announce, so nothing is emitted.
    if (!rows_.empty())
        emit dataChanged(index(0, URLColumn), index(int(rows_.size()) - 1, URLColumn),
                         {Qt::DecorationRole});
}

} // namespace zelto::proxy
