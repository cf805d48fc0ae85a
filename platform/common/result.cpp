#include "platform/result.h"

#include <cerrno>
#include <system_error>

namespace platform {

Error os_error(int code) {
    // The C library's text for the errno value, on every system (strerror_r is
    // not everywhere, and its GNU form differs from the standard one).
    return Error{std::generic_category().message(code) + " (os error " + std::to_string(code) + ")"};
}

Error last_os_error() { return os_error(errno); }

}  // namespace platform
