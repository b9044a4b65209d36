#pragma once
// The connection log viewer: one row per log line in four sortable columns,
// filled from one port's log ("Port Log") or from every port's log ("View full
// log"), with "Clear" to empty what it shows. The rows and their order are
// the core's (LogRows.h); the dialog only shows them, and gives their memory
// back when it closes.

#include "monitor/core/LogRows.h"
#include "monitor/core/PortWatchList.h"

#include <QDialog>

#include <string>
#include <string_view>
#include <vector>

class QPushButton;
class QTreeView;

namespace zelto {
class ReportColumns;
}

namespace zelto::monitor {

class RowTextModel;

class LogViewer : public QDialog
{
    Q_OBJECT

public:
    explicit LogViewer(QWidget *parent = nullptr);

    // "Port Log": the selected port's log alone; "View full log": the logs of
    // every port in list order. Both fill the viewer and show it modally.
    void acViewPortLogExecute(PortWatch &watch);
    void acViewFullLogExecute(PortWatchList &ports);

    // The same fillings without showing, for the commands above and tests.
    void LoadPortLog(PortWatch &watch);
    void LoadFullLog(PortWatchList &ports);

    // Appends one row per entry of `log` with `watchedPort` under "Port",
    // and remembers `log` as one that "Clear" empties. Existing rows stay.
    void LoadLog(ConnectionLog &log, int64_t watchedPort);
    // Removes every row and forgets the logs shown.
    void RemoveAllRows();

    // Every showing starts ordered by "Time", ascending.
    void FormShow();
    void LogListViewColumnClick(int column);
    // Empties every log shown and closes the viewer; with no log it does
    // nothing.
    void bnClearClick();
    void Button2Click();

    const LogSortOrder &SortOrder() const { return order_; }
    const LogRows &Rows() const { return rows_; }

    // Shows the rows through a model: no widget item per line.
    QTreeView *LogListView = nullptr;
    QPushButton *bnClear = nullptr;
    QPushButton *Button2 = nullptr;

    // Columns that need more room than the list has widen the viewer (never
    // beyond the screen), so that none is cut at the list's edge; it is
    // never narrower than its own size. Runs before every showing.
    void FitToColumns();
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    // The list, its columns and its header's clicks.
    void MakeList();
    void SortRows();

    zelto::ReportColumns *columns_ = nullptr;
    LogRows rows_;
    // The logs "Clear" empties. They belong to the port rows; the viewer is
    // modal, so no row can go away while it is shown, and it forgets them
    // when it closes.
    std::vector<ConnectionLog *> shownLogs_;
    LogSortOrder order_;
    RowTextModel *model_ = nullptr;
};

} // namespace zelto::monitor
