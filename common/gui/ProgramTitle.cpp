/*
 * Sets the application's organization, name and version, and its desktop file name when a desktop
 * id is given.
 */
#include "common/gui/ProgramTitle.h"

#include "common/core/CommandLine.h"

#include <QApplication>

namespace zelto {

void SetProgramTitle(const QString &title, const QString &desktopId)
{
    QApplication::setOrganizationName(QStringLiteral("Zelto"));
    QApplication::setApplicationName(title);
    QApplication::setApplicationVersion(ProgramVersion());
    // An empty id leaves the desktop file name as it was.
    if (!desktopId.isEmpty())
        QGuiApplication::setDesktopFileName(desktopId);
}

} // namespace zelto
