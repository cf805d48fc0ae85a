// GetLastError codes as the project's errors: the call's name, the system's
// own message for the code (FormatMessageW) and the code, as POSIX errno
// values are given, with the file error kinds that callers tell apart.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/result.h"
#include "utf16.h"

namespace platform {

// "The system cannot find the file specified." without its line end; a code
// the system has no text for is "Unknown error".
inline std::string windows_message(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring_view message(text, text == nullptr ? 0 : length);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
        message.remove_suffix(1);
    }
    std::optional<std::string> utf8 = utf16::to_utf8(message);
    if (text != nullptr) LocalFree(text);
    return utf8 && !utf8->empty() ? *utf8 : std::string("Unknown error");
}

// "CreateFileW: The system cannot find the file specified. (os error 2)", in
// the one shape of the system errors (os_call_error).
inline Error windows_error(std::string_view call, DWORD code) { return os_call_error(call, windows_message(code), code); }

inline Error last_windows_error(std::string_view call) { return windows_error(call, GetLastError()); }

inline FileErrorKind file_error_kind(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return FileErrorKind::NotFound;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return FileErrorKind::AlreadyExists;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
            return FileErrorKind::BrokenPipe;
        case ERROR_SHARING_VIOLATION:
            return FileErrorKind::Held;
        default:
            return FileErrorKind::Other;
    }
}

inline FileError windows_file_error(std::string_view call, DWORD code) {
    return FileError{file_error_kind(code), windows_error(call, code).message};
}

inline FileError last_windows_file_error(std::string_view call) { return windows_file_error(call, GetLastError()); }

}  // namespace platform
