/*
 * Turns the lists' user states into table rows. Each Row is a copy of the UserState plus six
 * display texts, built once by MakeRow. data serves those cached texts, and works out the tooltips
 * and the first column's picture from the row's stored fields. Refresh runs SyncRows keyed on the
 * User pointer; Update rebuilds a row from scratch and reports whether anything visible differs.
 * RenewPeriods lets the lists renew ended periods and refreshes only when at least one did.
 */
#include "proxy/views/UsersModel.h"

#include "common/core/IpAddress.h"
#include "common/core/Text.h"
#include "proxy/model/UsageSeries.h"
#include "proxy/views/ProxyImageIndex.h"

#include <QLocale>

namespace zelto::proxy {

QString PeriodText(const UserPeriod &period)
{
    // A month period names its starting day. Every other kind shows the name PeriodKindName gives
    // it.
    if (period.Kind == PeriodKind::Month)
        return QStringLiteral("Month from day ") + QString::number(period.MonthDay);
    return QLatin1String(PeriodKindName(period.Kind));
}

QString RenewsText(QDate renews)
{
    // An invalid date means no renewal and shows as empty. The locale is the default one at the
    // moment of the call.
    return renews.isValid() ? QLocale().toString(renews, QLocale::ShortFormat) : QString();
}

namespace {

QString LimitText(int64_t maxTraffic)
{
    // A maximum of 0 means no limit, not a zero allowance.
    return maxTraffic == 0 ? QStringLiteral("No limit") : ToQString(ByteText(maxTraffic));
}

// A value of the settings file as it was written, marked.
QString NotUnderstood(const std::string &text)
{
    return ToQString(text) + QStringLiteral(" (not understood)");
}

} // namespace

QString ExactBytesText(int64_t bytes)
{
    // When the trimmed FormatTraffic text is empty, "0" stands in, so the result never reads "
    // bytes" alone.
    const QString digits = ToQString(FormatTraffic(bytes)).trimmed();
    return (digits.isEmpty() ? QStringLiteral("0") : digits) + QStringLiteral(" bytes");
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
    // Display texts are the ones cached when the row was made or updated, not recomputed on each
    // paint.
    if (role == Qt::DisplayRole)
        return row.Texts[std::size_t(index.column())];
    // A limit value that was not understood counts as over the limit, whatever the counter says.
    const bool unread = LimitUnread(row.Unread);
    const bool overLimit = unread || !BelowTrafficLimit(row.Fields.MaxTraffic, row.CurrentTraffic);
    if (role == Qt::ToolTipRole) {
        // The not-understood message is checked before the over-limit one, so for the name column
        // it wins when both apply.
        if (index.column() == NameColumn && row.Fields.Enabled && unread)
            return QStringLiteral("A value of the settings file was not understood: new requests "
                                  "are refused until it is set under Edit user");
        // The cells round to three digits; the exact count is one hover away.
        if (index.column() == MaxTrafficColumn && row.Fields.MaxTraffic != 0)
            return ExactBytesText(row.Fields.MaxTraffic);
        if (index.column() == CurrentTrafficColumn)
            return ExactBytesText(row.CurrentTraffic);
        if (index.column() == NameColumn && row.Fields.Enabled && overLimit)
            return QStringLiteral("Over the traffic limit: new requests are refused");
        return {};
    }
    if (index.column() != NameColumn)
        return {};
    // Disabled takes precedence. For example, a disabled user past the limit shows
    // imgUserDisabled, not imgUserOverLimit.
    const int image = !row.Fields.Enabled ? imgUserDisabled
                      : overLimit         ? imgUserOverLimit
                                          : imgUserEnabled;
    if (role == ImageIndexRole)
        return image;
    // Every branch above yields a real index, so images_ is called whenever it is set.
    if (role == Qt::DecorationRole && images_)
        return images_(image);
    return {};
}

QVariant UsersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Indexed by Column. The bounds check below keeps section inside this array.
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
    // Assigns through the base class, copying the whole UserState into the row before the texts
    // are filled.
    static_cast<UserState &>(row) = state;
    row.Texts[NameColumn] = ToQString(state.Fields.Name);
    // One spelling per address; text that is no address stays as it is.
    const AddressRangeParse address = ParseAddressRange(state.Fields.IP);
    // A parsed range is shown in AddressRangeText's spelling. An empty field shows as empty, and
    // anything else as written plus " (not understood)".
    row.Texts[IPColumn] = address.Range             ? ToQString(AddressRangeText(*address.Range))
                          : state.Fields.IP.empty() ? QString()
                                                    : NotUnderstood(state.Fields.IP);
    row.Texts[MaxTrafficColumn] = LimitText(state.Fields.MaxTraffic);
    row.Texts[CurrentTrafficColumn] = ToQString(ByteText(state.CurrentTraffic));
    row.Texts[PeriodColumn] = PeriodText(state.Fields.Period);
    row.Texts[RenewsColumn] = RenewsText(state.Renews);
    // What the settings file held and was not understood, as it was written.
    if (const UnreadValue *limit = FindUnread(state.Unread, "MAX_TRAFFIC"))
        row.Texts[MaxTrafficColumn] = NotUnderstood(limit->Text);
    if (const UnreadValue *counter = FindUnread(state.Unread, "CURRTRAFF"))
        row.Texts[CurrentTrafficColumn] = NotUnderstood(counter->Text);
    // PERIOD is looked at before PERIODDAY. Only the first one found is shown, because of the
    // break.
    for (const char *tag : {"PERIOD", "PERIODDAY"})
        if (const UnreadValue *period = FindUnread(state.Unread, tag)) {
            row.Texts[PeriodColumn] = NotUnderstood(period->Text);
            break;
        }
    return row;
}

bool UsersModel::Update(Row &row, const UserState &state)
{
    // The texts round amounts, so the exact counter, the limit, the enabled flag and the unread
    // list are compared as well. A change the texts hide still alters the icon or a tooltip.
    Row fresh = MakeRow(state);
    // The icon and the tooltips follow the exact counter and limit.
    const bool changed = fresh.Texts != row.Texts || fresh.Fields.Enabled != row.Fields.Enabled ||
                         fresh.CurrentTraffic != row.CurrentTraffic ||
                         fresh.Fields.MaxTraffic != row.Fields.MaxTraffic ||
                         fresh.Unread != row.Unread;
    // The row is replaced even when nothing visible changed, so fields that are not compared stay
    // current too.
    row = std::move(fresh);
    return changed;
}

void UsersModel::Refresh()
{
    // The static MakeRow and Update serve directly as SyncRows' make and update callables.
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
    // A linear search by pointer identity: equal values in another record do not match.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].User == user)
            return int(i);
    return -1;
}

void UsersModel::RenewPeriods()
{
    // Refresh runs only when the lists report at least one renewed user, so an idle second costs
    // no sync.
    if (!lists_->RenewPeriods().empty())
        Refresh();
}

void UsersModel::SetImages(std::function<QVariant(int index)> images)
{
    images_ = std::move(images);
    // Only the name column carries pictures, so only its decorations are announced.
    if (!rows_.empty())
        emit dataChanged(index(0, NameColumn), index(int(rows_.size()) - 1, NameColumn),
                         {Qt::DecorationRole});
}

} // namespace zelto::proxy
