// GetLastError codes as the project's errors: the system's own message for
// the code (FormatMessageW) and the code, with the call's name beside them, as
// POSIX errno values are given, and the file error kinds that callers tell
// apart.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/result.h"
#include "utf16.h"

namespace platform {

// `message` with each insert ("%1", or "%1!s!" with its format) replaced by
// `insert`: formatted with its inserts ignored, the system's text would show
// them raw ("Bad EXE format for %1."). An insert with nothing to fill it goes,
// with the space before it when punctuation follows.
inline std::wstring fill_inserts(std::wstring_view message, std::wstring_view insert) {
    std::wstring filled;
    for (std::size_t i = 0; i < message.size(); ++i) {
        const bool is_insert = message[i] == L'%' && i + 1 < message.size() && message[i + 1] >= L'1' &&
                               message[i + 1] <= L'9';
        if (!is_insert) {
            filled.push_back(message[i]);
            continue;
        }
        std::size_t end = i + 2;
        while (end < message.size() && message[end] >= L'0' && message[end] <= L'9') ++end;
        if (end < message.size() && message[end] == L'!') {
            const std::size_t close = message.find(L'!', end + 1);
            if (close != std::wstring_view::npos) end = close + 1;
        }
        const bool punctuation_follows =
            end < message.size() && std::wstring_view(L".,:;").find(message[end]) != std::wstring_view::npos;
        if (insert.empty() && punctuation_follows && !filled.empty() && filled.back() == L' ') filled.pop_back();
        filled.append(insert);
        i = end - 1;
    }
    return filled;
}

// "The system cannot find the file specified." without its line end, its
// inserts filled with `insert` (fill_inserts); a code the system has no text
// for is "Unknown error".
inline std::string windows_message(DWORD code, std::wstring_view insert = {}) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring_view message(text, text == nullptr ? 0 : length);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
        message.remove_suffix(1);
    }
    std::optional<std::string> utf8 = utf16::to_utf8(fill_inserts(message, insert));
    if (text != nullptr) LocalFree(text);
    return utf8 && !utf8->empty() ? *utf8 : std::string("Unknown error");
}

// "The system cannot find the file specified. (os error 2)", in the one shape
// of the system errors (os_call_error). `insert` is what the call was given
// that the system's text may name (a program's path).
inline Error windows_error(std::string_view call, DWORD code, std::wstring_view insert = {}) {
    return os_call_error(call, windows_message(code, insert), code);
}

inline Error last_windows_error(std::string_view call, std::wstring_view insert = {}) {
    return windows_error(call, GetLastError(), insert);
}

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
    Error error = windows_error(call, code);
    return FileError{file_error_kind(code), std::move(error.message), std::move(error.call)};
}

inline FileError last_windows_file_error(std::string_view call) { return windows_file_error(call, GetLastError()); }

}  // namespace platform
