#pragma once
// The proxy's options as stored in the user's settings.

#include "common/core/MakerInfo.h"

#include <QString>

namespace zelto::proxy {

inline constexpr const char *ProxyProgramTitle = zelto::ProxyTitle;

// The four options as text, exactly as typed; ports become numbers only when
// the proxy starts.
struct ProxyOptions
{
    QString LocalPort = "8080";
    QString OuterPort;
    QString OuterAddr;
    bool Autostart = false;
};

// Group "Option" of QSettings(NativeFormat, UserScope, "Zelto", program title);
// missing values give the defaults above, an "Autostart" that is not a
// non-zero integer reads as off.
ProxyOptions ReadProxyOptions(const QString &programTitle = ProxyProgramTitle);
// Writes all four as strings ("Autostart" "1" or "0"). False when the settings
// could not be written.
bool WriteProxyOptions(const ProxyOptions &options,
                       const QString &programTitle = ProxyProgramTitle);

} // namespace zelto::proxy
