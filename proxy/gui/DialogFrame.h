#pragma once
// Building blocks the proxy's small dialogs share: the picture-and-heading
// band and the OK/Cancel row.

#include <QDialog>
#include <QIcon>

class QBoxLayout;
class QFrame;
class QPushButton;

namespace zelto::proxy {

// A 32 by 32 picture, a heading and a horizontal line.
QWidget *MakeHeading(const QIcon &picture, const QString &heading, QWidget *parent);
// A horizontal line.
QFrame *MakeLine(QWidget *parent);
// A line, then OK (default, accepts) and Cancel (rejects) at the bottom right.
void AddOkCancel(QDialog *dialog, QBoxLayout *layout);
// Fixed client size, centred on the parent when shown.
void FixClientSize(QDialog *dialog, int width, int height);

} // namespace zelto::proxy
