#include "platform/thread.h"

#include <utility>

namespace platform {

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t end = max_bytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) --end;
    return text.substr(0, end);
}

// The code's own category gives the system's text for it (the runtime's
// what() may add words of its own).
Error thread_start_error(const std::system_error& error) {
    return os_call_error("std::thread", error.code().message(), error.code().value());
}

Status<> start_detached_thread(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
        return {};
    } catch (const std::system_error& failure) {
        return fail(thread_start_error(failure));
    }
}

}  // namespace platform
