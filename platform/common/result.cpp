#include "platform/result.h"

#include <cerrno>
#include <system_error>

namespace platform {

Error os_call_error(std::string_view call, std::string_view text, std::int64_t code) {
    return Error{std::string(text) + " (os error " + std::to_string(code) + ")", std::string(call)};
}

Error os_error(std::string_view call, int code) {
    // The C library's text for the errno value, on every system (strerror_r is
    // not everywhere, and its GNU form differs from the standard one).
    return os_call_error(call, std::generic_category().message(code), code);
}

Error last_os_error(std::string_view call) { return os_error(call, errno); }

}  // namespace platform
