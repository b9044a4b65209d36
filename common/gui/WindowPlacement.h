#pragma once
// A main window's size, position and state, kept in the user's settings under
// "Zelto", the program title, group "Option", as decimal strings.

#include "common/core/ProgramSettings.h"

#include <QSettings>
#include <QString>

class QWidget;

namespace zelto {

// Window states as they are stored.
enum StoredWindowState : int
{
    WinStateNormal = 0,
    WinStateMinimized = 1,
    WinStateMaximized = 2
};

struct WindowPlacementDefaults
{
    int Width = 400;
    int Heigth = 300;
    int Left = 30;
    int Top = 30;
    int WinState = WinStateNormal;
};

// Applies the stored placement; a missing value or one that is not an integer
// gives the default. Sizes and positions are applied unchecked (a window may
// sit on a monitor left of the primary one).
void LoadWindowPlacement(QWidget *window, const QString &programTitle,
                         const WindowPlacementDefaults &defaults);

// Writes "WinState" always, and "Width", "Heigth", "Left", "Top" only while the
// window is in the normal state, so the last normal placement survives a
// close while maximized or minimized. False when the settings could not be
// written; `failedValue` then names the first value the save wrote ("Width",
// or "WinState" when the window is not normal), the one a message names.
bool SaveWindowPlacement(const QWidget *window, const QString &programTitle,
                         QString *failedValue = nullptr);

// The stored number of a window's current state.
int StoredState(const QWidget *window);

} // namespace zelto
