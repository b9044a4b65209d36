#pragma once
// The programs' titles and the maker's addresses, shown in the About box,
// opened from the main windows and written into the files' comment lines.

namespace zelto {

inline constexpr const char *ProxyTitle = "Zelto Proxy Server";
inline constexpr const char *MonitorTitle = "Zelto IDS";

// The names of the programs' desktop entries and icons.
inline constexpr const char *ProxyDesktopId = "org.example.zelto.ZeltoHTTPProxy";
inline constexpr const char *MonitorDesktopId = "org.example.zelto.ZeltoIDS";

inline constexpr const char *MakerHomePage = "https://zelto.example.org/";
inline constexpr const char *MakerMail = "support@zelto.example.org";

} // namespace zelto
