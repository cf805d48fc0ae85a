/*
 * Turns what a test wants of a child into a command for the helper program, each builder passing
 * the mode word and then its values as text in the order the helper's main reads them.
 */
#include "test_children.h"

#include <filesystem>

#include "hex_text.h"
#include "process_helper.h"

namespace platform_test {

platform::ChildCommand helper_command(std::vector<std::string> arguments) {
    return platform::ChildCommand{std::filesystem::path(PLATFORM_WINDOWS_PROCESS_HELPER).make_preferred(),
                                  std::move(arguments), {}};
}

}  // namespace platform_test

namespace platform_test::children {

platform::ChildCommand printing(const std::string& output, const std::string& error, int code) {
    return helper_command({"print", output, error, std::to_string(code)});
}

// Sent as hex because a command line is text and could not carry a zero byte.
platform::ChildCommand printing_bytes(const std::string& bytes) { return helper_command({"print-hex", hex_text(bytes)}); }

platform::ChildCommand writing(std::size_t count) { return helper_command({"fill", std::to_string(count)}); }

platform::ChildCommand writing_both(std::size_t output_count, std::size_t error_count, int code) {
    return helper_command({"fill-both", std::to_string(output_count), std::to_string(error_count), std::to_string(code)});
}

platform::ChildCommand ending_itself() { return helper_command({"die"}); }

platform::ChildCommand echoing() {
    platform::ChildCommand command = helper_command({"echo"});
    // Without a pipe the child would read the null device and end at once.
    command.input = platform::InputSource::Pipe;
    return command;
}

platform::ChildCommand sleeping() { return helper_command({"sleep"}); }

// With no path given the helper records no ids; its sleeper still holds standard output after it
// exits 0.
platform::ChildCommand leaving_a_descendant() { return helper_command({"leave-holder"}); }

}  // namespace platform_test::children
