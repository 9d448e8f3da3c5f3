#include "platform/thread.h"

#include <process.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/windows/wide.h"

namespace vintrela::platform {

namespace {

struct Start {
    const std::function<void()>* job;
    std::wstring name;
};

// SetThreadDescription came with Windows 10 1607; older systems (and some Wine versions) lack
// it, and a name is only a help for debuggers.
void set_name(const std::wstring& name) {
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const FARPROC proc = kernel ? GetProcAddress(kernel, "SetThreadDescription") : nullptr;
    if (!proc) return;
    // Through void(*)(): the one function pointer type that every other converts to unwarned.
    const auto set = reinterpret_cast<SetDescription>(reinterpret_cast<void (*)()>(proc));
    (void)set(GetCurrentThread(), name.c_str());
}

unsigned __stdcall thread_main(void* arg) {
    auto* start = static_cast<Start*>(arg);
    set_name(start->name);
    (*start->job)();
    return 0;
}

[[noreturn]] void fatal(const char* what, unsigned long code) {
    std::fprintf(stderr, "Vintrela: cannot start a thread (%s, error %lu)\n", what, code);
    std::fflush(stderr);
    // At once: abort() may first wait on the system's crash report.
    TerminateProcess(GetCurrentProcess(), 3);
    std::abort();
}

}  // namespace

void run_on_thread(std::string_view name, std::size_t stack_bytes,
                   const std::function<void()>& job) {
    Start start{&job, win::widen(name)};
    // The size is the stack's reservation, not what is committed at once.
    const std::uintptr_t h =
        _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), thread_main, &start,
                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (h == 0) fatal("create", GetLastError());
    const auto thread = reinterpret_cast<HANDLE>(h);
    if (WaitForSingleObject(thread, INFINITE) != WAIT_OBJECT_0) fatal("join", GetLastError());
    CloseHandle(thread);
}

}  // namespace vintrela::platform
