#pragma once
// The unpack's large memory: the decode buffer that holds the whole archive (and serves the XZ
// decoder as its dictionary), from the platform's large-block memory and made resident on a
// helper thread while the decoder fills it.
#include <cstddef>
#include <cstdint>
#include <thread>
#include <utility>

namespace vintrela {

// From this size on, a buffer comes from the platform's large-block memory (huge pages).
inline constexpr std::size_t LARGE_BLOCK = 4u << 20;

// One owned, uninitialised byte block: the decoder writes every byte before it is read, and an
// entry's buffer is filled by its read.
struct Block {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;

    Block() = default;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    Block(Block&& o) noexcept
        : data(std::exchange(o.data, nullptr)), size(std::exchange(o.size, 0)) {}
    Block& operator=(Block&& o) noexcept {
        if (this != &o) {
            release();
            data = std::exchange(o.data, nullptr);
            size = std::exchange(o.size, 0);
        }
        return *this;
    }
    ~Block() { release(); }

    // False when the memory is not there; the block is then empty.
    bool allocate(std::size_t n);
    void release();
};

// Makes a large block resident on a helper thread while the decoder fills it, so that the
// page faults and the zeroing of fresh pages stay off the decoding thread. The helper touches
// no data; it is joined before its block goes.
struct Prefault {
    std::thread worker;

    Prefault() = default;
    Prefault(Prefault&&) = default;
    Prefault& operator=(Prefault&&) = default;
    ~Prefault() { join(); }

    // Without a thread the decoder takes the faults itself.
    void start(void* p, std::size_t n);
    void join() {
        if (worker.joinable()) worker.join();
    }
};

// The decode buffer: created with the decoded size that the XZ index gives, before decoding.
struct DecodeBuffer {
    Block block;
    Prefault prefault;  // joined before the block goes
    std::size_t size = 0;

    std::size_t capacity() const { return block.size; }
    // Grows the capacity to at least `n`, keeping the content; false when out of memory.
    bool reserve(std::size_t n);
};

}  // namespace vintrela
