#pragma once
// Reaching a window's widgets and actions the way a user's tools do: by
// object name, so the window keeps them private.

#include <QAbstractItemView>
#include <QHeaderView>
#include <QObject>
#include <QString>
#include <QTreeView>

#include <vector>

#include <gtest/gtest.h>

namespace testsupport {

// The child of `parent` with this object name; a failure when there is none.
template <typename T> T *Child(const QObject &parent, const QString &name)
{
    T *child = parent.findChild<T *>(name);
    EXPECT_NE(child, nullptr) << "no child named " << name.toStdString();
    return child;
}

// The one child of type T; a failure when there is none.
template <typename T> T *Child(const QObject &parent)
{
    T *child = parent.findChild<T *>();
    EXPECT_NE(child, nullptr) << "no child of the type asked for";
    return child;
}

// Every column of `list` is at least `least` wide, as wide as its heading
// asks and as wide as each of its cells as the view lays them out (text,
// margins, picture): no text is cut.
inline void ExpectColumnsFit(const QTreeView &list, const std::vector<int> &least)
{
    const QAbstractItemView &view = list;
    const QHeaderView *header = list.header();
    const QAbstractItemModel *model = list.model();
    ASSERT_EQ(std::size_t(model->columnCount()), least.size());
    for (int column = 0; column < model->columnCount(); ++column) {
        SCOPED_TRACE(model->headerData(column, Qt::Horizontal).toString().toStdString());
        const int width = header->sectionSize(column);
        EXPECT_GE(width, least[std::size_t(column)]);
        EXPECT_GE(width, header->sectionSizeHint(column));
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, column);
            const QString text = index.data().toString();
            EXPECT_GE(width, view.sizeHintForIndex(index).width()) << text.toStdString();
            EXPECT_GT(width, list.fontMetrics().horizontalAdvance(text)) << text.toStdString();
        }
    }
}

} // namespace testsupport
