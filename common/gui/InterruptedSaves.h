#pragma once
// At a program's start: files whose in-place save a killed run left cut are
// restored from the copies kept in the data folder, and each restored file
// (or one that could not be) is named in a message.

#include <QString>

namespace zelto {

// Restores what InPlaceCopies kept and shows one box per file restored or
// not restorable, captioned `programTitle`. Returns how many boxes it showed.
int ReportInterruptedSaves(const QString &programTitle);

} // namespace zelto
