// The report lists' look (hot tracking, grid lines) and their columns.
#include "common/gui/ReportColumns.h"
#include "common/gui/ReportDelegate.h"

#include "tests/support/WidgetTestSupport.h"

#include <QApplication>
#include <QHeaderView>
#include <QHoverEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTreeWidget>

#include <gtest/gtest.h>

using zelto::ReportColumns;
using zelto::ReportDelegate;
using zelto::ReportGridLines;
using zelto::ReportHotTrack;

namespace {

// Builds the style option a view would pass for one 160 by 24 cell, with or without the mouse over
// it, so a delegate can be painted outside a view.
QStyleOptionViewItem CellOption(const QTreeWidget &list, bool mouseOver)
{
    QStyleOptionViewItem option;
    option.initFrom(&list);
    option.rect = QRect(0, 0, 160, 24);
    option.font = list.font();
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.decorationSize = QSize(16, 16);
    option.state |= QStyle::State_Enabled;
    if (mouseOver)
        option.state |= QStyle::State_MouseOver;
    return option;
}

// The first cell as `delegate` paints it on white.
QImage Paint(const QTreeWidget &list, const QAbstractItemDelegate &delegate, bool mouseOver)
{
    // A fresh white image on each call, so two images differ only in what the delegates drew.
    QImage image(160, 24, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    delegate.paint(&painter, CellOption(list, mouseOver), list.model()->index(0, 0));
    painter.end();
    return image;
}

// A flat three-column list owned by `parent`, holding `rows` rows whose names differ only by
// index.
QTreeWidget *NewList(QWidget *parent, int rows)
{
    auto *list = new QTreeWidget(parent);
    list->setColumnCount(3);
    list->setHeaderLabels({"Name", "Address", "Maximum traffic"});
    list->setRootIsDecorated(false);
    for (int row = 0; row < rows; ++row)
        list->addTopLevelItem(new QTreeWidgetItem(
            QStringList{QString("row %1").arg(row), "10.0.0.1", "  1 048 576"}));
    return list;
}

} // namespace

TEST(ReportDelegate, UnderlinesTheRowUnderTheMouseOnly)
{
    QWidget window;
    QTreeWidget *list = NewList(&window, 1);
    ReportDelegate hot(list, ReportHotTrack);
    QStyledItemDelegate plain;
    // The mouse-over look is the plain one plus an underline; elsewhere the
    // cell is drawn as ever.
    EXPECT_NE(Paint(*list, hot, true), Paint(*list, plain, true));
    EXPECT_EQ(Paint(*list, hot, false), Paint(*list, plain, false));
    ReportDelegate still(list, zelto::ReportPlain);
    // ReportPlain draws like the stock delegate even with the mouse over the cell, so the
    // underline comes from ReportHotTrack alone.
    EXPECT_EQ(Paint(*list, still, true), Paint(*list, plain, true));
}

TEST(ReportDelegate, GridLinesRunAlongTheRightAndBottomEdges)
{
    QWidget window;
    QTreeWidget *list = NewList(&window, 1);
    ReportDelegate grid(list, ReportGridLines);
    ReportDelegate plain(list, zelto::ReportPlain);
    const QStyleOptionViewItem option = CellOption(*list, false);
    // The grid colour is taken from the style's hint, so the check holds under whatever style is
    // active.
    const QColor line = QColor::fromRgba(
        QRgb(list->style()->styleHint(QStyle::SH_Table_GridLineColor, &option, list)));
    const QImage withGrid = Paint(*list, grid, false);
    const QImage without = Paint(*list, plain, false);
    // In the 160 by 24 cell, x 159 is the last column of pixels and y 23 the last row, so these
    // points sample the right and bottom edges.
    EXPECT_EQ(withGrid.pixelColor(159, 5), line);
    EXPECT_EQ(withGrid.pixelColor(3, 23), line);
    EXPECT_NE(without.pixelColor(159, 5), line);
    EXPECT_NE(without.pixelColor(3, 23), line);
}

TEST(ReportDelegate, HandCursorWhileTheMouseIsOverARow)
{
    QWidget window;
    QTreeWidget *list = NewList(&window, 2);
    list->setItemDelegate(new ReportDelegate(list, ReportHotTrack));
    window.resize(400, 300);
    list->resize(400, 300);
    window.show();
    QWidget *viewport = list->viewport();
    // A viewport gets move events without a pressed button only when mouse tracking is on, and
    // hover state needs WA_Hover.
    EXPECT_TRUE(viewport->hasMouseTracking());
    EXPECT_TRUE(viewport->testAttribute(Qt::WA_Hover));

    // Sends a move with no button pressed straight to the viewport at `pos`.
    const auto moveTo = [&](QPoint pos) {
        QMouseEvent move(QEvent::MouseMove, pos, viewport->mapToGlobal(pos), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    };
    const QRect row0 = list->visualItemRect(list->topLevelItem(0));
    moveTo(row0.center());
    // WA_SetCursor shows whether a cursor is set on the viewport. It must be cleared again over
    // empty space and when the mouse leaves.
    EXPECT_TRUE(viewport->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(viewport->cursor().shape(), Qt::PointingHandCursor);
    moveTo(QPoint(10, 250)); // below the last row
    EXPECT_FALSE(viewport->testAttribute(Qt::WA_SetCursor));
    moveTo(row0.center());
    // Leaving the viewport while over a row must also drop the hand cursor.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(viewport, &leave);
    EXPECT_FALSE(viewport->testAttribute(Qt::WA_SetCursor));
}

TEST(ReportDelegate, TheViewDrawsTheHoveredRowDifferently)
{
    QWidget window;
    QTreeWidget *list = NewList(&window, 2);
    list->setItemDelegate(new ReportDelegate(list, ReportHotTrack));
    list->resize(300, 200);
    window.resize(300, 200);
    window.show();
    const QRect row0 = list->visualItemRect(list->topLevelItem(0));
    const QRect row1 = list->visualItemRect(list->topLevelItem(1));
    // The grabs render the viewport. Hovering row 0 must change its pixels while row 1 stays
    // identical.
    const QImage before = list->viewport()->grab().toImage();
    const QPointF at = row0.center();
    // An old position of (-1, -1) means the pointer had no earlier position in the viewport.
    QHoverEvent hover(QEvent::HoverMove, at, list->viewport()->mapToGlobal(at), QPointF(-1, -1));
    QApplication::sendEvent(list->viewport(), &hover);
    const QImage after = list->viewport()->grab().toImage();
    EXPECT_NE(after.copy(row0), before.copy(row0));
    EXPECT_EQ(after.copy(row1), before.copy(row1));
}

TEST(ReportColumns, FitTheirTextsKeepTheirLeastWidthsAndFillTheRest)
{
    QWidget window;
    QTreeWidget *list = NewList(&window, 3);
    // The least widths are 0, 60 and 100. The last argument is 0, and the checks below show column
    // 0 taking the leftover width.
    new ReportColumns(list, {0, 60, 100}, 0);
    window.resize(500, 300);
    list->resize(500, 300);
    window.show();
    list->topLevelItem(1)->setText(0, "a rather long name that takes room");
    list->topLevelItem(2)->setText(1, "255.255.255.255");
    // Lets queued layout work run, so the longer texts have widened their columns before the
    // checks.
    QCoreApplication::processEvents();
    testsupport::ExpectColumnsFit(*list, {0, 60, 100});
    QHeaderView *header = list->header();
    // The first column takes what the others leave.
    EXPECT_EQ(header->sectionSize(0),
              list->viewport()->width() - header->sectionSize(1) - header->sectionSize(2));

    // A cell that grows widens its column at once.
    list->topLevelItem(0)->setText(2, "  9 999 999 999 999");
    // No processEvents here: the widening must already be done when setText returns.
    testsupport::ExpectColumnsFit(*list, {0, 60, 100});
    EXPECT_EQ(header->sectionSize(0),
              list->viewport()->width() - header->sectionSize(1) - header->sectionSize(2));

    // Too narrow for all: the fill column keeps its text and the list scrolls.
    list->resize(200, 300);
    window.resize(200, 300);
    testsupport::ExpectColumnsFit(*list, {0, 60, 100});

    // The user may still drag a column.
    EXPECT_EQ(header->sectionResizeMode(1), QHeaderView::Interactive);
    // resizeSection stands in for a drag, and the column must keep the size it was given.
    header->resizeSection(1, 300);
    EXPECT_EQ(header->sectionSize(1), 300);
}
