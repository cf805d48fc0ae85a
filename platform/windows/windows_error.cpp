/*
 * Turns a Win32 error code into an Error whose text joins the call's name, the system's message
 * and the number, as in "CreateFileW: Access is denied. (os error 5)" on an English system.
 */
#include "windows_error.h"

#include <windows.h>

#include <string>

#include "utf16.h"

namespace platform::windows {

namespace {

// The system's message for `code`, in the user's language, without its line end.
std::string system_text(std::uint32_t code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) return "Unknown error";
    std::wstring_view message(text, length);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
        message.remove_suffix(1);
    }
    // The view points into the buffer FormatMessageW allocated, so this copy has to come before
    // LocalFree.
    std::string utf8 = to_utf8(message);
    LocalFree(text);
    return utf8;
}

}  // namespace

Error windows_error(std::string_view call, std::uint32_t code) {
    return Error{std::string(call) + ": " + system_text(code) + " (os error " + std::to_string(code) + ")"};
}

// The code is read before windows_error runs, so its own system calls cannot overwrite it.
Error last_windows_error(std::string_view call) { return windows_error(call, GetLastError()); }

}  // namespace platform::windows
