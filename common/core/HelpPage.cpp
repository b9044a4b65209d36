/*
 * Tries the candidate paths of a help page in order and returns the first that exists; for
 * MonitorHelpPage and the folder /usr/bin the installed candidate is
 * /usr/share/zelto-ids/Help/wmc.htm.
 */
#include "common/core/HelpPage.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace zelto {

QString FindHelpPage(const HelpPage &page, const QString &programFolder)
{
    const QDir program(programFolder);
    const QString name = QLatin1String(page.Page);
    const QString below = QLatin1String(page.DataFolder) + QLatin1Char('/') + name;
    const QString beside = program.filePath(name);
    if (QFileInfo::exists(beside))
        return beside;
    const QString installed =
        QDir::cleanPath(program.filePath(QStringLiteral("../share/") + below));
    if (QFileInfo::exists(installed))
        return installed;
    // locate gives an empty string when no data folder holds the page.
    const QString located = QStandardPaths::locate(QStandardPaths::GenericDataLocation, below);
    return located.isEmpty() ? beside : located;
}

} // namespace zelto
