#include "test_children.h"

#include <windows.h>

#include <filesystem>

#include "process_helper.h"

namespace platform_test {

// The helper is built beside the test program.
platform::ChildCommand helper_command(std::vector<std::string> arguments) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return platform::ChildCommand{std::filesystem::path(self).parent_path() / PLATFORM_WINDOWS_PROCESS_HELPER,
                                  std::move(arguments), {}};
}

}  // namespace platform_test

namespace platform_test::children {

platform::ChildCommand printing(const std::string& output, const std::string& error, int code) {
    return helper_command({"print", output, error, std::to_string(code)});
}

platform::ChildCommand writing(std::size_t count) { return helper_command({"fill", std::to_string(count)}); }

platform::ChildCommand echoing() {
    platform::ChildCommand command = helper_command({"echo"});
    command.input = platform::InputSource::Pipe;
    return command;
}

platform::ChildCommand sleeping() { return helper_command({"sleep"}); }

platform::ChildCommand leaving_a_descendant() { return helper_command({"leave-holder"}); }

}  // namespace platform_test::children
