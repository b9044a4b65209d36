#pragma once
// The maker's addresses, opened from the Help menu and named in saved files.

namespace zelto::monitor {

inline constexpr const char *MakerHomePage = "https://www.zelto.example/";
inline constexpr const char *MakerMailAddress = "support@zelto.example";

} // namespace zelto::monitor
