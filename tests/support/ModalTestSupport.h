#pragma once
// Working a modal dialog from a test: a timer watches for the dialog to
// become the active modal widget, lets the test act on it, and makes sure
// it closes, so a command that shows it returns.

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>

namespace testsupport {

// Runs `command`, which shows a modal dialog. The first active modal widget
// that `find` turns into a dialog is handed to `inDialog`; if it is still
// open afterwards it is rejected. Returns whether such a dialog was shown.
inline bool WhileModal(const std::function<QDialog *(QWidget *)> &find,
                       const std::function<void()> &command,
                       const std::function<void(QDialog &)> &inDialog)
{
    bool ran = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        QWidget *active = QApplication::activeModalWidget();
        QDialog *dialog = active != nullptr ? find(active) : nullptr;
        if (dialog == nullptr || ran)
            return;
        ran = true;
        poll.stop();
        inDialog(*dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
    poll.start();
    command();
    return ran;
}

// The same for one known dialog.
inline bool WhileModal(QDialog &dialog, const std::function<void()> &command,
                       const std::function<void()> &inDialog)
{
    return WhileModal([&dialog](QWidget *active) { return active == &dialog ? &dialog : nullptr; },
                      command, [&inDialog](QDialog &) { inDialog(); });
}

} // namespace testsupport
