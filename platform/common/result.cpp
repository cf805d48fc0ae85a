#include "platform/result.h"

#include <cerrno>
#include <cstring>

namespace platform {

Error os_error(int code) {
    char buffer[256] = {};
    // The GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return Error{std::string(text) + " (os error " + std::to_string(code) + ")"};
}

Error last_os_error() { return os_error(errno); }

}  // namespace platform
