#include "platform/result.h"

#include <cerrno>
#include <cstring>

namespace platform {

Error os_call_error(std::string_view call, std::string_view text, std::int64_t code) {
    return Error{std::string(call) + ": " + std::string(text) + " (os error " + std::to_string(code) + ")"};
}

Error os_error(std::string_view call, int code) {
    char buffer[256] = {};
    // The GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return os_call_error(call, text, code);
}

Error last_os_error(std::string_view call) { return os_error(call, errno); }

}  // namespace platform
