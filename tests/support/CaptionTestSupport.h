#pragma once
// The caption a window shows. Qt hands each platform window its widget's
// title; on X11 it then appends " — " and the application's display name
// when the program has set one. The offscreen platform keeps no caption, so
// the tests read the title the platform window is given and apply that rule.

#include "common/gui/ProgramTitle.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>
#include <QWidget>
#include <QWindow>

namespace testsupport {

// Without a display name of its own, the application's display name follows
// its name; that tells whether one was set.
inline bool DisplayNameSet()
{
    const QString name = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(name + QStringLiteral(" (probe)"));
    const bool set =
        QGuiApplication::applicationDisplayName() != QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(name);
    return set;
}

// The caption shown for a platform window given `title`.
inline QString ShownCaption(const QString &title)
{
    const QString displayName = QGuiApplication::applicationDisplayName();
    if (!DisplayNameSet() || title.endsWith(displayName))
        return title;
    return title + QString::fromUtf8(" \u2014 ") + displayName;
}

inline QString ShownCaption(const QWidget &window)
{
    const QWindow *handle = window.windowHandle();
    return handle ? ShownCaption(handle->title()) : QStringLiteral("<no platform window>");
}

// The program's title set as its main sets it, for as long as the scope lives.
class ProgramTitleScope
{
public:
    explicit ProgramTitleScope(const QString &title) : saved_(QCoreApplication::applicationName())
    {
        zelto::SetProgramTitle(title);
    }
    ~ProgramTitleScope() { QCoreApplication::setApplicationName(saved_); }
    ProgramTitleScope(const ProgramTitleScope &) = delete;
    ProgramTitleScope &operator=(const ProgramTitleScope &) = delete;

private:
    QString saved_;
};

} // namespace testsupport
