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

// The platform layer's text for a failed system call: on POSIX the errno
// value `posix_code`, on Windows the GetLastError value `windows_code`, in the
// system's words, with `insert` where the Windows text names what the call
// was given ("%1").
std::string system_error_text(int posix_code, unsigned long windows_code,
                              const std::filesystem::path& insert = {});

// The text for a file that is not there (ENOENT; ERROR_FILE_NOT_FOUND, or
// ERROR_PATH_NOT_FOUND = 3 when a folder on the way is missing).
inline std::string missing_file_text(unsigned long windows_code = 2) { return system_error_text(ENOENT, windows_code); }

// The path the system names the entry `path` leads to by, every link
// resolved: std::filesystem::canonical's, on Windows in the extended-length
// form ("\\?\C:\x", "\\?\UNC\server\share\x").
std::filesystem::path final_path_form(const std::filesystem::path& path);

// Whether a test can hand a file to another user (as root here): not on
// Windows, where an owner is a SID that a test cannot take on.
inline constexpr bool gives_files_away = !windows_build;

// Hands `path` to another user, as an intruder's file would be.
bool give_to_another_user(const std::filesystem::path& path);

// A thread name as this system shows it: cut to 15 bytes by Linux's kernel,
// whole on Windows.
std::string shown_thread_name(std::string_view name);

// Whether a thread of this process has the name `name` as the system shows
// it (shown_thread_name).
bool some_thread_named(std::string_view name);

// The exit code of a process ended by `end_this_process_now`, as its parent
// reads it: 128 + SIGKILL on POSIX, and the same number on Windows.
inline constexpr int killed_exit_code = 137;

// Ends this process at once, as a power cut or a kill from outside would:
// no destructor, no buffered output, no exit handler runs.
[[noreturn]] void end_this_process_now();

}  // namespace platform_test
