#include "common/core/ProcessMemory.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstddef>
#include <cstring>
#include <memory>

namespace {

// Bytes held in blocks taken from the system one by one.
std::size_t separateBytes()
{
    return mallinfo2().hblkhd;
}

} // namespace

// Its own process: the allocator's size for separate blocks is as it was at
// start. After a big block was freed, a block of a few MiB still comes from
// the system on its own, so freeing it gives it back at once.
TEST(ProcessMemory, BlocksAfterABigOneStillGoBackAtOnce)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own blocks";
#endif
    zelto::ReturnLargeBlocksAtOnce();
    constexpr std::size_t MiB = 1024 * 1024;
    {
        auto big = std::make_unique<char[]>(24 * MiB);
        std::memset(big.get(), 1, 24 * MiB);
    }
    const std::size_t before = separateBytes();
    auto block = std::make_unique<char[]>(4 * MiB);
    std::memset(block.get(), 1, 4 * MiB);
    EXPECT_GE(separateBytes(), before + 4 * MiB);
    block.reset();
    EXPECT_EQ(separateBytes(), before);
}
