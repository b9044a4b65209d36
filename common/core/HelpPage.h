#pragma once
// Where F1 and "How to use" find a program's help page: beside the
// executable, as in a build folder or a copy of the program folder, or where
// an installation put it among the desktop's data folders.

#include <QString>

namespace zelto {

// One program's page: its path below the program folder and the installed
// data folder's name below share/.
struct HelpPage
{
    const char *Page;
    const char *DataFolder;
};

inline constexpr HelpPage ProxyHelpPage{"Help/proxy.htm", "zelto-proxy"};
inline constexpr HelpPage MonitorHelpPage{"Help/wmc.htm", "zelto-ids"};

// The first of: the page beside the executable, the same below
// "../share/<data folder>" of the executable's folder, and below the data
// folder in the desktop's data folders. When none exists, the one beside the
// executable, so that the desktop says what is missing.
QString FindHelpPage(const HelpPage &page, const QString &programFolder);

} // namespace zelto
