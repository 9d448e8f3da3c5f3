#pragma once
// COM on the calling thread, for the layer's shell objects.
#include "platform/windows/wide.h"

#include <objbase.h>

#include <utility>

namespace vintrela::platform::win {

// Puts the calling thread into a single-threaded apartment unless it is in one (of either kind)
// already. The result does not matter, and it is never undone: the thread keeps COM for the rest
// of its life, as threads that use the shell's objects do.
inline void enter_apartment() {
    (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

// One reference to a COM object, released at the end of its scope.
template <class T>
class ComRef {
  public:
    ComRef() = default;
    ~ComRef() { reset(); }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For the calls that hand back an interface.
    T** put() {
        reset();
        return &p_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }
    void reset() {
        if (p_) std::exchange(p_, nullptr)->Release();
    }

  private:
    T* p_ = nullptr;
};

}  // namespace vintrela::platform::win
