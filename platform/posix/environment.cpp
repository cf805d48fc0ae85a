/*
 * Reads and changes environment variables through NUL-terminated copies of the given names, and
 * builds folder paths on top of get_env. A variable set to nothing is an empty string to get_env
 * but counts as absent for a folder.
 */
#include "platform/environment.h"

#include <cstdlib>

#include "platform/files.h"
#include "platform/native_path.h"

namespace platform {

namespace {

std::optional<std::filesystem::path> folder_from(std::string_view name) {
    auto value = get_env(name);
    if (!value || value->empty()) return std::nullopt;
    return path_from_utf8(*value);
}

}  // namespace

std::optional<std::string> get_env(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

namespace {

bool valid_name(std::string_view name) {
    // The explicit length 2 keeps the NUL in the searched set; without it the literal would end at
    // "=".
    return !name.empty() && name.find_first_of(std::string_view("=\0", 2)) == std::string_view::npos;
}

}  // namespace

void set_env(std::string_view name, std::string_view value) {
    // A NUL inside the value would cut it short at c_str(), so such a call changes nothing.
    if (!valid_name(name) || value.find('\0') != std::string_view::npos) return;
    ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
}

void unset_env(std::string_view name) {
    if (valid_name(name)) ::unsetenv(std::string(name).c_str());
}

std::optional<std::filesystem::path> local_app_data() { return folder_from("LOCALAPPDATA"); }
std::optional<std::filesystem::path> known_local_app_data() { return folder_from("LOCALAPPDATA"); }
std::optional<std::filesystem::path> system_root() { return folder_from("SystemRoot"); }
std::optional<std::filesystem::path> program_files() { return folder_from("ProgramFiles"); }
Result<std::filesystem::path> temp_folder() { return folder_from("TMPDIR").value_or(std::filesystem::path("/tmp")); }

std::optional<std::filesystem::path> system_tool_path(std::string_view below_system_root) {
    const auto root = system_root();
    // A relative root would make the tool's path depend on the current folder.
    if (!root || !is_absolute_path(*root)) return std::nullopt;
    return *root / path_from_utf8(below_system_root);
}

}  // namespace platform
