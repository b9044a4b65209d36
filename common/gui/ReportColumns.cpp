/*
 * Keeps a tree view's columns at least their given widths and as wide as their content, with one
 * optional fill column taking the space left over. Model row signals schedule one deferred Fit,
 * and showing the list fits at once. Viewport resizes only resize the fill column. Changed cells
 * widen a column only when their text outgrows the longest length recorded for it. For the fill
 * column, Fit records only fillNeeds_ and leaves its actual width to FillRest.
 */
#include "common/gui/ReportColumns.h"

#include <QEvent>
#include <QHeaderView>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

namespace zelto {

ReportColumns::ReportColumns(QTreeView *list, std::vector<int> widths, int fillColumn)
    : QObject(list), list_(list), viewport_(list->viewport()), widths_(std::move(widths)),
      fillColumn_(fillColumn), longest_(widths_.size(), 0)
{
    // The last section must not stretch on its own, because FillRest sizes the fill column itself.
    QHeaderView *header = list_->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    for (int column = 0; column < int(widths_.size()); ++column)
        if (column != fillColumn_)
            header->resizeSection(column, widths_[std::size_t(column)]);

    // The model is taken once here, so the list needs its model before this object is made; a
    // later setModel is not followed.
    QAbstractItemModel *model = list_->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, &ReportColumns::FitLater);
    connect(model, &QAbstractItemModel::modelReset, this, &ReportColumns::FitLater);
    connect(model, &QAbstractItemModel::dataChanged, this, &ReportColumns::CellsChanged);
    list_->installEventFilter(this);
    viewport_->installEventFilter(this);
}

bool ReportColumns::eventFilter(QObject *watched, QEvent *event)
{
    // Pointers compared first: the viewport also reports while the list is
    // being destroyed.
    if (watched == list_ && event->type() == QEvent::Show)
        Fit();
    else if (watched == viewport_ && event->type() == QEvent::Resize)
        FillRest();
    return false;
}

// Many inserted-row signals in one pass of the event loop collapse into one Fit. If Fit runs
// directly first, it clears the flag and the queued call does nothing.
void ReportColumns::FitLater()
{
    if (fitPending_)
        return;
    fitPending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (fitPending_)
            Fit();
    });
}

int ReportColumns::ContentWidth(int column) const
{
    // QTreeView hides its own override; the view's public one reaches it.
    const QAbstractItemView *view = list_;
    return std::max(view->sizeHintForColumn(column), list_->header()->sectionSizeHint(column));
}

void ReportColumns::Fit()
{
    fitPending_ = false;
    QHeaderView *header = list_->header();
    for (int column = 0; column < int(widths_.size()); ++column) {
        const int least = widths_[std::size_t(column)];
        // In window mode the fill column needs only its least width, and FillRest may still give
        // it more.
        const int width =
            column == fillColumn_ && fillInWindow_ ? least : std::max(least, ContentWidth(column));
        if (column == fillColumn_)
            fillNeeds_ = width;
        else
            header->resizeSection(column, width);
        // Only as many rows as the view measures for the width: a flood's
        // two million texts would take seconds, and a length found too short
        // costs no more than a measurement when such a cell changes.
        const QAbstractItemModel *model = list_->model();
        const int precision = header->resizeContentsPrecision();
        // A negative precision means every row; with precision 1000 over two million rows, 1000
        // texts are read per column.
        const int rows = precision < 0 ? model->rowCount() : std::min(model->rowCount(), precision);
        qsizetype longest = 0;
        for (int row = 0; row < rows; ++row)
            longest = std::max(longest, model->index(row, column).data().toString().size());
        longest_[std::size_t(column)] = longest;
    }
    FillRest();
}

int ReportColumns::NeededWidth() const
{
    int width = 0;
    // The fill column counts at what it needs, not at the width FillRest stretched it to.
    for (int column = 0; column < list_->header()->count(); ++column)
        width += column == fillColumn_ ? fillNeeds_ : list_->header()->sectionSize(column);
    return width;
}

void ReportColumns::KeepFillInWindow()
{
    fillInWindow_ = true;
    Fit();
}

void ReportColumns::CellsChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    // Only top-level rows are tracked, and columns without a least width are skipped.
    if (topLeft.parent().isValid())
        return;
    bool fill = false;
    for (int column = topLeft.column(); column <= bottomRight.column(); ++column) {
        if (column < 0 || column >= int(widths_.size()))
            continue;
        for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
            const QModelIndex index = list_->model()->index(row, column);
            const qsizetype length = index.data(Qt::DisplayRole).toString().size();
            // Only a longer text is measured: with a longest of 5, a cell turning from 12345 to
            // 123456 is measured once and raises the record to 6.
            if (length <= longest_[std::size_t(column)])
                continue;
            longest_[std::size_t(column)] = length;
            const int width = list_->sizeHintForIndex(index).width();
            if (column == fillColumn_) {
                // In window mode the length is still recorded, but the fill column never widens
                // for it.
                if (fillInWindow_)
                    continue;
                fill = fill || width > fillNeeds_;
                fillNeeds_ = std::max(fillNeeds_, width);
            } else if (width > list_->header()->sectionSize(column)) {
                list_->header()->resizeSection(column, width);
                fill = true;
            }
        }
    }
    if (fill)
        FillRest();
}

void ReportColumns::FillRest()
{
    if (fillColumn_ < 0)
        return;
    QHeaderView *header = list_->header();
    int others = 0;
    for (int column = 0; column < header->count(); ++column)
        if (column != fillColumn_ && !header->isSectionHidden(column))
            others += header->sectionSize(column);
    // With a viewport of 800 and visible other columns of 392, the fill column gets 408; with
    // fillNeeds_ at 500 it stays 500 and the columns run past the viewport.
    header->resizeSection(fillColumn_, std::max(fillNeeds_, list_->viewport()->width() - others));
}

} // namespace zelto
