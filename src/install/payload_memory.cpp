#include "install/payload_memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include "platform/memory.h"

namespace vintrela {

bool Block::allocate(std::size_t n) {
    release();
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

void* DecoderMemory::alloc(void* opaque, std::size_t nmemb, std::size_t size) {
    auto* self = static_cast<DecoderMemory*>(opaque);
    if (size != 0 && nmemb > SIZE_MAX / size) return nullptr;
    const std::size_t n = nmemb * size;
    if (n < LARGE_BLOCK) return std::malloc(n ? n : 1);
    void* p = platform::allocate_large(n);
    if (!p) return nullptr;
    try {
        self->large.push_back(Large{p, n, {}});
    } catch (const std::bad_alloc&) {
        platform::free_large(p, n);
        return nullptr;
    }
    self->large.back().prefault.start(p, std::min(n, self->expected));
    return p;
}

void DecoderMemory::free(void* opaque, void* p) {
    auto* self = static_cast<DecoderMemory*>(opaque);
    for (auto it = self->large.begin(); it != self->large.end(); ++it) {
        if (it->p == p) {
            it->prefault.join();
            platform::free_large(p, it->n);
            self->large.erase(it);
            return;
        }
    }
    std::free(p);
}

}  // namespace vintrela
