#include "platform/memory.h"

#include <sys/mman.h>

namespace vintrela::platform {

void* allocate_large(std::size_t size) {
    if (size == 0) size = 1;
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    // Only a hint: without transparent huge pages the block simply stays on small pages.
    (void)::madvise(p, size, MADV_HUGEPAGE);
#endif
    return p;
}

void prefault_large(void* p, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
    // Write-faults the pages in place; their content stays as it is.
    if (p && size) (void)::madvise(p, size, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)size;
#endif
}

void free_large(void* p, std::size_t size) {
    if (p) ::munmap(p, size == 0 ? 1 : size);
}

}  // namespace vintrela::platform
