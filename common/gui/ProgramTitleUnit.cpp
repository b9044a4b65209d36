/*
 * Sets only the application name from the title.
 */
#include "common/gui/ProgramTitleUnit.h"

#include <QApplication>

namespace zelto {

void SetProgramTitle(const QString &title)
{
    QApplication::setApplicationName(title);
}

} // namespace zelto
