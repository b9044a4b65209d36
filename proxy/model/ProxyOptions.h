#pragma once
// The proxy's options as stored in the user's settings.

#include "common/core/MakerInfo.h"

#include <QString>

namespace zelto::proxy {

inline constexpr const char *ProxyProgramTitle = zelto::ProxyTitle;

// The port options as text, exactly as typed; ports become numbers only when
// the proxy starts.
struct ProxyOptions
{
    QString LocalPort = "8080";
    QString OuterPort;
    QString OuterAddr;
    bool Autostart = false;
    // URL history lines older than this many days are dropped at each save;
    // 0 keeps them all.
    int HistoryDays = 0;
};

inline constexpr int MaxHistoryDays = 36500;

// Group "Option" of QSettings(NativeFormat, UserScope, "Zelto", program title);
// missing values give the defaults above, an "Autostart" that is not a
// non-zero integer reads as off, a "HistoryDays" that is not a number from 0
// to MaxHistoryDays as 0 (keep all).
ProxyOptions ReadProxyOptions(const QString &programTitle = ProxyProgramTitle);
// Writes them all as strings ("Autostart" "1" or "0"). False when the settings
// could not be written.
bool WriteProxyOptions(const ProxyOptions &options,
                       const QString &programTitle = ProxyProgramTitle);

} // namespace zelto::proxy
