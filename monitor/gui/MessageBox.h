#pragma once
// How the port monitor's windows ask and tell: one function object, so tests
// can answer questions and read texts without a modal box.

#include <QMessageBox>

#include <functional>

namespace zelto::monitor {

// owner may be null (a box without an owner window).
using MessageFn = std::function<QMessageBox::StandardButton(
    QWidget *owner, QMessageBox::Icon icon, const QString &title, const QString &text,
    QMessageBox::StandardButtons buttons)>;

QMessageBox::StandardButton ShowMessageBox(QWidget *owner, QMessageBox::Icon icon,
                                           const QString &title, const QString &text,
                                           QMessageBox::StandardButtons buttons);

} // namespace zelto::monitor
