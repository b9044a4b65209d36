/*
 * Keeps the rows as owned pointers, so the references returned by Add and Append stay valid while
 * the vector grows or other rows are erased. Removing or clearing a row destroys it together with
 * its listening socket.
 */
#include "monitor/core/PortWatchList.h"

#include "common/core/Text.h"

namespace zelto::monitor {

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

void PortWatchList::AppendAll(PortWatchList &&other)
{
    // Only the pointers move, so references into other's records stay valid and now refer to rows
    // of this list. other is left empty.
    for (auto &watch : other.rows_)
        rows_.push_back(std::move(watch));
    other.rows_.clear();
}

void PortWatchList::Remove(std::size_t index)
{
    // An index past the end is ignored rather than treated as an error.
    if (index < rows_.size())
        rows_.erase(rows_.begin() + std::ptrdiff_t(index));
}

void PortWatchList::Clear()
{
    rows_.clear();
}

std::optional<std::size_t> PortWatchList::FindBySocket(int socket) const
{
    // A negative socket number gives none at once, without scanning.
    if (socket < 0)
        return std::nullopt;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i]->Socket.get() == socket)
            return i;
    return std::nullopt;
}

} // namespace zelto::monitor
