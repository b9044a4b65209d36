/*
 * Tries the help page beside the program, then the installed share folder, then the desktop data
 * folders, in that order.
 */
#include "monitor/core/HelpPage.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace zelto::monitor {

QString FindHelpPage(const QString &programFolder)
{
    const QDir program(programFolder);
    const QString beside = program.filePath(QLatin1String(HelpPageName));
    if (QFileInfo::exists(beside))
        return beside;
    // cleanPath folds the "../", so the returned path has no parent step.
    const QString installed = QDir::cleanPath(
        program.filePath(QStringLiteral("../share/") + QLatin1String(InstalledDataFolder) +
                         QLatin1Char('/') + QLatin1String(HelpPageName)));
    if (QFileInfo::exists(installed))
        return installed;
    const QString located = QStandardPaths::locate(
        QStandardPaths::GenericDataLocation,
        QLatin1String(InstalledDataFolder) + QLatin1Char('/') + QLatin1String(HelpPageName));
    return located.isEmpty() ? beside : located;
}

} // namespace zelto::monitor
