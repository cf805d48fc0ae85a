// The handles a Windows process holds that a child could inherit: every
// handle value whose inherit flag is set. Handle values are multiples of 4;
// a process of the tests holds far fewer than the range walked here.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace platform_test {

inline std::vector<HANDLE> inheritable_handles() {
    constexpr std::uintptr_t last_value = 0x10000;
    std::vector<HANDLE> found;
    for (std::uintptr_t value = 4; value <= last_value; value += 4) {
        const auto handle = reinterpret_cast<HANDLE>(value);
        DWORD flags = 0;
        if (GetHandleInformation(handle, &flags) && (flags & HANDLE_FLAG_INHERIT) != 0) found.push_back(handle);
    }
    return found;
}

}  // namespace platform_test
