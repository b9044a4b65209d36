#pragma once
// How wide the columns of a report list are:
//   new ReportColumns(list, {100, 50, 0, 172, 70}, 2);

#include <QObject>

#include <vector>

class QModelIndex;
class QTreeView;
class QWidget;

namespace zelto {

// Columns that fit what they show. Each column is at least its given width
// and at least as wide as its heading and its widest cell (of a long list,
// of the rows the view measures: the header's resizeContentsPrecision, 1000
// unless set); the fill column
// (if any) also takes the width the others leave. All of them are fitted
// again whenever rows are added or the list is shown, the fill column also
// when the list is resized, and a column widens at once when a cell's text
// grows longer than any before in it. The user can still drag them.
class ReportColumns : public QObject
{
public:
    // `widths`: the least width of each column; fillColumn -1 for none.
    // Owned by the list.
    ReportColumns(QTreeView *list, std::vector<int> widths, int fillColumn);

    // Fits every column now (otherwise it happens once the event loop runs
    // after rows were added).
    void Fit();
    // The width all columns need side by side, as last fitted.
    int NeededWidth() const;
    // The fill column takes only the width the others leave (at least its
    // given width) instead of growing past the window with its widest cell;
    // longer cells in it are cut short with "…", so their whole text belongs
    // in their tooltips.
    void KeepFillInWindow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FitLater();
    void CellsChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void FillRest();
    int ContentWidth(int column) const;

    QTreeView *list_;
    QWidget *viewport_;
    std::vector<int> widths_;
    int fillColumn_;
    int fillNeeds_ = 0;
    bool fillInWindow_ = false;
    // Per column, the longest text fitted so far: a cell that changes only
    // costs a measurement when its text grows beyond it. The cells that
    // change this way (counters, times, addresses) hold digits and a fixed
    // number of separators, so a text is wider only when it is longer.
    std::vector<qsizetype> longest_;
    bool fitPending_ = false;
};

} // namespace zelto
