#pragma once
// The program's name as the platform sees it.

class QString;

namespace zelto {

// Names the application after the program's title. No display name is set:
// the platform would append it to the caption of every window and box
// ("Options — Zelto Proxy Server"), and each window sets its own caption.
void SetProgramTitle(const QString &title);

} // namespace zelto
