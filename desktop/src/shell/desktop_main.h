// The program's entry: the command line, the single running instance, then
// the one window with the hub or the start-up failure.
#pragma once

#include <span>
#include <string>

namespace shell {

// `arguments` are those after the program path. Returns the exit status.
int desktop_main(std::span<const std::string> arguments);

}  // namespace shell
