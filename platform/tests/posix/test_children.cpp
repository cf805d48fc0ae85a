#include "test_children.h"

namespace platform_test::children {

namespace {

platform::ChildCommand shell(std::string script, std::vector<std::string> arguments = {}) {
    std::vector<std::string> words{"-c", std::move(script), "sh"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return platform::ChildCommand{"/bin/sh", std::move(words), {}};
}

}  // namespace

platform::ChildCommand printing(const std::string& output, const std::string& error, int code) {
    return shell(R"(printf '%s' "$1"; printf '%s' "$2" >&2; exit "$3")", {output, error, std::to_string(code)});
}

platform::ChildCommand writing(std::size_t count) { return shell("head -c " + std::to_string(count) + " /dev/zero"); }

platform::ChildCommand echoing() {
    platform::ChildCommand command{"/bin/cat", {}, {}};
    command.input = platform::InputSource::Pipe;
    return command;
}

platform::ChildCommand sleeping() { return shell("sleep 300"); }

platform::ChildCommand leaving_a_descendant() { return shell("printf early; sleep 300 & exit 0"); }

}  // namespace platform_test::children
