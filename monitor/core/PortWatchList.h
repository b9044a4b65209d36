#pragma once

#include "monitor/core/PortWatch.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelto::monitor {

// The rows in list order. Records have stable addresses for their lifetime;
// removing a record closes its listening socket with it.
class PortWatchList
{
public:
    // A new record at the end, address cut to 255 bytes.
    PortWatch &Add(int32_t localPort, const std::string &localAddress);
    // Appends a record made elsewhere (a project reader).
    PortWatch &Append(std::unique_ptr<PortWatch> watch);
    // Moves every record of `other` to the end, in its order.
    void AppendAll(PortWatchList &&other);
    void Remove(std::size_t index);
    void Clear();

    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    PortWatch &operator[](std::size_t index) { return *rows_[index]; }
    const PortWatch &operator[](std::size_t index) const { return *rows_[index]; }

    // The first row in list order whose listening socket is `socket`.
    std::optional<std::size_t> FindBySocket(int socket) const;

private:
    std::vector<std::unique_ptr<PortWatch>> rows_;
};

} // namespace zelto::monitor
