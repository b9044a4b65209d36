/*
 * Item delegate that adds hot tracking and grid lines to a report view. When hot tracking is
 * asked, the constructor turns on hover delivery for the viewport. initStyleOption then underlines
 * the hovered cells, and the event filter switches the cursor between a hand over cells and the
 * default elsewhere. paint draws the standard cell first and any grid lines over it.
 */
#include "common/gui/ReportDelegate.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QPainter>

namespace zelto {

ReportDelegate::ReportDelegate(QAbstractItemView *view, unsigned look)
    : QStyledItemDelegate(view), view_(view), viewport_(view->viewport()), look_(look)
{
    if (look_ & ReportHotTrack) {
        view_->setMouseTracking(true);
        viewport_->setMouseTracking(true);
        // WA_Hover makes the viewport send hover events and lets the view set State_MouseOver,
        // which initStyleOption reads.
        viewport_->setAttribute(Qt::WA_Hover);
        viewport_->installEventFilter(this);
    }
}

void ReportDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The view marks every cell of the row under the mouse.
    if ((look_ & ReportHotTrack) && (option->state & QStyle::State_MouseOver))
        option->font.setUnderline(true);
}

void ReportDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                           const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    if (!(look_ & ReportGridLines))
        return;
    const int hint = view_->style()->styleHint(QStyle::SH_Table_GridLineColor, &option, view_);
    // Saving and restoring the painter keeps the pen change from reaching later cells painted with
    // the same painter.
    painter->save();
    painter->setPen(QColor::fromRgba(QRgb(hint)));
    const QRect &r = option.rect;
    painter->drawLine(r.topRight(), r.bottomRight());
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->restore();
}

bool ReportDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // The viewport also reports while the view is being destroyed: the view
    // is touched only for the mouse moving over it.
    if (watched != viewport_)
        return false;
    QWidget *viewport = viewport_;
    QPoint pos;
    switch (event->type()) {
    case QEvent::MouseMove:
        pos = static_cast<QMouseEvent *>(event)->position().toPoint();
        break;
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        pos = static_cast<QHoverEvent *>(event)->position().toPoint();
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
        viewport->unsetCursor();
        return false;
    default:
        return false;
    }
    // Over empty space below the rows indexAt is invalid, so the cursor returns to the default.
    // Every path returns false, so the view still handles the event.
    if (view_->indexAt(pos).isValid())
        viewport->setCursor(Qt::PointingHandCursor);
    else
        viewport->unsetCursor();
    return false;
}

} // namespace zelto
