// One owned Win32 HANDLE, closed when dropped.
#pragma once

#include <windows.h>

#include <utility>

namespace platform::windows {

// Closes the Win32 handle it owns on reset, reassignment or destruction. Moving from it or calling
// release() hands the handle on and leaves null behind, so the emptied object closes nothing.
class UniqueHandle {
public:
    UniqueHandle() = default;
    // Some calls report failure as INVALID_HANDLE_VALUE, others as null; folding both into null
    // lets one test cover them.
    explicit UniqueHandle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        // Without this check a self-move would close the handle and end up empty.
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    HANDLE release() { return std::exchange(handle_, nullptr); }
    void reset() {
        if (handle_ != nullptr) CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_ = nullptr;  // never INVALID_HANDLE_VALUE
};

}  // namespace platform::windows
