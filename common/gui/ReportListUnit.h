#pragma once
// The report lists of both programs: how a row looks and how wide the
// columns are.
//
//   list->setItemDelegate(new TReportDelegate(list, ReportHotTrack | ReportGridLines));
//   new TReportColumns(list, {100, 50, 0, 172, 70}, 2);

#include <QStyledItemDelegate>

#include <vector>

class QAbstractItemView;
class QModelIndex;
class QTreeWidget;

namespace zelto {

enum ReportLook : unsigned
{
    ReportPlain = 0,
    // The row under the mouse is underlined and shows a hand cursor.
    ReportHotTrack = 1,
    // A line along the right and bottom edge of every cell.
    ReportGridLines = 2,
};

// The item delegate of a report list: draws the look asked for. With hot
// tracking it turns on the view's hover tracking and sets the hand cursor
// while the mouse is over a row.
class TReportDelegate : public QStyledItemDelegate
{
public:
    TReportDelegate(QAbstractItemView *view, unsigned look);

    unsigned Look() const { return look_; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractItemView *view_;
    QWidget *viewport_;
    unsigned look_;
};

// Columns that fit what they show. Each column is at least its given width
// and at least as wide as its heading and its widest cell; the fill column
// (if any) also takes the width the others leave. All of them are fitted
// again whenever rows are added or the list is shown, the fill column also
// when the list is resized, and a column widens at once when a cell's text
// grows longer than any before in it. The user can still drag them.
class TReportColumns : public QObject
{
public:
    // `widths`: the least width of each column; fillColumn -1 for none.
    // Owned by the list.
    TReportColumns(QTreeWidget *list, std::vector<int> widths, int fillColumn);

    // Fits every column now (otherwise it happens once the event loop runs
    // after rows were added).
    void Fit();
    // The width all columns need side by side, as last fitted.
    int NeededWidth() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FitLater();
    void CellsChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void FillRest();
    int ContentWidth(int column) const;

    QTreeWidget *list_;
    QWidget *viewport_;
    std::vector<int> widths_;
    int fillColumn_;
    int fillNeeds_ = 0;
    // Per column, the longest text fitted so far: a cell that changes only
    // costs a measurement when its text grows beyond it. The cells that
    // change this way (counters, times, addresses) hold digits and a fixed
    // number of separators, so a text is wider only when it is longer.
    std::vector<qsizetype> longest_;
    bool fitPending_ = false;
};

} // namespace zelto
