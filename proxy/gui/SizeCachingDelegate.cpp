#include "proxy/gui/SizeCachingDelegate.h"

namespace zelto::proxy {

QSize SizeCachingDelegate::sizeHint(const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    if (option.font != font_) {
        sizes_.clear();
        font_ = option.font;
    }
    // What else the size depends on in these lists: column, image, text.
    QString key = index.data(Qt::DisplayRole).toString();
    for (QChar &c : key)
        if (c >= u'1' && c <= u'9')
            c = u'0';
    key.prepend(index.data(Qt::DecorationRole).isNull() ? u'-' : u'i');
    key.prepend(QChar(u'a' + index.column()));
    if (const auto found = sizes_.constFind(key); found != sizes_.cend())
        return *found;
    if (sizes_.size() >= 1024) // a bound, not a policy: the next texts refill it
        sizes_.clear();
    const QSize size = QStyledItemDelegate::sizeHint(option, index);
    sizes_.insert(key, size);
    return size;
}

} // namespace zelto::proxy
