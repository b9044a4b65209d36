/*
 * Builds one icon from the resource PNGs named after the desktop id, adding only the sizes whose
 * file exists.
 */
#include "common/gui/ProgramIcon.h"

#include <QFile>

namespace zelto {

QIcon ProgramIcon(const QString &desktopId)
{
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const QString file =
            QStringLiteral(":/icons/%1-%2.png").arg(desktopId, QString::number(size));
        if (QFile::exists(file))
            icon.addFile(file, QSize(size, size));
    }
    return icon;
}

} // namespace zelto
