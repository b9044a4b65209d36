#pragma once
// One user's URL history as a table for a view: date, time, host and URL,
// newest line first, filtered by text and by a date range. The lines are kept
// as one block of text and split only for the rows a view asks for, so a
// history of a million lines opens at once.

#include "proxy/model/HistoryLines.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelto::proxy {

class HistoryTable : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        DateColumn,
        TimeColumn,
        HostColumn,
        UrlColumn,
        ColumnCount
    };

    explicit HistoryTable(QObject *parent = nullptr);

    // A snapshot of the history, oldest line first; the filter is cleared.
    // Dates are read in `locale`'s short form, as the lines were written.
    void SetLines(HistoryLines lines, const QLocale &locale = QLocale());
    std::size_t LineCount() const { return lines_.Size(); }

    // Rows whose host or URL holds `text` (letter case of A to Z ignored) and
    // whose date lies in [from, to]; an invalid date leaves that end open. A
    // line whose date does not read passes only while both ends are open.
    void SetFilter(const QString &text, QDate from = {}, QDate to = {});
    bool Filtered() const { return filtered_; }

    // The dates of the first and the last line that read as dates: the
    // oldest and the newest, as lines are appended in time order.
    QDate FirstDate();
    QDate LastDate();

    // The whole line behind a row.
    std::string LineAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    std::size_t lineOf(int row) const;
    // The Julian day number of every line's date, or NoDate; read on first
    // use of a date range.
    const std::vector<int32_t> &lineDays();
    bool textMatches(std::string_view line) const;

    HistoryLines lines_;
    QLocale locale_;
    std::vector<int32_t> days_;
    bool daysRead_ = false;
    // The rows of a filter, newest first; unused while nothing is filtered.
    std::vector<uint32_t> rows_;
    bool filtered_ = false;
    // The filter rows_ was made with, so that typing on narrows that set.
    std::string needle_;
    QDate from_, to_;
};

} // namespace zelto::proxy
