#include "monitor/core/ConnectionLog.h"

#include <algorithm>

namespace zelto::monitor {

namespace {

constexpr std::size_t BlockSize = std::size_t(1) << 20;

} // namespace

ConnectionLog::ConnectionLog(std::initializer_list<std::string_view> lines)
{
    for (std::string_view line : lines)
        push_back(line);
}

void ConnectionLog::push_back(std::string_view line)
{
    if (blocks_.empty() || blocks_.back().size() + line.size() > blocks_.back().capacity()) {
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(BlockSize, line.size()));
        blockStarts_.push_back(total_);
    }
    starts_.push_back(total_);
    blocks_.back().append(line);
    total_ += line.size();
}

std::string_view ConnectionLog::operator[](std::size_t index) const
{
    const uint64_t start = starts_[index];
    const uint64_t end = index + 1 < starts_.size() ? starts_[index + 1] : total_;
    // The last block that begins at or before the line; an empty line at a
    // block's end may name the next block's start, which serves as well.
    const auto block = std::upper_bound(blockStarts_.begin(), blockStarts_.end(), start) - 1;
    const std::string &bytes = blocks_[std::size_t(block - blockStarts_.begin())];
    return std::string_view(bytes).substr(std::size_t(start - *block), std::size_t(end - start));
}

void ConnectionLog::clear()
{
    *this = ConnectionLog();
}

void ConnectionLog::KeepLast(std::size_t count)
{
    if (count >= size())
        return;
    const std::size_t first = size() - count;
    std::size_t index = 0;
    KeepIf([&](std::string_view) { return index++ >= first; });
}

std::size_t ConnectionLog::Footprint() const
{
    std::size_t bytes = sizeof(*this) + blocks_.capacity() * sizeof(std::string) +
                        blockStarts_.capacity() * sizeof(uint64_t) +
                        starts_.capacity() * sizeof(uint64_t);
    for (const std::string &block : blocks_)
        bytes += block.capacity();
    return bytes;
}

bool operator==(const ConnectionLog &a, const ConnectionLog &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

} // namespace zelto::monitor
