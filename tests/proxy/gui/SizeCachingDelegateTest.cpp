// The report lists' delegate keeps each cell's laid-out size: the sizes must
// be those of a full layout, also after cells and the font change.
#include "proxy/gui/SizeCachingDelegate.h"

#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace zelto::proxy;

namespace {

// Sizes as the given delegate lays them out, for every cell of the list.
std::vector<QSize> CellSizes(QTreeWidget &list, const QAbstractItemDelegate &delegate)
{
    QStyleOptionViewItem option;
    option.initFrom(&list);
    option.font = list.font();
    option.decorationSize = list.iconSize().isValid() ? list.iconSize() : QSize(16, 16);
    std::vector<QSize> sizes;
    for (int row = 0; row < list.topLevelItemCount(); ++row)
        for (int column = 0; column < list.columnCount(); ++column)
            sizes.push_back(delegate.sizeHint(option, list.model()->index(row, column)));
    return sizes;
}

TEST(SizeCachingDelegate, GivesTheSizesOfAFullLayout)
{
    QTreeWidget list;
    list.setColumnCount(4);
    SizeCachingDelegate *fast = new SizeCachingDelegate(&list);
    list.setItemDelegate(fast);
    QStyledItemDelegate plain;
    for (const char *name : {"ann", "a much longer user name", "Ωmega"})
        new QTreeWidgetItem(&list,
                            {QString::fromUtf8(name), "10.0.0.1", "   1 048 576", "  1 234 567"});
    list.show();

    EXPECT_EQ(CellSizes(list, *fast), CellSizes(list, plain));
    // Asked again after the counters changed, and after the font did.
    list.topLevelItem(0)->setText(3, "  9 876 543 210");
    list.topLevelItem(1)->setText(3, "");
    EXPECT_EQ(CellSizes(list, *fast), CellSizes(list, plain));
    QFont bigger = list.font();
    bigger.setPointSize(bigger.pointSize() * 3);
    list.setFont(bigger);
    EXPECT_EQ(CellSizes(list, *fast), CellSizes(list, plain));
}

} // namespace
