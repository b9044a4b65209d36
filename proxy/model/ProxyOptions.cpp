#include "proxy/model/ProxyOptions.h"

#include "common/core/ProgramSettings.h"
#include "common/core/Text.h"

#include <QSettings>

namespace zelto::proxy {

ProxyOptions ReadProxyOptions(const QString &programTitle)
{
    QSettings settings = ProgramSettings(programTitle);
    settings.beginGroup("Option");
    ProxyOptions options;
    options.LocalPort = settings.value("LocalPort", options.LocalPort).toString();
    options.OuterPort = settings.value("OuterPort", QString()).toString();
    options.OuterAddr = settings.value("OuterAddr", QString()).toString();
    options.Autostart =
        StrToIntDef(FromQString(settings.value("Autostart", "0").toString()), 0) != 0;
    const int days = StrToIntDef(FromQString(settings.value("HistoryDays", "0").toString()), 0);
    options.HistoryDays = days >= 0 && days <= MaxHistoryDays ? days : 0;
    return options;
}

bool WriteProxyOptions(const ProxyOptions &options, const QString &programTitle)
{
    QSettings settings = ProgramSettings(programTitle);
    settings.beginGroup("Option");
    settings.setValue("LocalPort", options.LocalPort);
    settings.setValue("OuterPort", options.OuterPort);
    settings.setValue("OuterAddr", options.OuterAddr);
    settings.setValue("Autostart", options.Autostart ? QString("1") : QString("0"));
    settings.setValue("HistoryDays", QString::number(options.HistoryDays));
    settings.endGroup();
    return SyncProgramSettings(settings);
}

} // namespace zelto::proxy
