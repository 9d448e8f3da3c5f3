#pragma once
// Memory for the few large buffers that are filled once and then read at random: the XZ
// decoder's dictionary, the decoded product archive, the largest entries. Where the system
// offers huge pages they back these blocks, which spares most page faults and TLB misses of
// the decoder's match copies.
#include <cstddef>

namespace vintrela::platform {

// A block of `size` bytes, not necessarily zero-filled, or nullptr when there is no memory.
void* allocate_large(std::size_t size);

// Makes the first `size` bytes of a block from allocate_large resident ahead of their use,
// without changing what they hold, so that a thread filling the block meets no page faults. It
// may run on one thread while another writes the block; it returns when done (or at once where
// the system has no such call).
void prefault_large(void* p, std::size_t size);

// Gives back a block from allocate_large; `size` is the size it was allocated with.
void free_large(void* p, std::size_t size);

}  // namespace vintrela::platform
