#pragma once
// The proxy's options as stored in the user's settings.

#include "common/core/IpAddress.h"
#include "common/core/MakerInfo.h"
#include "proxy/model/AccessLog.h"
#include "proxy/model/WebPolicy.h"

#include <QString>

class QSettings;

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::proxy {

inline constexpr const char *ProxyProgramTitle = zelto::ProxyTitle;

inline constexpr const char *ListenOnAll = "all";
inline constexpr const char *ListenOnLoopback = "loopback";

// The options as text, exactly as typed; ports become numbers only when the
// proxy starts. The web policy's two apply to the lists at once.
struct ProxyOptions
{
    QString LocalPort = "8080";
    QString OuterPort;
    QString OuterAddr;
    bool Autostart = false;
    // URL history lines older than this many days are dropped at each save;
    // 0 keeps them all.
    int HistoryDays = 0;
    // The lists are saved on their own this often while something changed;
    // 0 saves only when asked and at the end.
    int AutoSaveMinutes = 5;
    // Ports CONNECT may open tunnels to, e.g. "443, 563, 8443".
    QString TunnelPorts = "443";
    // Only URLs that match a policy entry pass (otherwise: matches refused).
    bool AllowOnlyMatching = false;
    // The access log; its file is "access.log" beside the settings file
    // unless a path is given.
    bool AccessLogOn = true;
    QString AccessLogPath{};
    LogRotation AccessLogRotation = LogRotation::BySize;
    int AccessLogMaxMB = 10;
    int AccessLogKeep = 5;
    bool AccessLogToSystemLog = false;
    // Where the proxy listens: ListenOnAll, ListenOnLoopback or one address.
    QString ListenOn = ListenOnAll;
};

inline constexpr int MaxHistoryDays = 36500;
inline constexpr int MaxAutoSaveMinutes = 1440;
inline constexpr int MaxAccessLogMB = 100000;
inline constexpr int MaxAccessLogKeep = 999;
inline constexpr const char *AccessLogFileName = "access.log";

// The ports of a tunnel ports text, split at commas and blanks, each once, in
// the order typed. `bad` (when given) gets the first element that is no port
// (ParsePortText) and the caller decides; such elements are left out.
std::vector<uint16_t> ParseTunnelPorts(std::string_view text, std::string *bad = nullptr);
// The outer proxy's address as the options keep it: an IPv6 address, typed
// with or without brackets, in its one spelling without them ("2001:db8::1");
// any other text (a name, an IPv4 address) exactly as typed.
QString OuterAddressText(const QString &typed);
// "443, 563, 8443".
QString TunnelPortsText(const std::vector<uint16_t> &ports);
// The addresses the listener is given for a "Listen on" value: none for all
// addresses, 127.0.0.1 and ::1 for loopback, else the address in any
// spelling. Nothing for a text that is none of these.
std::optional<std::vector<IpAddress>> ListenAddressesOf(const QString &listenOn);
// The rules the lists apply from these options.
PolicyRules PolicyRulesOf(const ProxyOptions &options);
// The access log's settings from these options; `defaultPath` is the file's
// place when the options name none. Off: no path and no system log.
AccessLogSettings AccessLogSettingsOf(const ProxyOptions &options, const std::string &defaultPath);

// Group "Option" of QSettings(NativeFormat, UserScope, "Zelto", program title);
// missing values give the defaults above, "ListenOn" is kept as stored, an "Autostart" that is not
// a non-zero integer reads as off, a "HistoryDays" that is not a number from 0 to MaxHistoryDays as
// 0 (keep all), an "AutoSaveMinutes" that is not a number from 0 to MaxAutoSaveMinutes as the
// default, a "WebPolicy" other than "allow" as blocking, "AccessLogRotation" other than "none" or
// "daily" as by size, sizes and counts out of range as the defaults.
ProxyOptions ReadProxyOptions(const QString &programTitle = ProxyProgramTitle);
// The same from a store of the caller's (a service's file in its state
// folder), group "Option".
ProxyOptions ReadProxyOptions(QSettings &settings);
// Writes them all as strings ("Autostart" "1" or "0", "WebPolicy" "block" or
// "allow", "AccessLogRotation" "none", "size" or "daily"). False when the settings could not be
// written.
bool WriteProxyOptions(const ProxyOptions &options,
                       const QString &programTitle = ProxyProgramTitle);
bool WriteProxyOptions(const ProxyOptions &options, QSettings &settings);

// The ports the proxy uses, as numbers: the text's port, or the one default
// when the text is none (empty, or not a port). A local port "0" stays 0:
// the system picks one.
inline constexpr uint16_t DefaultLocalPort = 8080;
inline constexpr uint16_t DefaultOuterPort = 8080;
uint16_t LocalPortOf(const ProxyOptions &options);
uint16_t OuterPortOf(const ProxyOptions &options);

} // namespace zelto::proxy
