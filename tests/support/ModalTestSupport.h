#pragma once
// Working a modal dialog from a test: a timer watches for the dialog to
// become the active modal widget, lets the test act on it, and makes sure
// it closes, so a command that shows it returns.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <vector>

namespace testsupport {

// Runs `command`, which shows a modal dialog. The first active modal widget
// that `find` turns into a dialog is handed to `inDialog`; if it is still
// open afterwards it is rejected. Returns whether such a dialog was shown:
// a test asserts it, since a dialog that never came tests nothing.
[[nodiscard]] inline bool WhileModal(const std::function<QDialog *(QWidget *)> &find,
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
[[nodiscard]] inline bool WhileModal(QDialog &dialog, const std::function<void()> &command,
                                     const std::function<void()> &inDialog)
{
    return WhileModal([&dialog](QWidget *active) { return active == &dialog ? &dialog : nullptr; },
                      command, [&inDialog](QDialog &) { inDialog(); });
}

// The same for the first dialog of a class; `inDialog` accepts or rejects it.
template <typename Dialog>
[[nodiscard]] bool WhileModal(const std::function<void()> &command,
                              const std::function<void(Dialog &)> &inDialog)
{
    return WhileModal([](QWidget *active) -> QDialog * { return qobject_cast<Dialog *>(active); },
                      command,
                      [&inDialog](QDialog &dialog) { inDialog(static_cast<Dialog &>(dialog)); });
}

// Types `name` into a file dialog's name field, as a user does.
// QFileDialog::selectFile leaves the field alone while it has the focus, which
// it gets as soon as the dialog is activated: sooner or later depending on
// the machine's load.
[[nodiscard]] inline bool TypeFileName(QFileDialog &dialog, const QString &name)
{
    auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (field == nullptr)
        return false;
    field->setText(name);
    return true;
}

// A message box as it came up.
struct SeenBox
{
    QString Title;         // the widget's caption
    QString PlatformTitle; // the caption of its platform window
    QString Text;
    QMessageBox::Icon Icon;
    QWidget *Owner;
};

// Runs `command`; every message box that comes up meanwhile is recorded and
// answered with `answer` (closed when it has no such button).
inline std::vector<SeenBox> WhileBoxes(const std::function<void()> &command,
                                       QMessageBox::StandardButton answer = QMessageBox::Ok)
{
    std::vector<SeenBox> seen;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        const QWindow *window = box->windowHandle();
        seen.push_back({box->windowTitle(), window ? window->title() : QString("<none>"),
                        box->text(), box->icon(), box->parentWidget()});
        if (QAbstractButton *button = box->button(answer))
            button->click();
        else
            box->reject();
    });
    poll.start();
    command();
    return seen;
}

} // namespace testsupport
