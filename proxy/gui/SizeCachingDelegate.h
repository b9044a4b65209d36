#pragma once

#include "common/gui/ReportDelegate.h"

#include <QFont>
#include <QHash>
#include <QSize>
#include <QString>

namespace zelto::proxy {

// Item delegate of the report lists. A list view asks for the size of its
// first row after every change of a cell in it, and while traffic is counted
// a cell changes once per kilobyte; laying the row's texts out each time cost
// the GUI thread several microseconds per refresh. Sizes are kept per cell
// text, with the digits 0-9 counted alike, since list fonts give them one
// width.
class SizeCachingDelegate : public zelto::ReportDelegate
{
public:
    explicit SizeCachingDelegate(QAbstractItemView *view, unsigned look = zelto::ReportPlain)
        : ReportDelegate(view, look)
    {}
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    mutable QFont font_;
    mutable QHash<QString, QSize> sizes_;
};

} // namespace zelto::proxy
