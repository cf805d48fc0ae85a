// Test support: what a test must know of the system it runs on, kept here so
// that tests themselves hold no system switches. The system's own headers
// stay in test_system.cpp: their macros would rename a test's names (the
// assistant's SendMessage among them).
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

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
std::string system_error_text(std::string_view posix_call, int posix_code, std::string_view windows_call,
                              unsigned long windows_code);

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
bool give_to_another_user(const std::filesystem::path& path);

// Whether a thread of this process has the name `name` as the system shows
// it (the platform layer cuts names to 15 bytes on both systems).
bool some_thread_named(const std::string& name);

// The exit code of a process ended by `end_this_process_now`, as its parent
// reads it: 128 + SIGKILL on POSIX, and the same number on Windows.
inline constexpr int killed_exit_code = 137;

// Ends this process at once, as a power cut or a kill from outside would:
// no destructor, no buffered output, no exit handler runs.
[[noreturn]] void end_this_process_now();

}  // namespace platform_test
