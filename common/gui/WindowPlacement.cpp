#include "common/gui/WindowPlacement.h"

#include "common/core/Text.h"

#include <QWidget>

namespace zelto {

namespace {

int ReadInt(const QSettings &settings, const char *name, int def)
{
    const QVariant value = settings.value(name);
    if (!value.isValid())
        return def;
    return StrToIntDef(FromQString(value.toString()), def);
}

Qt::WindowStates ToQtState(int stored)
{
    switch (stored) {
    case WinStateMinimized:
        return Qt::WindowMinimized;
    case WinStateMaximized:
        return Qt::WindowMaximized;
    default: // anything out of range shows the window normal
        return Qt::WindowNoState;
    }
}

} // namespace

int StoredState(const QWidget *window)
{
    const Qt::WindowStates state = window->windowState();
    if (state & Qt::WindowMinimized)
        return WinStateMinimized;
    if (state & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return WinStateMaximized;
    return WinStateNormal;
}

void LoadWindowPlacement(QWidget *window, const QString &programTitle,
                         const WindowPlacementDefaults &defaults)
{
    QSettings settings = ProgramSettings(programTitle);
    settings.beginGroup("Option");
    const int width = ReadInt(settings, "Width", defaults.Width);
    const int height = ReadInt(settings, "Heigth", defaults.Heigth);
    const int left = ReadInt(settings, "Left", defaults.Left);
    const int top = ReadInt(settings, "Top", defaults.Top);
    const int state = ReadInt(settings, "WinState", defaults.WinState);

    // The geometry is that of the normal state, also when the window then
    // opens maximized or minimized: restoring it gives this placement.
    window->setWindowState(Qt::WindowNoState);
    window->resize(width, height);
    window->move(left, top);
    window->setWindowState(ToQtState(state));
}

bool SaveWindowPlacement(const QWidget *window, const QString &programTitle, QString *failedValue)
{
    QSettings settings = ProgramSettings(programTitle);
    settings.beginGroup("Option");
    const int state = StoredState(window);
    if (state == WinStateNormal) {
        // Size of the client area and position of the frame: the pair that
        // resize() and move() take back, so a round trip keeps the window put.
        settings.setValue("Width", QString::number(window->width()));
        settings.setValue("Heigth", QString::number(window->height()));
        settings.setValue("Left", QString::number(window->x()));
        settings.setValue("Top", QString::number(window->y()));
    }
    settings.setValue("WinState", QString::number(state));
    settings.endGroup();
    if (SyncProgramSettings(settings))
        return true;
    // The store writes all values at once, so a failure has written none.
    if (failedValue != nullptr)
        *failedValue = state == WinStateNormal ? "Width" : "WinState";
    return false;
}

} // namespace zelto
