#pragma once
// The main window's image list: 22 pictures of 16 by 16 for the commands, the
// list rows and the activity tree. Only the indices are fixed.

#include "proxy/views/ProxyImageIndex.h"

#include <QVariant>

class QIcon;

namespace zelto::proxy {

// The picture at index; an empty icon outside the list. Drawn once, on first
// use, on the GUI thread.
const QIcon &ProxyImage(int index);
// The same as an item model's decoration (the models name pictures by index).
QVariant ProxyImageDecoration(int index);

} // namespace zelto::proxy
