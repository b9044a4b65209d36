/*
 * Builds the system log line for an attempt and sends each announced attempt to the system log
 * when that is enabled. Every attempt also goes to the desktop notices, which are not gated here.
 * The on/off choices are loaded and stored as "1" or "0" in the program's settings.
 */
#include "monitor/core/AttemptAlerts.h"

#include "common/core/MakerInfo.h"
#include "common/core/ProgramSettings.h"

namespace zelto::monitor {

std::string AttemptLogMessage(const Attempt &attempt)
{
    return "Connection attempt from " + attempt.RemoteAddress + " port " +
           std::to_string(attempt.RemotePort) + " to " + attempt.LocalAddress + " port " +
           std::to_string(attempt.LocalPort);
}

void AttemptAlerts::Announce(const Attempt &attempt)
{
    if (systemLogEnabled_)
        systemLog_.Notice(AttemptLogMessage(attempt), attempt.When);
    notices_.Announce(attempt);
}

bool LoadAlertOption(const char *name)
{
    QSettings settings = ProgramSettings(QLatin1String(MonitorTitle));
    settings.beginGroup("Option");
    // A missing value reads as "1", and any trimmed text other than "0" counts as on, so only an
    // explicit "0" turns an alert off.
    return settings.value(QLatin1String(name), "1").toString().trimmed() != "0";
}

bool SaveAlertOption(const char *name, bool enabled)
{
    QSettings settings = ProgramSettings(QLatin1String(MonitorTitle));
    settings.beginGroup("Option");
    settings.setValue(QLatin1String(name), enabled ? "1" : "0");
    settings.endGroup();
    return SyncProgramSettings(settings);
}

} // namespace zelto::monitor
