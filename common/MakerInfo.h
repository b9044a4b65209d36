namespace zelto { inline constexpr const char *MakerHomePage = "https://zelto.example.org/"; inline constexpr const char *MakerMailAddress = "support@zelto.example.org"; }
