/*
 * Reads and writes the proxy's options in the "Option" group of a QSettings store, and turns their
 * stored text into the port numbers, listen addresses, policy rules and access-log settings the
 * proxy runs with. Every value is written as a string, and a missing or out-of-range value reads
 * as a default rather than failing the read. The overloads that take a program title open the
 * program's own store and hand it to the QSettings overloads, so both paths use the same keys.
 */
#include "proxy/model/ProxyOptions.h"

#include "common/core/IpAddress.h"
#include "common/core/ProgramSettings.h"
#include "common/core/Text.h"

#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <climits>

namespace zelto::proxy {

ProxyOptions ReadProxyOptions(const QString &programTitle)
{
    QSettings settings = ProgramSettings(programTitle);
    return ReadProxyOptions(settings);
}

ProxyOptions ReadProxyOptions(QSettings &settings)
{
    settings.beginGroup("Option");
    ProxyOptions options;
    options.LocalPort = settings.value("LocalPort", options.LocalPort).toString();
    // OuterPort and OuterAddr default to empty text; OuterPortOf later turns an empty port into
    // DefaultOuterPort.
    options.OuterPort = settings.value("OuterPort", QString()).toString();
    options.OuterAddr = settings.value("OuterAddr", QString()).toString();
    options.ListenOn = settings.value("ListenOn", options.ListenOn).toString();
    options.Autostart =
        StrToIntDef(FromQString(settings.value("Autostart", "0").toString()), 0) != 0;
    const int days = StrToIntDef(FromQString(settings.value("HistoryDays", "0").toString()), 0);
    // Out of range falls back to 0 (keep all), not to the nearest bound: "-3" and "40000" both
    // read as 0.
    options.HistoryDays = days >= 0 && days <= MaxHistoryDays ? days : 0;
    // The fallback -1 is outside the accepted range, so a missing or unreadable value leaves the
    // struct's default of 5, as does "2000"; "0" is kept.
    const int minutes =
        StrToIntDef(FromQString(settings.value("AutoSaveMinutes", QString()).toString()), -1);
    if (minutes >= 0 && minutes <= MaxAutoSaveMinutes)
        options.AutoSaveMinutes = minutes;
    options.TunnelPorts = settings.value("TunnelPorts", options.TunnelPorts).toString();
    options.AllowOnlyMatching =
        settings.value("WebPolicy", "block").toString().compare("allow", Qt::CaseInsensitive) == 0;
    // A value that is no number, or lies outside low..high, gives the fallback: "AccessLogKeep"
    // "0" reads as 5.
    const auto number = [&](const char *key, int fallback, int low, int high) {
        const int value =
            StrToIntDef(FromQString(settings.value(key, QString()).toString()), fallback);
        return value >= low && value <= high ? value : fallback;
    };
    // The full int range means any readable integer counts, non-zero as on; a missing or
    // unreadable value gives 1, so the log is on.
    options.AccessLogOn = number("AccessLog", 1, INT_MIN, INT_MAX) != 0;
    options.AccessLogPath = settings.value("AccessLogPath", QString()).toString();
    // Lower-cased first so "Daily" matches; any other word reads as BySize.
    const QString rotation = settings.value("AccessLogRotation", "size").toString().toLower();
    options.AccessLogRotation = rotation == "none"    ? LogRotation::None
                                : rotation == "daily" ? LogRotation::Daily
                                                      : LogRotation::BySize;
    options.AccessLogMaxMB = number("AccessLogMaxMB", options.AccessLogMaxMB, 1, MaxAccessLogMB);
    options.AccessLogKeep = number("AccessLogKeep", options.AccessLogKeep, 1, MaxAccessLogKeep);
    options.AccessLogToSystemLog = number("AccessLogSyslog", 0, INT_MIN, INT_MAX) != 0;
    // The group must be closed before returning, since the QSettings may be the caller's and would
    // otherwise keep prefixing its later keys.
    settings.endGroup();
    return options;
}

bool WriteProxyOptions(const ProxyOptions &options, const QString &programTitle)
{
    QSettings settings = ProgramSettings(programTitle);
    return WriteProxyOptions(options, settings);
}

bool WriteProxyOptions(const ProxyOptions &options, QSettings &settings)
{
    settings.beginGroup("Option");
    settings.setValue("LocalPort", options.LocalPort);
    settings.setValue("OuterPort", options.OuterPort);
    settings.setValue("OuterAddr", options.OuterAddr);
    settings.setValue("ListenOn", options.ListenOn);
    // "1" and "0" are what ReadProxyOptions turns back into a boolean through StrToIntDef.
    settings.setValue("Autostart", options.Autostart ? QString("1") : QString("0"));
    settings.setValue("HistoryDays", QString::number(options.HistoryDays));
    settings.setValue("AutoSaveMinutes", QString::number(options.AutoSaveMinutes));
    settings.setValue("TunnelPorts", options.TunnelPorts);
    settings.setValue("WebPolicy", options.AllowOnlyMatching ? QString("allow") : QString("block"));
    settings.setValue("AccessLog", options.AccessLogOn ? QString("1") : QString("0"));
    settings.setValue("AccessLogPath", options.AccessLogPath);
    settings.setValue("AccessLogRotation",
                      options.AccessLogRotation == LogRotation::None    ? QString("none")
                      : options.AccessLogRotation == LogRotation::Daily ? QString("daily")
                                                                        : QString("size"));
    settings.setValue("AccessLogMaxMB", QString::number(options.AccessLogMaxMB));
    settings.setValue("AccessLogKeep", QString::number(options.AccessLogKeep));
    settings.setValue("AccessLogSyslog",
                      options.AccessLogToSystemLog ? QString("1") : QString("0"));
    settings.endGroup();
    return SyncProgramSettings(settings);
}

uint16_t LocalPortOf(const ProxyOptions &options)
{
    // 0 lets the system pick, and the proxy tells where it listens: for a
    // service under test, and for nobody who types a port.
    if (options.LocalPort.trimmed() == QLatin1String("0"))
        return 0;
    // Only a trimmed "0" reaches 0; empty or non-port text such as "abc" gives 8080.
    return ParsePortText(FromQString(options.LocalPort)).value_or(DefaultLocalPort);
}

uint16_t OuterPortOf(const ProxyOptions &options)
{
    return ParsePortText(FromQString(options.OuterPort)).value_or(DefaultOuterPort);
}

std::vector<uint16_t> ParseTunnelPorts(std::string_view text, std::string *bad)
{
    std::vector<uint16_t> ports;
    while (!text.empty()) {
        // Commas, blanks and tabs all separate, and each one alone; "443,, 563" gives the elements
        // "443", "", "" and "563", and the empty ones are skipped, leaving 443 and 563.
        const std::size_t end = text.find_first_of(", \t");
        const std::string_view element = text.substr(0, end);
        if (!element.empty()) {
            if (const std::optional<uint16_t> port = ParsePortText(element)) {
                // A repeated port keeps its first place: "443 8443 443" gives 443, 8443.
                if (std::find(ports.begin(), ports.end(), *port) == ports.end())
                    ports.push_back(*port);
            } else if (bad && bad->empty()) {
                *bad = std::string(element);
            }
        }
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return ports;
}

QString OuterAddressText(const QString &typed)
{
    QString inside = typed.trimmed();
    // Brackets come off only as a pair; "[::1" keeps its bracket and then fails to parse.
    if (inside.startsWith('[') && inside.endsWith(']'))
        inside = inside.mid(1, inside.size() - 2);
    // Without a colon the text cannot be IPv6 and goes back untrimmed, blanks included.
    if (!inside.contains(':'))
        return typed;
    const std::optional<IpAddress> address = ParseIpAddress(FromQString(inside));
    // Colon text that does not parse, such as "host:8080", is also returned exactly as typed.
    return address ? ToQString(IpAddressText(*address)) : typed;
}

QString TunnelPortsText(const std::vector<uint16_t> &ports)
{
    QStringList texts;
    for (const uint16_t port : ports)
        texts << QString::number(port);
    return texts.join(", ");
}

std::optional<std::vector<IpAddress>> ListenAddressesOf(const QString &listenOn)
{
    // The empty list stands for every address, which is not the same as nullopt, the result for
    // text that cannot be used.
    if (listenOn.compare(ListenOnAll, Qt::CaseInsensitive) == 0)
        return std::vector<IpAddress>{};
    if (listenOn.compare(ListenOnLoopback, Qt::CaseInsensitive) == 0)
        return std::vector<IpAddress>{*ParseIpAddress("127.0.0.1"), *ParseIpAddress("::1")};
    if (const std::optional<IpAddress> address = ParseIpAddress(FromQString(listenOn)))
        return std::vector<IpAddress>{*address};
    return std::nullopt;
}

PolicyRules PolicyRulesOf(const ProxyOptions &options)
{
    PolicyRules rules;
    rules.Mode =
        options.AllowOnlyMatching ? PolicyMode::AllowOnlyMatching : PolicyMode::BlockMatching;
    // A stored text that is partly no port opens tunnels only to the ports
    // it does name.
    rules.TunnelPorts = ParseTunnelPorts(FromQString(options.TunnelPorts));
    return rules;
}

AccessLogSettings AccessLogSettingsOf(const ProxyOptions &options, const std::string &defaultPath)
{
    AccessLogSettings settings;
    // Path is set only while the log is on; otherwise it keeps the struct's default.
    if (options.AccessLogOn)
        settings.Path =
            options.AccessLogPath.isEmpty() ? defaultPath : FromQString(options.AccessLogPath);
    settings.Rotation = options.AccessLogRotation;
    // Megabytes become bytes by a 20-bit shift in 64 bits: 10 gives 10485760, and MaxAccessLogMB
    // does not overflow.
    settings.MaxBytes = int64_t(options.AccessLogMaxMB) << 20;
    settings.Keep = options.AccessLogKeep;
    settings.ToSystemLog = options.AccessLogOn && options.AccessLogToSystemLog;
    return settings;
}

} // namespace zelto::proxy
