/*
 * Allocates and frees owned byte blocks, from the platform's large-block memory at LARGE_BLOCK
 * bytes or more and from malloc below that. A block's recorded size picks its free function, so it
 * must stay the size it was allocated with. Growing the decode buffer joins the prefault helper
 * before the old block is freed.
 */
#include "install/payload_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/memory.h"

namespace vintrela {

bool Block::allocate(std::size_t n) {
    release();
    // A zero-byte request asks malloc for 1 byte, so that an empty block does not read as a
    // failure.
    data = n >= LARGE_BLOCK ? static_cast<std::uint8_t*>(platform::allocate_large(n))
                            : static_cast<std::uint8_t*>(std::malloc(n ? n : 1));
    size = data ? n : 0;
    return data != nullptr;
}

void Block::release() {
    if (!data) return;
    if (size >= LARGE_BLOCK) {
        platform::free_large(data, size);
    } else {
        std::free(data);
    }
    data = nullptr;
    size = 0;
}

void Prefault::start(void* p, std::size_t n) {
    join();
    try {
        worker = std::thread(platform::prefault_large, p, n);
    } catch (const std::system_error&) {
        // No thread: the decoder takes the faults itself.
    }
}

bool DecodeBuffer::reserve(std::size_t n) {
    if (n <= block.size) return true;
    // The helper may still be touching the old block, which is released below.
    prefault.join();
    Block bigger;
    if (!bigger.allocate(n)) return false;
    if (size) std::memcpy(bigger.data, block.data, size);
    block.release();
    std::swap(block.data, bigger.data);
    std::swap(block.size, bigger.size);
    if (n >= LARGE_BLOCK) prefault.start(block.data, n);
    return true;
}

}  // namespace vintrela
