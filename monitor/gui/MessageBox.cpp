/*
 * Runs a modal `QMessageBox` with the given owner, icon, title, text and buttons, and returns the
 * button that closed it.
 */
#include "monitor/gui/MessageBox.h"

namespace zelto::monitor {

QMessageBox::StandardButton ShowMessageBox(QWidget *owner, QMessageBox::Icon icon,
                                           const QString &title, const QString &text,
                                           QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, title, text, buttons, owner);
    return QMessageBox::StandardButton(box.exec());
}

} // namespace zelto::monitor
