// The run lock is a named mutex in the Global namespace, so that runs in different sessions
// (a user's and a service's, or two users') exclude each other too. The system releases it when
// its holder dies; the next waiter gets it as abandoned and holds it as usual, just as the
// host's flock goes with a dead process.
#include "platform/run_lock.h"

#include "platform/windows/wide.h"

namespace vintrela::platform {

namespace {
constexpr wchar_t kMutexName[] = L"Global\\Vintrela-Setup-Run";
}

struct RunLockData {
    HANDLE mutex = nullptr;
};

void RunLockRelease::operator()(RunLockData* lock) const noexcept {
    ReleaseMutex(lock->mutex);
    CloseHandle(lock->mutex);
    delete lock;
}

std::expected<RunLock, IoError> take_run_lock() {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, kMutexName);
    if (!mutex) return std::unexpected(os_error(static_cast<int>(GetLastError())));
    const DWORD waited = WaitForSingleObject(mutex, INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        const DWORD err = waited == WAIT_FAILED ? GetLastError() : ERROR_INVALID_HANDLE;
        CloseHandle(mutex);
        return std::unexpected(os_error(static_cast<int>(err)));
    }
    return RunLock(new RunLockData{mutex});
}

}  // namespace vintrela::platform
