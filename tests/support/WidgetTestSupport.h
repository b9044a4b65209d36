#pragma once
// Reaching a window's widgets and actions the way a user's tools do: by
// object name, so the window keeps them private.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QString>
#include <QStyle>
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

// The text a list view shows in a cell.
inline QString CellText(const QTreeView &list, int row, int column)
{
    return list.model()->index(row, column).data().toString();
}

// Every column of `list` is at least `least` wide, as wide as its heading
// asks and as wide as each of its cells as the view lays them out (text,
// margins, picture): no text is cut.
// `elided`: a column that takes what the window leaves (ReportColumns::
// KeepFillInWindow), whose longer texts are whole in their tooltips instead.
inline void ExpectColumnsFit(const QTreeView &list, const std::vector<int> &least, int elided = -1)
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
            if (column == elided && width < view.sizeHintForIndex(index).width()) {
                EXPECT_EQ(index.data(Qt::ToolTipRole).toString(), text);
                continue;
            }
            EXPECT_GE(width, view.sizeHintForIndex(index).width()) << text.toStdString();
            EXPECT_GT(width, list.fontMetrics().horizontalAdvance(text)) << text.toStdString();
        }
    }
}

// A window of fixed size (the user cannot resize it) in which every label
// and button lies whole and shows its whole text, as it is laid out when
// shown (a hidden window is shown for the check).
inline void ExpectFixedSizeAndTextsFit(QWidget &window)
{
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "resizable";
    const bool wasHidden = !window.isVisible();
    window.show();
    const auto hideAgain = qScopeGuard([&] {
        if (wasHidden)
            window.hide();
    });
    const QRect inside = window.rect();
    const auto expectWhole = [&](const QWidget &widget, const QString &text, int needed) {
        SCOPED_TRACE(text.toStdString());
        const QRect place(widget.mapTo(&window, QPoint(0, 0)), widget.size());
        EXPECT_TRUE(inside.contains(place))
            << widget.objectName().toStdString() << " outside the window at " << place.x() << ","
            << place.y() << " " << place.width() << "x" << place.height();
        EXPECT_GE(widget.width(), needed) << "text cut";
    };
    for (const QLabel *label : window.findChildren<QLabel *>()) {
        if (label->text().isEmpty() || label->wordWrap() || !label->isVisibleTo(&window))
            continue;
        const QRect text =
            label->fontMetrics().boundingRect(QRect(), label->alignment(), label->text());
        expectWhole(*label, label->text(),
                    text.width() + label->width() - label->contentsRect().width());
    }
    for (const QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
        if (button->text().isEmpty() || !button->isVisibleTo(&window))
            continue;
        int needed = button->minimumSizeHint().width();
        // A push button's hint has a floor of the style's own; what matters
        // is its text (and picture) inside the button's frame.
        if (qobject_cast<const QPushButton *>(button) != nullptr) {
            const QString shown = QString(button->text()).remove(QLatin1Char('&'));
            needed =
                button->fontMetrics().horizontalAdvance(shown) +
                2 * button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
            if (!button->icon().isNull())
                needed += button->iconSize().width() + 4;
        }
        expectWhole(*button, button->text(), needed);
    }
}

// Every field a user fills in or chooses below `root` (line edits, combo
// boxes, spin boxes, date fields, check boxes, radio buttons), in its dialogs
// too, says what it does in a tooltip of one line.
inline void ExpectEveryFieldHasAOneLineTip(const QWidget &root)
{
    int fields = 0;
    for (QWidget *w : root.findChildren<QWidget *>()) {
        const bool field = qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w) ||
                           qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w) ||
                           qobject_cast<QLineEdit *>(w);
        // The line edit inside a spin box or a combo box is part of that field.
        const bool part = qobject_cast<QAbstractSpinBox *>(w->parentWidget()) ||
                          qobject_cast<QComboBox *>(w->parentWidget());
        if (!field || part)
            continue;
        ++fields;
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_FALSE(w->toolTip().trimmed().isEmpty()) << "a field without a tip";
        EXPECT_FALSE(w->toolTip().contains('\n')) << w->toolTip().toStdString();
    }
    EXPECT_GT(fields, 0) << "no fields found below " << root.objectName().toStdString();
}

} // namespace testsupport
