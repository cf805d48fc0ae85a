// Child processes. For now only a program started and left to run: the hub
// opens the browser this way and does not wait for it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.h"

namespace platform {

// Starts `program` (an absolute path, not looked up anywhere) with
// `arguments` after its own name and this process's environment. Standard
// input is the null device; no descriptor above the standard three is
// passed on. The child is reaped when it ends, without the caller waiting.
// Fails with the system's text when the program cannot be started.
Status<> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace platform
