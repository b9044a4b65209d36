/*
 * Gives the port list its column captions, each row's column texts and the state text shown beside
 * them, and updates a row for a new attempt. RecordAttempt writes the fields that RowTexts reads,
 * so afterwards the "Last connect", "From (IP)" and "From port" columns are filled and the attempt
 * is also in the row's log.
 */
#include "monitor/core/PortWatch.h"

#include "common/core/LocaleDateTime.h"
#include "common/core/Text.h"

namespace zelto::monitor {

const std::array<const char *, PortColumnCount> &PortColumnCaptions()
{
    // The order must follow the PortColumn enum, because RowTexts fills its array by those
    // indices.
    static const std::array<const char *, PortColumnCount> captions = {"IP", "Port", "Last connect",
                                                                       "From (IP)", "From port"};
    return captions;
}

std::array<std::string, PortColumnCount> RowTexts(const PortWatch &watch)
{
    std::array<std::string, PortColumnCount> texts;
    texts[ColumnIP] = watch.LocalAddress;
    texts[ColumnPort] = std::to_string(watch.LocalPort);
    // With no attempt yet, this column stays an empty string.
    if (watch.LastConnect)
        texts[ColumnLastConnect] = FormatShortDate(DateOf(*watch.LastConnect)) + " " +
                                   FormatLongTime(TimeOf(*watch.LastConnect));
    texts[ColumnFromIP] = watch.RemoteAddress;
    if (watch.RemotePortShown)
        texts[ColumnFromPort] = std::to_string(watch.RemotePort);
    return texts;
}

std::string ListenStateText(const PortWatch &watch)
{
    // A valid socket wins over any stored failure. With neither, the result is empty, which is the
    // stopped state.
    if (watch.Socket.valid())
        return ListeningText;
    return watch.ListenFailure;
}

void RecordAttempt(PortWatch &watch, WallClockTime time, const IpAddress &address, uint16_t port)
{
    watch.LastConnect = time;
    watch.RemoteAddress = IpAddressText(address);
    watch.RemotePort = port;
    // The flag lets a remote port of 0 still show once an attempt has set it.
    watch.RemotePortShown = true;
    watch.Log.Append(time, address, port);
}

} // namespace zelto::monitor
