#pragma once
// Stands in for message boxes: records every box a unit would show and
// answers it, so tests read texts and steer questions without a modal box.

#include <QMessageBox>
#include <QString>

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace testsupport {

struct ShownMessage
{
    QWidget *Owner;
    QMessageBox::Icon Icon;
    QString Title;
    QString Text;
    QMessageBox::StandardButtons Buttons;
};

class MessageRecorder
{
public:
    // Has the signature of a message box function; pass it where a unit takes
    // one. The recorder must outlive what it is given to.
    auto Fn()
    {
        return [this](QWidget *owner, QMessageBox::Icon icon, const QString &title,
                      const QString &text, QMessageBox::StandardButtons buttons) {
            return Record({owner, icon, title, text, buttons});
        };
    }

    // A box with only OK is answered OK. A question takes the next of
    // Answers; one that finds none fails the test and is cancelled.
    QMessageBox::StandardButton Record(const ShownMessage &message)
    {
        Shown.push_back(message);
        if (message.Buttons == QMessageBox::Ok)
            return QMessageBox::Ok;
        EXPECT_FALSE(Answers.empty()) << "unexpected question: " << message.Text.toStdString();
        if (Answers.empty())
            return QMessageBox::Cancel;
        const QMessageBox::StandardButton answer = Answers.front();
        Answers.pop_front();
        return answer;
    }

    std::vector<ShownMessage> Shown;
    std::deque<QMessageBox::StandardButton> Answers;
};

} // namespace testsupport
