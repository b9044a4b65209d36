#include "proxy/views/UsersModel.h"

#include "common/core/Text.h"
#include "proxy/views/ProxyImageIndex.h"

#include <QLocale>

namespace zelto::proxy {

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

UsersModel::UsersModel(std::shared_ptr<ProxyLists> lists, QObject *parent)
    : ListTableModel(parent), lists_(std::move(lists))
{
    Refresh();
}

int UsersModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int UsersModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant UsersModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const Row &row = rows_[std::size_t(index.row())];
    if (role == Qt::DisplayRole)
        return row.Texts[std::size_t(index.column())];
    if (index.column() != NameColumn)
        return {};
    const int image = row.Fields.Enabled ? imgUserEnabled : imgUserDisabled;
    if (role == ImageIndexRole)
        return image;
    if (role == Qt::DecorationRole && images_)
        return images_(image);
    return {};
}

QVariant UsersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char *const titles[ColumnCount] = {"Username",        "IP",     "Maximum traffic",
                                                    "Current traffic", "Period", "Renews"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= ColumnCount)
        return {};
    return QString::fromLatin1(titles[section]);
}

UsersModel::Row UsersModel::MakeRow(const UserState &state)
{
    Row row;
    static_cast<UserState &>(row) = state;
    row.ShownTraffic = state.CurrentTraffic;
    row.Texts[NameColumn] = ToQString(state.Fields.Name);
    row.Texts[IPColumn] = ToQString(state.Fields.IP);
    row.Texts[MaxTrafficColumn] = ToQString(FormatTraffic(state.Fields.MaxTraffic));
    row.Texts[CurrentTrafficColumn] = ToQString(FormatTraffic(state.CurrentTraffic));
    row.Texts[PeriodColumn] = PeriodText(state.Fields.Period);
    row.Texts[RenewsColumn] = RenewsText(state.Renews);
    return row;
}

bool UsersModel::Update(Row &row, const UserState &state)
{
    Row fresh = MakeRow(state);
    // The counter's cell keeps its text until the counter itself moves.
    if (state.CurrentTraffic == row.ShownTraffic) {
        fresh.ShownTraffic = row.ShownTraffic;
        fresh.Texts[CurrentTrafficColumn] = row.Texts[CurrentTrafficColumn];
    }
    const bool changed = fresh.Texts != row.Texts || fresh.Fields.Enabled != row.Fields.Enabled;
    row = std::move(fresh);
    return changed;
}

void UsersModel::Refresh()
{
    SyncRows(
        rows_, lists_->UserStates(),
        [](const UserState &state) -> const void * { return state.User.get(); },
        &UsersModel::MakeRow, &UsersModel::Update);
}

UserPtr UsersModel::User(int row) const
{
    return row >= 0 && row < int(rows_.size()) ? rows_[std::size_t(row)].User : nullptr;
}

int UsersModel::RowOf(const UserPtr &user) const
{
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].User == user)
            return int(i);
    return -1;
}

void UsersModel::ShowTrafficAsZero(const UserPtr &user)
{
    Refresh();
    const int at = RowOf(user);
    if (at < 0)
        return;
    Row &row = rows_[std::size_t(at)];
    row.Texts[CurrentTrafficColumn] = QStringLiteral("0");
    emit dataChanged(index(at, CurrentTrafficColumn), index(at, CurrentTrafficColumn));
}

void UsersModel::RenewPeriods()
{
    const std::vector<UserPtr> renewed = lists_->RenewPeriods();
    if (renewed.empty())
        return;
    Refresh();
    for (const UserPtr &user : renewed)
        if (lists_->Traffic(user) == 0)
            ShowTrafficAsZero(user);
}

void UsersModel::SetImages(std::function<QVariant(int index)> images)
{
    images_ = std::move(images);
    if (!rows_.empty())
        emit dataChanged(index(0, NameColumn), index(int(rows_.size()) - 1, NameColumn),
                         {Qt::DecorationRole});
}

} // namespace zelto::proxy
