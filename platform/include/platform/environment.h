// The one place that reads environment variables. Each known folder is absent
// when its variable is unset or empty; callers decide what that means. The
// temporary folder is the system's answer, or the system's error.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

// The value as set, also when empty; absent when unset.
std::optional<std::string> get_env(std::string_view name);

// Sets or removes a variable of this process, which the children it starts
// then inherit; tests point the hub's settings and folders at their own
// this way. A name that is empty or holds "=" or a zero is left alone.
void set_env(std::string_view name, std::string_view value);
void unset_env(std::string_view name);

std::optional<std::filesystem::path> local_app_data();  // LOCALAPPDATA
// The per-user local data folder as the shell knows it (FOLDERID_LocalAppData
// on Windows, never the variable there); here it is LOCALAPPDATA as well.
std::optional<std::filesystem::path> known_local_app_data();
std::optional<std::filesystem::path> system_root();     // SystemRoot
std::optional<std::filesystem::path> program_files();   // ProgramFiles
// TMPDIR here, or /tmp when it is unset or empty, as the system's own tools
// take it; GetTempPath on Windows, whose failure is the system's error.
Result<std::filesystem::path> temp_folder();

// A Windows tool by its path below `SystemRoot` (forward slashes); absent when
// the variable is unset, empty or not an absolute path, since a relative
// folder would run whatever the current folder holds.
std::optional<std::filesystem::path> system_tool_path(std::string_view below_system_root);

}  // namespace platform
