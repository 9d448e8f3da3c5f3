#include "platform/memory.h"

#include "platform/windows/wide.h"

namespace vintrela::platform {

// Plain pages: large pages need the "Lock pages in memory" privilege, which a setup program
// does not hold, and they are never paged out.
void* allocate_large(std::size_t size) {
    return VirtualAlloc(nullptr, size ? size : 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void prefault_large(void* p, std::size_t size) {
    if (!p) return;
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const std::size_t page = info.dwPageSize ? info.dwPageSize : 4096;
    // A read is enough: Windows backs a committed page with a zeroed frame at its first touch,
    // read or write. Reading changes nothing that another thread is writing meanwhile.
    const volatile unsigned char* bytes = static_cast<const volatile unsigned char*>(p);
    for (std::size_t at = 0; at < size; at += page) (void)bytes[at];
}

void free_large(void* p, std::size_t) {
    if (p) VirtualFree(p, 0, MEM_RELEASE);
}

}  // namespace vintrela::platform
