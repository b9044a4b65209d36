#pragma once
// Settings stores that fail: every program's user settings moved, for as long
// as a scope lives, below a regular file, where no folder can be created (not
// even by root, for whom permission bits stop nothing).

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace testsupport {

class UnwritableSettingsScope
{
public:
    UnwritableSettingsScope()
    {
        QFile blocker(dir_.filePath("file"));
        blocker.open(QIODevice::WriteOnly);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           dir_.filePath("file/config"));
    }
    ~UnwritableSettingsScope() { Restore(); }
    UnwritableSettingsScope(const UnwritableSettingsScope &) = delete;
    UnwritableSettingsScope &operator=(const UnwritableSettingsScope &) = delete;

    // Points the settings back at the usual store before the scope ends.
    static void Restore()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }

private:
    QTemporaryDir dir_;
};

} // namespace testsupport
