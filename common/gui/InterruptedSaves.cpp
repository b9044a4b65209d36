/*
 * Restores the files that killed saves left cut, and shows one modal box for each whose report
 * text is not empty, counting the boxes.
 */
#include "common/gui/InterruptedSaves.h"

#include "common/core/InPlaceCopies.h"

#include <QMessageBox>

namespace zelto {

int ReportInterruptedSaves(const QString &programTitle)
{
    int shown = 0;
    for (const InterruptedSave &save : RestoreInterruptedSaves()) {
        const std::string text = InterruptedSaveText(save);
        if (text.empty())
            continue;
        // A save restored without an error gets a warning box; one that carries an error text gets
        // a critical box.
        QMessageBox box(save.Error.empty() ? QMessageBox::Warning : QMessageBox::Critical,
                        programTitle, QString::fromLocal8Bit(text), QMessageBox::Ok);
        box.exec();
        ++shown;
    }
    return shown;
}

} // namespace zelto
