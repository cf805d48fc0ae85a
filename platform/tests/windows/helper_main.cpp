// A second process for the Windows tests.
//   hold PATH   take the lock, print "locked" or "busy", keep it until stdin closes
//   try PATH    one attempt: exit 0 when locked, 2 when held elsewhere, 1 otherwise
//   wait        print "ready", then wait until stdin closes
//   arguments   print each argument as the hub reads it, in hexadecimal, one a line
//   program     print the program's own name as the hub reads it, in hexadecimal
//   print TEXT  write TEXT to standard output through the console module
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "hex_text.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/file_lock.h"
#include "platform/files.h"

namespace {

void wait_for_stdin_to_close() {
    char byte = 0;
    DWORD count = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &count, nullptr) && count > 0) {
    }
}

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

platform::Result<platform::FileLock, platform::LockError> lock(const std::string& path) {
    const platform::OpenOptions lock_file{platform::OpenMode::OpenOrCreate, platform::FinalLink::Refuse};
    auto file = platform::File::open(platform::path_from_utf8(path), lock_file);
    if (!file) return platform::fail(platform::LockError{platform::LockErrorKind::Other, file.error().message});
    return platform::try_lock(*file);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = platform::process_arguments(argc, argv);
    const std::string_view mode = arguments.empty() ? "" : arguments[0];
    if (mode == "hold" && arguments.size() == 2) {
        const auto held = lock(arguments[1]);
        say(held ? "locked" : "busy");
        wait_for_stdin_to_close();
        return 0;
    }
    if (mode == "try" && arguments.size() == 2) {
        const auto held = lock(arguments[1]);
        if (held) return 0;
        return held.error().kind == platform::LockErrorKind::HeldElsewhere ? 2 : 1;
    }
    if (mode == "wait") {
        say("ready");
        wait_for_stdin_to_close();
        return 0;
    }
    if (mode == "arguments") {
        for (std::size_t i = 1; i < arguments.size(); ++i) say(platform_test::hex_text(arguments[i]).c_str());
        return 0;
    }
    if (mode == "program") {
        say(platform_test::hex_text(platform::program_argument(argc, argv)).c_str());
        return 0;
    }
    if (mode == "print" && arguments.size() == 2) {
        platform::write_standard_output(arguments[1]);
        return 0;
    }
    std::fputs("usage: platform_windows_test_helper hold PATH | try PATH | wait | arguments ... | program | print TEXT\n", stderr);
    return 64;
}
