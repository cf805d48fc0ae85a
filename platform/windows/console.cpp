// A console gets UTF-16 through WriteConsoleW, which shows Thai whatever its
// code page; a redirected handle (a file, a pipe) gets the UTF-8 bytes. A GUI
// program started from a console without redirection writes to that console.
#include "platform/console.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "console_calls.h"
#include "platform/utf8.h"
#include "unique_handle.h"
#include "utf16.h"

namespace platform {
namespace {

constexpr std::size_t max_call_units = 16 * 1024;

void write_console(HANDLE console, std::string_view text) {
    // Shown text only: what is not UTF-8 is shown as U+FFFD rather than lost.
    const auto wide = utf16::from_utf8(utf8::replace_invalid(text));
    std::wstring_view rest = wide ? std::wstring_view(*wide) : std::wstring_view();
    while (!rest.empty()) {
        DWORD written = 0;
        std::size_t count = std::min(rest.size(), max_call_units);
        // A surrogate pair is written in one call, never split between two.
        if (count < rest.size() && rest[count - 1] >= 0xD800 && rest[count - 1] <= 0xDBFF) --count;
        if (!WriteConsoleW(console, rest.data(), static_cast<DWORD>(count), &written, nullptr) || written == 0) return;
        rest.remove_prefix(written);
    }
}

// A reader that has gone (ERROR_NO_DATA, ERROR_BROKEN_PIPE) ends the write.
void write_bytes(HANDLE handle, std::string_view text) {
    while (!text.empty()) {
        DWORD written = 0;
        const auto count = static_cast<DWORD>(std::min<std::size_t>(text.size(), max_call_units));
        if (!WriteFile(handle, text.data(), count, &written, nullptr)) return;
        text.remove_prefix(written);
    }
}

bool attach_parent_console() {
    // Attached already by an earlier write: the same console.
    return AttachConsole(ATTACH_PARENT_PROCESS) || GetLastError() == ERROR_ACCESS_DENIED;
}

HANDLE open_console_output() {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                       OPEN_EXISTING, 0, nullptr);
}

}  // namespace

const ConsoleCalls& system_console_calls() {
    static const ConsoleCalls calls{GetStdHandle, attach_parent_console, open_console_output};
    return calls;
}

void write_console_text(const ConsoleCalls& calls, DWORD which, std::string_view text) {
    HANDLE handle = calls.standard_handle(which);
    windows::UniqueHandle attached;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        // A GUI program has no console of its own, and one that was not
        // redirected no standard handles either.
        if (!calls.attach_parent_console()) return;
        attached = windows::UniqueHandle(calls.open_console_output());
        if (!attached) return;
        handle = attached.get();
    }
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        write_console(handle, text);
    } else {
        write_bytes(handle, text);
    }
}

void write_standard_output(std::string_view text) {
    write_console_text(system_console_calls(), STD_OUTPUT_HANDLE, text);
}

void write_standard_error(std::string_view text) { write_console_text(system_console_calls(), STD_ERROR_HANDLE, text); }

}  // namespace platform
