#include <gtest/gtest.h>

#include <thread>

#include "platform/memory.h"

namespace vintrela {
namespace {

TEST(WinMemory, ALargeBlockIsUsableAndPrefaultingKeepsWhatIsWritten) {
    const std::size_t size = (64u << 20) + 123;
    auto* block = static_cast<std::uint8_t*>(platform::allocate_large(size));
    ASSERT_NE(block, nullptr);
    // The decoder writes the block while another thread makes it resident ahead of it.
    std::thread prefault(platform::prefault_large, block, size);
    for (std::size_t i = 0; i < size; ++i) block[i] = static_cast<std::uint8_t>(i * 13 + (i >> 12));
    prefault.join();
    platform::prefault_large(block, size);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < size; ++i)
        wrong += block[i] != static_cast<std::uint8_t>(i * 13 + (i >> 12));
    EXPECT_EQ(wrong, 0u);
    platform::free_large(block, size);
    platform::free_large(nullptr, 0);
}

}  // namespace
}  // namespace vintrela
