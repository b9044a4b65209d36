/*
 * Serves a UrlHistory to Qt views as a four-column table with the newest line at row 0, and builds
 * cell texts only when data() asks for them. Without a filter, a row maps straight to a line index
 * counted from the end. SetFilter builds rows_, the matching line indices newest first, and when
 * only the search text grew it scans the previous rows_ instead of every line. A line without a
 * time (When empty) is kept as raw text and is split into columns at backslashes both for display
 * and for matching. Each change of lines or filter is wrapped in beginResetModel/endResetModel.
 */
#include "proxy/model/HistoryTable.h"

#include "common/core/LocaleDateTime.h"
#include "common/core/Text.h"

#include <algorithm>
#include <array>
#include <limits>

namespace zelto::proxy {

namespace {

char lowerAscii(char c)
{
    // Only A to Z are folded; every other byte, including UTF-8 sequences, is compared as it is.
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool holds(std::string_view hay, const std::string &needle)
{
    // The needle is already lower-case, since SetFilter folds it, so only the hay side is folded
    // per character. An empty needle matches any hay.
    return hay.size() >= needle.size() &&
           std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                       [](char a, char b) { return lowerAscii(a) == b; }) != hay.end();
}

// A line of the settings file kept as text, as the columns show it: date,
// time and host up to each of its first three backslashes, the rest under
// URL; where no backslash is left, that column and the ones before URL stay
// empty.
std::array<std::string_view, HistoryTable::ColumnCount> keptLineColumns(std::string_view line)
{
    std::array<std::string_view, HistoryTable::ColumnCount> columns{};
    // Date, time and host each take at most one backslash-delimited piece. A line with a single
    // backslash fills only the date, and the rest of it goes to URL.
    for (int column = HistoryTable::DateColumn; column < HistoryTable::UrlColumn; ++column) {
        const std::size_t slash = line.find('\\');
        if (slash == std::string_view::npos)
            break;
        columns[std::size_t(column)] = line.substr(0, slash);
        line.remove_prefix(slash + 1);
    }
    columns[HistoryTable::UrlColumn] = line;
    return columns;
}

} // namespace

HistoryTable::HistoryTable(QObject *parent) : QAbstractTableModel(parent) {}

void HistoryTable::SetHistory(UrlHistory history)
{
    beginResetModel();
    lines_ = std::move(history);
    rows_.clear();
    // shrink_to_fit frees the previous filter's row list, which can be as long as the history
    // itself.
    rows_.shrink_to_fit();
    filtered_ = false;
    needle_.clear();
    from_ = to_ = QDate();
    endResetModel();
}

QDate HistoryTable::FirstDate() const
{
    return lines_.FirstDate().value_or(QDate());
}

QDate HistoryTable::LastDate() const
{
    return lines_.LastDate().value_or(QDate());
}

bool HistoryTable::textMatches(const HistoryEntry &entry) const
{
    if (needle_.empty())
        return true;
    if (!entry.When) {
        // A kept line is matched on the same host and URL pieces that data() shows for it.
        const auto columns = keptLineColumns(entry.URL);
        return holds(columns[HostColumn], needle_) || holds(columns[UrlColumn], needle_);
    }
    return holds(entry.Host, needle_) || holds(entry.URL, needle_);
}

void HistoryTable::SetFilter(const QString &text, QDate from, QDate to)
{
    std::string needle = FromQString(text);
    std::transform(needle.begin(), needle.end(), needle.begin(), lowerAscii);
    // Either valid end makes the filter dated, and a dated filter excludes every line without a
    // time.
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
    // The dates become a half-open range of local seconds, from midnight of `from` up to midnight
    // after `to`, so the whole `to` day is included. An open end takes the extreme seconds value.
    const LocalSeconds first = from.isValid() ? LocalSecondsAt(from, QTime(0, 0))
                                              : LocalSeconds(std::chrono::seconds::min());
    const LocalSeconds after = to.isValid() ? LocalSecondsAt(to.addDays(1), QTime(0, 0))
                                            : LocalSeconds(std::chrono::seconds::max());
    const auto passes = [&](std::size_t i) {
        const HistoryEntry entry = lines_[i];
        if (dated && (!entry.When || *entry.When < first || *entry.When >= after))
            return false;
        return textMatches(entry);
    };
    std::vector<uint32_t> rows;
    // Example: filtering "exa" and then "exam" with the same dates only rescans rows_, because
    // every line holding "exam" also holds "exa".
    if (narrowing) {
        for (uint32_t i : rows_)
            if (passes(i))
                rows.push_back(i);
    } else {
        // Scanning from the last line down keeps the rows newest first, the same order as the
        // unfiltered table.
        for (std::size_t i = lines_.size(); i-- > 0;)
            if (passes(i))
                rows.push_back(uint32_t(i));
    }
    // Trims the slack that push_back growth left, since a filter may keep only a few rows out of a
    // million lines.
    rows.shrink_to_fit();
    rows_ = std::move(rows);
    filtered_ = true;
    endResetModel();
}

std::size_t HistoryTable::lineOf(int row) const
{
    return filtered_ ? rows_[std::size_t(row)] : lines_.size() - 1 - std::size_t(row);
}

int HistoryTable::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    const std::size_t count = filtered_ ? rows_.size() : lines_.size();
    // The row count is capped at INT_MAX because Qt rows are int; lines beyond that cap get no
    // row.
    return int(std::min<std::size_t>(count, std::size_t(std::numeric_limits<int>::max())));
}

int HistoryTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HistoryTable::data(const QModelIndex &index, int role) const
{
    // Only the display and tooltip roles carry data, and a row at or past rowCount() gets an empty
    // QVariant.
    if (!index.isValid() || index.row() >= rowCount() ||
        (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const HistoryEntry entry = lines_[lineOf(index.row())];
    const int column = index.column();
    if (column < DateColumn || column >= ColumnCount)
        return {};
    // The whole URL is readable in the tooltip, however narrow its column.
    if (role == Qt::ToolTipRole && column != UrlColumn)
        return {};
    // A kept line shows its raw pieces in every column, so its date and time appear as written and
    // are not reformatted.
    if (!entry.When)
        return ToQString(keptLineColumns(entry.URL)[std::size_t(column)]);
    switch (column) {
    case DateColumn:
        // A line with a time has its date and time formatted in the locale's short date and long
        // time forms.
        return ToQString(FormatShortDate(DateOf(*entry.When)));
    case TimeColumn:
        return ToQString(FormatLongTime(TimeOf(*entry.When)));
    case HostColumn:
        return ToQString(entry.Host);
    default:
        return ToQString(entry.URL);
    }
}

QVariant HistoryTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char *const headers[ColumnCount] = {"Date", "Time", "Host", "URL"};
    // A section outside the four columns gets an empty QVariant.
    return section >= 0 && section < ColumnCount ? QVariant(QString::fromLatin1(headers[section]))
                                                 : QVariant();
}

} // namespace zelto::proxy
