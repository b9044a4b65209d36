#pragma once
// Many short texts kept side by side in blocks of about a megabyte, and
// where each begins, instead of one string object apiece: a million texts
// cost their bytes and one offset each.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelto {

class PackedTexts
{
public:
    // The index the text has from now on.
    std::size_t Append(std::string_view text);
    std::size_t size() const { return starts_.size(); }
    bool empty() const { return starts_.empty(); }
    std::string_view operator[](std::size_t index) const;
    void clear() { *this = PackedTexts(); }

    // Bytes held, for measurements.
    std::size_t Footprint() const;

private:
    // Each text lies whole in one block; a text longer than a block gets a
    // block of its own. Texts begin at starts_ (offsets into the blocks as if
    // they stood end to end) and end where the next begins, or at the end of
    // the last block.
    std::vector<std::string> blocks_;
    std::vector<uint64_t> blockStarts_;
    std::vector<uint64_t> starts_;
    uint64_t total_ = 0;
};

} // namespace zelto
