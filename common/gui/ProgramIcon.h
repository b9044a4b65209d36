#pragma once
// The programs' own icons, the same pictures the desktop shows for their menu
// entries.

#include <QIcon>
#include <QString>

namespace zelto {

// Every size the icon comes in, named by the program's desktop entry
// (ProxyDesktopId, MonitorDesktopId). Null for an unknown name.
QIcon ProgramIcon(const QString &desktopId);

} // namespace zelto
