/*
 * Builds the command that runs the system's powershell.exe, or nullopt when system_tool_path finds
 * none.
 */
#include "platform/powershell.h"

#include "platform/environment.h"

namespace platform {

std::optional<ChildCommand> windows_powershell_command(std::vector<std::string> arguments,
                                                       std::vector<std::pair<std::string, std::string>> environment) {
    auto program = system_tool_path("System32/WindowsPowerShell/v1.0/powershell.exe");
    if (!program) return std::nullopt;
    // PSModulePath is left out because a value set by PowerShell 7 can lead Windows PowerShell to
    // modules it cannot load.
    return ChildCommand{
        .program = std::move(*program),
        .arguments = std::move(arguments),
        .environment = std::move(environment),
        .left_out = {"PSModulePath"},
    };
}

}  // namespace platform
