#pragma once
// A main window's size, position and state in the user's settings, group
// "Option" of ("Zelto", program title), every value a decimal string.
// Written so that both programs can share it.

#include <QString>

class QWidget;

namespace zelto::monitor {

struct WindowPlacementDefaults
{
    int Width;
    int Height;
    int Left;
    int Top;
    int State; // 0 normal, 1 minimized, 2 maximized
};

inline constexpr WindowPlacementDefaults MonitorPlacementDefaults{600, 400, 10, 10, 2};

// Missing values and texts that are not integers read as the defaults.
void LoadWindowPlacement(QWidget &window, const QString &programTitle,
                         const WindowPlacementDefaults &defaults);

// Geometry only while the window is in the normal state; the state always.
// False when the settings could not be written.
bool SaveWindowPlacement(const QWidget &window, const QString &programTitle);

} // namespace zelto::monitor
