#include "common/core/PackedTexts.h"

#include <algorithm>

namespace zelto {

namespace {

constexpr std::size_t BlockSize = std::size_t(1) << 20;

} // namespace

std::size_t PackedTexts::Append(std::string_view text)
{
    if (blocks_.empty() || blocks_.back().size() + text.size() > blocks_.back().capacity()) {
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(BlockSize, text.size()));
        blockStarts_.push_back(total_);
    }
    starts_.push_back(total_);
    blocks_.back().append(text);
    total_ += text.size();
    return starts_.size() - 1;
}

std::string_view PackedTexts::operator[](std::size_t index) const
{
    const uint64_t start = starts_[index];
    const uint64_t end = index + 1 < starts_.size() ? starts_[index + 1] : total_;
    // The last block that begins at or before the text; an empty text at a
    // block's end may name the next block's start, which serves as well.
    const auto block = std::upper_bound(blockStarts_.begin(), blockStarts_.end(), start) - 1;
    const std::string &bytes = blocks_[std::size_t(block - blockStarts_.begin())];
    return std::string_view(bytes).substr(std::size_t(start - *block), std::size_t(end - start));
}

std::size_t PackedTexts::Footprint() const
{
    std::size_t bytes = sizeof(*this) + blocks_.capacity() * sizeof(std::string) +
                        blockStarts_.capacity() * sizeof(uint64_t) +
                        starts_.capacity() * sizeof(uint64_t);
    for (const std::string &block : blocks_)
        bytes += block.capacity();
    return bytes;
}

} // namespace zelto
