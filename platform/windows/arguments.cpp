// The narrow `argv` of a Windows program holds the arguments in the ANSI
// code page, which cannot spell every path; the wide command line can.
#include "platform/arguments.h"

#include <windows.h>
#include <shellapi.h>

#include <new>

#include "utf16.h"

namespace platform {

namespace {

// Every word of the command line, the program's own name first.
std::vector<std::string> command_line_words() {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    // Splitting fails only when it cannot allocate, as any other allocation would.
    if (words == nullptr) throw std::bad_alloc();
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(utf16::to_wtf8(words[i]));
    LocalFree(words);
    return arguments;
}

}  // namespace

std::vector<std::string> process_arguments(int, char**) {
    std::vector<std::string> words = command_line_words();
    words.erase(words.begin());
    return words;
}

std::string program_argument(int, char**) { return command_line_words().front(); }

}  // namespace platform
