#pragma once
// One user's URL history as a table for a view: date, time, host and URL,
// newest line first, filtered by text and by a date range. The table holds a
// copy of the history that shares its lines with the user's, and makes the
// texts only for the rows a view asks for, so a history of a million lines
// opens at once, in whatever order its dates come.

#include "proxy/model/UrlHistory.h"

#include <QAbstractTableModel>
#include <QDate>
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

    // A copy of the history, oldest line first; the filter is cleared. Dates
    // and times are shown in the locale's forms.
    void SetHistory(UrlHistory history);
    std::size_t LineCount() const { return lines_.size(); }

    // Rows whose host or URL holds `text` (letter case of A to Z ignored) and
    // whose date lies in [from, to]; an invalid date leaves that end open. A
    // line kept as text passes only while both ends are open.
    void SetFilter(const QString &text, QDate from = {}, QDate to = {});
    bool Filtered() const { return filtered_; }

    // The earliest and the latest date of a line, wherever they lie.
    QDate FirstDate() const;
    QDate LastDate() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    std::size_t lineOf(int row) const;
    bool textMatches(const HistoryEntry &entry) const;

    UrlHistory lines_;
    // The rows of a filter, newest first; unused while nothing is filtered.
    std::vector<uint32_t> rows_;
    bool filtered_ = false;
    // The filter rows_ was made with, so that typing on narrows that set.
    std::string needle_;
    QDate from_, to_;
};

} // namespace zelto::proxy
