// The calls by which the console module finds where text goes, so that a
// test can play a program with or without standard handles and a parent
// console.
#pragma once

#include <windows.h>

#include <functional>
#include <string_view>

namespace platform {

struct ConsoleCalls {
    std::function<HANDLE(DWORD which)> standard_handle;
    // Attaches to the console of the program that started this one; false
    // when it has none.
    std::function<bool()> attach_parent_console;
    // The attached console's output, owned by the caller.
    std::function<HANDLE()> open_console_output;
};

const ConsoleCalls& system_console_calls();

// Writes to the standard handle `which`; a program without one (a GUI
// program started from cmd.exe or PowerShell gets none) writes to the
// console of the program that started it, and without that the text is
// lost.
void write_console_text(const ConsoleCalls& calls, DWORD which, std::string_view text);

}  // namespace platform
