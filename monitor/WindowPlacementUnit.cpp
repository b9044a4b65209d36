/*
 * Stores and restores a main window's width, height, left, top and state in the user's native
 * settings, under the group "Option". Loading reads each value and falls back to its default, then
 * applies the normal geometry before the state. Saving writes the geometry only while the window
 * is neither minimized nor maximized, so a session that ends maximized keeps the last normal
 * placement.
 */
#include "WindowPlacementUnit.h"

#include "TextUnit.h"

#include <QSettings>
#include <QWidget>

namespace zelto::monitor {
namespace {

// Every call opens the same per-user native store, keyed by one fixed organization and the given
// program title, so loading and saving for one title meet the same values.
QSettings OpenSettings(const QString &programTitle)
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Zelto"),
                     programTitle);
}

// An absent key gives def at once. A stored value is read as text and converted, with def again
// for text that is no integer: "640" gives 640, "abc" gives def.
int ReadInt(const QSettings &settings, const char *name, int def)
{
    const QVariant value = settings.value(QLatin1String(name));
    if (!value.isValid())
        return def;
    return StrToIntDef(FromQString(value.toString()), def);
}

} // namespace

void LoadWindowPlacement(QWidget &window, const QString &programTitle,
                         const WindowPlacementDefaults &defaults)
{
    QSettings settings = OpenSettings(programTitle);
    settings.beginGroup(QStringLiteral("Option"));
    const int width = ReadInt(settings, "Width", defaults.Width);
    // This key must match exactly the one SaveWindowPlacement writes, or the saved height is never
    // found.
    const int height = ReadInt(settings, "Heigth", defaults.Height);
    const int left = ReadInt(settings, "Left", defaults.Left);
    const int top = ReadInt(settings, "Top", defaults.Top);
    const int state = ReadInt(settings, "WinState", defaults.State);
    // The normal placement first, so that restoring a maximized or minimized
    // window brings it back there.
    window.setWindowState(Qt::WindowNoState);
    window.resize(width, height);
    window.move(left, top);
    // Only 1 and 2 change the state; 0 or any other stored number leaves the window normal at the
    // placement just set.
    switch (state) {
    case 1:
        window.setWindowState(Qt::WindowMinimized);
        break;
    case 2:
        window.setWindowState(Qt::WindowMaximized);
        break;
    default:
        break;
    }
}

bool SaveWindowPlacement(const QWidget &window, const QString &programTitle)
{
    QSettings settings = OpenSettings(programTitle);
    settings.beginGroup(QStringLiteral("Option"));
    const Qt::WindowStates states = window.windowState();
    // Minimized is checked first, so a window flagged both minimized and maximized is stored as 1.
    const int state = (states & Qt::WindowMinimized) ? 1 : (states & Qt::WindowMaximized) ? 2 : 0;
    // A minimized or maximized window's own size is not its normal placement, so the previously
    // stored geometry is left as it is.
    if (state == 0) {
        settings.setValue(QStringLiteral("Width"), QString::number(window.width()));
        settings.setValue(QStringLiteral("Heigth"), QString::number(window.height()));
        settings.setValue(QStringLiteral("Left"), QString::number(window.x()));
        settings.setValue(QStringLiteral("Top"), QString::number(window.y()));
    }
    settings.setValue(QStringLiteral("WinState"), QString::number(state));
    settings.endGroup();
    // Flushed now so that status() can report a failed write to the caller.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace zelto::monitor
