// Windows PowerShell as the hub runs its scripts.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace platform {

// Windows PowerShell 5.1, below `SystemRoot`, with these arguments and
// variables; absent where `system_tool_path` finds no tool. The child goes
// without PSModulePath: one inherited from a PowerShell 7 window points
// Windows PowerShell at PowerShell 7's modules, which it cannot load; without
// it, Windows PowerShell builds its own.
std::optional<ChildCommand> windows_powershell_command(std::vector<std::string> arguments,
                                                       std::vector<std::pair<std::string, std::string>> environment);

}  // namespace platform
