/*
 * Loads and saves the monitor's session state in the program's settings group "Option", keeps the
 * recent-projects list and places the recovery copy. Paths are std::string in the local file-name
 * encoding and are turned into QString at each settings access and back, so they match the file
 * system's bytes.
 */
#include "monitor/core/MonitorSession.h"

#include "common/core/MakerInfo.h"
#include "common/core/ProgramSettings.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>

namespace zelto::monitor {
namespace {

QSettings MonitorSettings()
{
    return ProgramSettings(QLatin1String(MonitorTitle));
}

std::string FromFileName(const QString &name)
{
    // QFile::encodeName gives the local 8-bit file-name form; ToFileName is its inverse.
    return QFile::encodeName(name).toStdString();
}

QString ToFileName(const std::string &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

} // namespace

MonitorSession LoadMonitorSession()
{
    QSettings settings = MonitorSettings();
    settings.beginGroup("Option");
    MonitorSession session;
    // Any value but "0", a missing one included, keeps reopening on; Monitoring is on only for
    // exactly "1".
    session.ReopenLast = settings.value("ReopenLastProject", "1").toString().trimmed() != "0";
    session.LastProject = FromFileName(settings.value("LastProject").toString());
    session.Monitoring = settings.value("Monitoring", "0").toString().trimmed() == "1";
    // AddRecentProject puts each path in front, so the loop builds the list back to front,
    // skipping empty entries; the reverse restores the stored order.
    for (const QString &path : settings.value("RecentProjects").toStringList())
        if (!path.isEmpty())
            AddRecentProject(session.Recent, FromFileName(path));
    std::reverse(session.Recent.begin(), session.Recent.end());
    return session;
}

bool SaveMonitorSession(const MonitorSession &session)
{
    QSettings settings = MonitorSettings();
    settings.beginGroup("Option");
    // Booleans are written as "1" or "0", the texts LoadMonitorSession reads.
    settings.setValue("ReopenLastProject", session.ReopenLast ? "1" : "0");
    settings.setValue("LastProject", ToFileName(session.LastProject));
    settings.setValue("Monitoring", session.Monitoring ? "1" : "0");
    QStringList recent;
    for (const std::string &path : session.Recent)
        recent << ToFileName(path);
    settings.setValue("RecentProjects", recent);
    settings.endGroup();
    // The group is closed before syncing; the sync's result is the return value.
    return SyncProgramSettings(settings);
}

void AddRecentProject(std::vector<std::string> &recent, const std::string &path)
{
    // Every copy is removed before inserting, e.g. [a, b, c] with b gives [b, a, c].
    recent.erase(std::remove(recent.begin(), recent.end(), path), recent.end());
    recent.insert(recent.begin(), path);
    if (recent.size() > MaxRecentProjects)
        recent.resize(MaxRecentProjects);
}

std::string RecoveryCopyPath()
{
    // A fixed name, so a new copy replaces the previous one.
    return FromFileName(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                        QStringLiteral("/recovered.zids"));
}

std::string RecoveryCopyOrigin()
{
    QSettings settings = MonitorSettings();
    // Read by its full key without a group; empty when never set.
    return FromFileName(settings.value("Option/RecoveryOf").toString());
}

bool SetRecoveryCopyOrigin(const std::string &projectFile)
{
    QSettings settings = MonitorSettings();
    settings.beginGroup("Option");
    settings.setValue("RecoveryOf", ToFileName(projectFile));
    settings.endGroup();
    return SyncProgramSettings(settings);
}

void DropRecoveryCopy()
{
    // The removal's result is ignored, so a missing copy is no failure; the sync result is not
    // reported either.
    QFile::remove(ToFileName(RecoveryCopyPath()));
    QSettings settings = MonitorSettings();
    settings.beginGroup("Option");
    settings.remove("RecoveryOf");
    settings.endGroup();
    SyncProgramSettings(settings);
}

} // namespace zelto::monitor
