#include "proxy/model/HistoryTable.h"

#include "common/core/Text.h"
#include "proxy/model/AdminText.h"
#include "proxy/model/HistoryDates.h"

#include <algorithm>
#include <limits>

namespace zelto::proxy {

namespace {

constexpr int32_t NoDate = std::numeric_limits<int32_t>::min();

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Host and URL: what follows the second backslash (the whole line when it
// has fewer; the URL column then holds it).
std::string_view hostAndUrl(std::string_view line)
{
    std::string_view rest = line;
    for (int i = 0; i < 2; ++i) {
        const std::size_t slash = rest.find('\\');
        if (slash == std::string_view::npos)
            return line.find('\\') == std::string_view::npos ? line : rest;
        rest.remove_prefix(slash + 1);
    }
    return rest;
}

} // namespace

HistoryTable::HistoryTable(QObject *parent) : QAbstractTableModel(parent) {}

void HistoryTable::SetLines(HistoryLines lines, const QLocale &locale)
{
    beginResetModel();
    lines_ = std::move(lines);
    locale_ = locale;
    days_.clear();
    days_.shrink_to_fit();
    daysRead_ = false;
    rows_.clear();
    rows_.shrink_to_fit();
    filtered_ = false;
    needle_.clear();
    from_ = to_ = QDate();
    endResetModel();
}

const std::vector<int32_t> &HistoryTable::lineDays()
{
    if (!daysRead_) {
        HistoryDateReader reader(locale_, QDate::currentDate());
        days_.resize(lines_.Size());
        for (std::size_t i = 0; i < lines_.Size(); ++i) {
            const QDate date = reader.LineDate(lines_[i]);
            // Julian day numbers of the years 1 to 9999 fit in 32 bits.
            days_[i] = date.isValid() && date.year() > 0 && date.year() < 10000
                           ? int32_t(date.toJulianDay())
                           : NoDate;
        }
        daysRead_ = true;
    }
    return days_;
}

QDate HistoryTable::FirstDate()
{
    // Lines are appended as they happen: the first readable date from the
    // front is the oldest, without reading every line.
    HistoryDateReader reader(locale_, QDate::currentDate());
    for (std::size_t i = 0; i < lines_.Size(); ++i)
        if (const QDate date = reader.LineDate(lines_[i]); date.isValid())
            return date;
    return {};
}

QDate HistoryTable::LastDate()
{
    HistoryDateReader reader(locale_, QDate::currentDate());
    for (std::size_t i = lines_.Size(); i-- > 0;)
        if (const QDate date = reader.LineDate(lines_[i]); date.isValid())
            return date;
    return {};
}

bool HistoryTable::textMatches(std::string_view line) const
{
    if (needle_.empty())
        return true;
    const std::string_view hay = hostAndUrl(line);
    if (hay.size() < needle_.size())
        return false;
    const auto found = std::search(hay.begin(), hay.end(), needle_.begin(), needle_.end(),
                                   [](char a, char b) { return lowerAscii(a) == b; });
    return found != hay.end();
}

void HistoryTable::SetFilter(const QString &text, QDate from, QDate to)
{
    std::string needle = FromQString(text);
    std::transform(needle.begin(), needle.end(), needle.begin(), lowerAscii);
    const bool dated = from.isValid() || to.isValid();
    // Typing on only narrows what the last filter found; anything else
    // looks at every line again.
    const bool narrowing =
        filtered_ && from == from_ && to == to_ && needle.find(needle_) != std::string::npos;
    beginResetModel();
    needle_ = std::move(needle);
    from_ = from;
    to_ = to;
    if (needle_.empty() && !dated) {
        filtered_ = false;
        rows_.clear();
        rows_.shrink_to_fit();
        endResetModel();
        return;
    }
    const int64_t first = from.isValid() ? from.toJulianDay() : std::numeric_limits<int64_t>::min();
    const int64_t last = to.isValid() ? to.toJulianDay() : std::numeric_limits<int64_t>::max();
    const std::vector<int32_t> *days = dated ? &lineDays() : nullptr;
    const auto passes = [&](std::size_t i) {
        if (days) {
            const int32_t day = (*days)[i];
            if (day == NoDate || day < first || day > last)
                return false;
        }
        return textMatches(lines_[i]);
    };
    std::vector<uint32_t> rows;
    if (narrowing) {
        for (uint32_t i : rows_)
            if (passes(i))
                rows.push_back(i);
    } else {
        for (std::size_t i = lines_.Size(); i-- > 0;)
            if (passes(i))
                rows.push_back(uint32_t(i));
    }
    rows.shrink_to_fit();
    rows_ = std::move(rows);
    filtered_ = true;
    endResetModel();
}

std::size_t HistoryTable::lineOf(int row) const
{
    return filtered_ ? rows_[std::size_t(row)] : lines_.Size() - 1 - std::size_t(row);
}

std::string HistoryTable::LineAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    return std::string(lines_[lineOf(row)]);
}

int HistoryTable::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    const std::size_t count = filtered_ ? rows_.size() : lines_.Size();
    return int(std::min<std::size_t>(count, std::size_t(std::numeric_limits<int>::max())));
}

int HistoryTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HistoryTable::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() ||
        (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const HistoryFields fields = SplitHistoryLine(lines_[lineOf(index.row())]);
    // The whole URL is readable in the tooltip, however narrow its column.
    if (role == Qt::ToolTipRole)
        return index.column() == UrlColumn ? QVariant(ToQString(fields.URL)) : QVariant();
    switch (index.column()) {
    case DateColumn:
        return ToQString(fields.Date);
    case TimeColumn:
        return ToQString(fields.Time);
    case HostColumn:
        return ToQString(fields.Host);
    case UrlColumn:
        return ToQString(fields.URL);
    default:
        return {};
    }
}

QVariant HistoryTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char *const headers[ColumnCount] = {"Date", "Time", "Host", "URL"};
    return section >= 0 && section < ColumnCount ? QVariant(QString::fromLatin1(headers[section]))
                                                 : QVariant();
}

} // namespace zelto::proxy
