#include "monitor/core/PortWatch.h"

#include "common/core/Text.h"

namespace zelto::monitor {

const std::array<const char *, PortColumnCount> &PortColumnCaptions()
{
    static const std::array<const char *, PortColumnCount> captions = {"IP", "Port", "Last connect",
                                                                       "From (IP)", "From port"};
    return captions;
}

std::array<std::string, PortColumnCount> RowTexts(const PortWatch &watch)
{
    std::array<std::string, PortColumnCount> texts;
    texts[ColumnIP] = watch.LocalAddress;
    texts[ColumnPort] = std::to_string(ListenPortFor(watch.LocalPort));
    if (watch.LastConnectDate != 0)
        texts[ColumnLastConnect] =
            FormatShortDate(watch.LastConnectDate) + " " + FormatLongTime(watch.LastConnectTime);
    texts[ColumnFromIP] = watch.RemoteAddress;
    if (watch.RemotePortShown)
        texts[ColumnFromPort] = std::to_string(watch.RemotePort);
    return texts;
}

std::string MakeLogLine(double date, double time, const std::string &address, int32_t port)
{
    return FormatShortDate(date) + ";" + FormatLongTime(time) + ";" + address + ";" +
           std::to_string(port) + ";";
}

void RecordAttempt(PortWatch &watch, const DateTimeStamp &stamp, const std::string &address,
                   int32_t port)
{
    watch.LastConnectDate = stamp.Date;
    watch.LastConnectTime = stamp.Time;
    watch.RemoteAddress = CutText(address, MaxAddressLength);
    watch.RemotePort = port;
    watch.RemotePortShown = true;
    watch.Log.push_back(MakeLogLine(stamp.Date, stamp.Time, watch.RemoteAddress, port));
}

} // namespace zelto::monitor
