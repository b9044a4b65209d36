#pragma once
// Where "How to use" finds the help page: beside the executable, as in a
// build folder or a copy of the program folder, or where an installation put
// it among the desktop's data folders.

#include <QString>

namespace zelto::monitor {

inline constexpr const char *HelpPageName = "Help/wmc.htm";
// The installed data folder's name below share/.
inline constexpr const char *InstalledDataFolder = "zelto-ids";

// The first of: "Help/wmc.htm" beside the executable, the same below
// "../share/zelto-ids" of the executable's folder, and below "zelto-ids" in
// the desktop's data folders. When none exists, the one beside the
// executable, so that the desktop says what is missing.
QString FindHelpPage(const QString &programFolder);

} // namespace zelto::monitor
