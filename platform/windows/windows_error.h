// Errors of Win32 calls in the project's one shape: the call, the system's
// text for its code, then the code ("CreateProcessW: The system cannot find
// the file specified. (os error 2)").
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/result.h"

namespace platform::windows {

Error windows_error(std::string_view call, std::uint32_t code);

// The same for the calling thread's GetLastError().
Error last_windows_error(std::string_view call);

}  // namespace platform::windows
