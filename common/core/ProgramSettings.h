#pragma once
// Where each program keeps its options: the user's settings store.

#include <QSettings>
#include <QString>

namespace zelto {

// The program's own settings: QSettings(NativeFormat, UserScope, "Zelto",
// program title). Values live in group "Option".
QSettings ProgramSettings(const QString &programTitle);

// Writes what `settings` holds back to the store. False only when it could
// not be written; a store that could not be fully read is rewritten whole,
// which is no failure (else a garbled file could never be saved over).
bool SyncProgramSettings(QSettings &settings);

// The message for a settings value that could not be written; it names the
// value.
QString SetDataErrorText(const QString &valueName);

} // namespace zelto
