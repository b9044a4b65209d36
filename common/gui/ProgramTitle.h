#pragma once
// The program's name as the platform sees it.

#include <QString>

namespace zelto {

// Names the application after the program's title, with its maker, version
// and desktop entry (`desktopId`, when given). No display name is set: the
// platform would append it to the caption of every window and box
// ("Options — Zelto Proxy Server"), and each window sets its own caption.
void SetProgramTitle(const QString &title, const QString &desktopId = {});

} // namespace zelto
