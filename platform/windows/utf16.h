// Text at the Win32 boundary: UTF-8 inside the hub, UTF-16 for the system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::windows {

// The UTF-16 form of UTF-8 text; none when the text is not well-formed UTF-8,
// so that no name or argument reaches the system other than as written.
std::optional<std::wstring> to_utf16(std::string_view text);

// The UTF-8 form of UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::string to_utf8(std::wstring_view text);

}  // namespace platform::windows
