#pragma once
// How a row of a report list looks (both programs' lists):
//   list->setItemDelegate(new ReportDelegate(list, ReportHotTrack | ReportGridLines));

#include <QStyledItemDelegate>

class QAbstractItemView;
class QModelIndex;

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
class ReportDelegate : public QStyledItemDelegate
{
public:
    ReportDelegate(QAbstractItemView *view, unsigned look);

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

} // namespace zelto
