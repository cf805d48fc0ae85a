/*
 * Builds commands for children that each behave in one known way, and starts none of them: the
 * caller runs what it gets. Except for the one that runs cat, they are scripts handed to /bin/sh
 * through one helper.
 */
#include "test_children.h"

#include <cstdio>

namespace platform_test::children {

namespace {

platform::ChildCommand shell(std::string script, std::vector<std::string> arguments = {}) {
    // The word after the script becomes $0, so the arguments start at $1.
    std::vector<std::string> words{"-c", std::move(script), "sh"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return platform::ChildCommand{"/bin/sh", std::move(words), {}};
}

}  // namespace

// The texts travel as arguments, not inside the script, so quotes and percent signs in them are
// printed unchanged.
platform::ChildCommand printing(const std::string& output, const std::string& error, int code) {
    return shell(R"(printf '%s' "$1"; printf '%s' "$2" >&2; exit "$3")", {output, error, std::to_string(code)});
}

platform::ChildCommand printing_bytes(const std::string& bytes) {
    std::string escaped;
    for (const char byte : bytes) {
        char octal[8];
        // Three digits each time, so a digit that follows is not taken into the escape: a newline
        // becomes \012. Going through unsigned char keeps byte 0xFF at \377 where char is signed.
        std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(static_cast<unsigned char>(byte)));
        escaped += octal;
    }
    return shell("printf '" + escaped + "'");
}

platform::ChildCommand writing(std::size_t count) { return shell("head -c " + std::to_string(count) + " /dev/zero"); }

platform::ChildCommand writing_both(std::size_t output_count, std::size_t error_count, int code) {
    return shell("head -c " + std::to_string(output_count) + " /dev/zero; head -c " + std::to_string(error_count) +
                 " /dev/zero >&2; exit " + std::to_string(code));
}

platform::ChildCommand ending_itself() { return shell("kill -9 $$"); }

platform::ChildCommand echoing() {
    platform::ChildCommand command{"/bin/cat", {}, {}};
    // cat runs until its input ends, so the caller must close the pipe.
    command.input = platform::InputSource::Pipe;
    return command;
}

platform::ChildCommand sleeping() { return shell("sleep 300"); }

// The background sleep inherits the output pipe and holds it open after the shell has exited with
// 0.
platform::ChildCommand leaving_a_descendant() { return shell("printf early; sleep 300 & exit 0"); }

}  // namespace platform_test::children
