/*
 * Builds the port list's column texts from a row whose last attempt is held as a separate date
 * number and time number. It records an attempt as a formatted log line. It also keeps the rows as
 * owned records in list order, which can be added, removed, cleared and found by their listening
 * socket.
 */
#include "monitor/core/PortWatchUnit.h"

#include "common/core/TextUnit.h"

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
    // The Port column shows what ListenPortFor gives for the stored LocalPort, not the stored
    // number itself.
    texts[ColumnPort] = std::to_string(ListenPortFor(watch.LocalPort));
    // A date of 0 means the row has seen no attempt, so the column stays empty.
    if (watch.LastConnectDate != 0)
        texts[ColumnLastConnect] =
            FormatShortDate(watch.LastConnectDate) + " " + FormatLongTime(watch.LastConnectTime);
    texts[ColumnFromIP] = watch.RemoteAddress;
    if (watch.RemotePortShown)
        texts[ColumnFromPort] = std::to_string(watch.RemotePort);
    return texts;
}

// Each of the four fields is followed by ";", so a line for port 23 ends in ";23;".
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
    // The address is cut to MaxAddressLength before it is stored, and the log line is built from
    // the cut text, so the log matches the column.
    watch.RemoteAddress = CutText(address, MaxAddressLength);
    watch.RemotePort = port;
    watch.RemotePortShown = true;
    watch.Log.push_back(MakeLogLine(stamp.Date, stamp.Time, watch.RemoteAddress, port));
}

PortWatch &PortWatchList::Add(int32_t localPort, const std::string &localAddress)
{
    auto watch = std::make_unique<PortWatch>();
    watch->LocalPort = localPort;
    watch->LocalAddress = CutText(localAddress, MaxAddressLength);
    return Append(std::move(watch));
}

PortWatch &PortWatchList::Append(std::unique_ptr<PortWatch> watch)
{
    rows_.push_back(std::move(watch));
    return *rows_.back();
}

void PortWatchList::Remove(std::size_t index)
{
    if (index < rows_.size())
        rows_.erase(rows_.begin() + std::ptrdiff_t(index));
}

void PortWatchList::Clear()
{
    rows_.clear();
}

std::optional<std::size_t> PortWatchList::FindBySocket(int socket) const
{
    // A negative socket number gives none without scanning the rows.
    if (socket < 0)
        return std::nullopt;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i]->Socket.get() == socket)
            return i;
    return std::nullopt;
}

} // namespace zelto::monitor
