/*
 * Opens the programs' settings store and reports write failures. Only AccessError counts as a
 * failure, so a FormatError left after sync still returns true.
 */
#include "common/core/ProgramSettings.h"

namespace zelto {

QSettings ProgramSettings(const QString &programTitle)
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Zelto", programTitle);
}

bool SyncProgramSettings(QSettings &settings)
{
    settings.sync();
    return settings.status() != QSettings::AccessError;
}

QString SetDataErrorText(const QString &valueName)
{
    return QString("Failed to set data for '%1'.").arg(valueName);
}

} // namespace zelto
