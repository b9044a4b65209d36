#pragma once
// Answering the proxy's modal dialogs from a test.

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *out)
{
    *out << '"' << list.join("|").toStdString() << '"';
}

namespace proxytest {

// Answers the next modal dialog: lets `fill` set its controls, then accepts
// or rejects it.
template <typename Dialog> void AnswerNextDialog(std::function<void(Dialog *)> fill, bool accept)
{
    QTimer::singleShot(0, qApp, [fill, accept] {
        auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        if (fill)
            fill(dialog);
        accept ? dialog->accept() : dialog->reject();
    });
}

} // namespace proxytest
