// Test support: what a test must know of the system it runs on, kept here so
// that tests themselves hold no system switches.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <tlhelp32.h>
#else
#include <unistd.h>

#include <fstream>
#endif

#include "platform/result.h"

namespace platform_test {

#ifdef _WIN32
inline constexpr bool windows_build = true;
#else
inline constexpr bool windows_build = false;
#endif

// Whether a test can make symbolic links here. Wine makes none of its own
// (CreateSymbolicLinkW makes nothing, junctions are unsupported), and a link
// made from the Linux side shows as its target unless it leads to a folder,
// so a test that needs one skips there with this reason.
inline constexpr bool makes_links = !windows_build;
inline constexpr const char* no_links_reason = "Wine makes no symbolic links";

// Whether a test can make a FIFO: Windows has none in its file system.
inline constexpr bool makes_fifos = !windows_build;
inline constexpr const char* no_fifos_reason = "Windows has no FIFOs in its file system";

// The platform layer's text for a failed system call: on POSIX `posix_call`
// failing with `posix_code` (an errno value), on Windows `windows_call`
// failing with `windows_code` (a GetLastError value), in the system's words.
inline std::string system_error_text(std::string_view posix_call, int posix_code, std::string_view windows_call,
                                     unsigned long windows_code) {
#ifdef _WIN32
    (void)posix_call;
    (void)posix_code;
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        windows_code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    for (DWORD i = 0; i < length; ++i) message.push_back(static_cast<char>(text[i]));  // English texts are ASCII
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    return platform::os_call_error(windows_call, message, static_cast<std::int64_t>(windows_code)).message;
#else
    (void)windows_call;
    (void)windows_code;
    return platform::os_error(posix_call, posix_code).message;
#endif
}

// The text for a file that is not there (ENOENT; ERROR_FILE_NOT_FOUND, or
// ERROR_PATH_NOT_FOUND = 3 when a folder on the way is missing).
inline std::string missing_file_text(std::string_view posix_call, std::string_view windows_call = "CreateFileW",
                                     unsigned long windows_code = 2) {
    return system_error_text(posix_call, ENOENT, windows_call, windows_code);
}

// Whether a test can hand a file to another user (as root here): not on
// Windows, where an owner is a SID that a test cannot take on.
inline constexpr bool gives_files_away = !windows_build;

// Hands `path` to another user, as an intruder's file would be.
inline bool give_to_another_user(const std::filesystem::path& path) {
#ifdef _WIN32
    (void)path;
    return false;
#else
    return ::chown(path.c_str(), 65534, 65534) == 0;
#endif
}

// Whether a thread of this process has the name `name` as the system shows
// it (the platform layer cuts names to 15 bytes on both systems).
inline bool some_thread_named(const std::string& name) {
#ifdef _WIN32
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    const auto get = reinterpret_cast<GetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (get == nullptr || snapshot == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more && !found; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != GetCurrentProcessId()) continue;
        const HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
        if (thread == nullptr) continue;
        PWSTR text = nullptr;
        if (SUCCEEDED(get(thread, &text)) && text != nullptr) {
            found = std::wstring_view(text) == std::wstring(name.begin(), name.end());  // names here are ASCII
            LocalFree(text);
        }
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
    return found;
#else
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        std::getline(comm, line);
        if (line == name) return true;
    }
    return false;
#endif
}

// The exit code of a process ended by `end_this_process_now`, as its parent
// reads it: 128 + SIGKILL on POSIX, and the same number on Windows.
inline constexpr int killed_exit_code = 137;

// Ends this process at once, as a power cut or a kill from outside would:
// no destructor, no buffered output, no exit handler runs.
[[noreturn]] inline void end_this_process_now() {
#ifdef _WIN32
    TerminateProcess(GetCurrentProcess(), killed_exit_code);
#else
    std::raise(SIGKILL);
#endif
    std::abort();
}

}  // namespace platform_test
