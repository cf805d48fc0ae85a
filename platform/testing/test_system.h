// Test support: what a test must know of the system it runs on, kept here so
// that tests themselves hold no system switches.
#pragma once

#include <csignal>
#include <cstdlib>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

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
