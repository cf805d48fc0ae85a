// Environment variables and folders on Windows, read as UTF-16. A folder
// keeps its variable's units as they are; text values must be valid UTF-16.
#include "platform/environment.h"

#include <windows.h>
#include <initguid.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/files.h"
#include "platform/native_path.h"
#include "utf16.h"
#include "windows_error.h"

namespace platform {

namespace {

// The value's units; absent when the variable is unset.
std::optional<std::wstring> wide_variable(const std::wstring& name) {
    std::wstring value(256, L'\0');
    for (;;) {
        // An empty value gives 0 without touching the last error.
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::wstring();
        }
        // Too small a buffer gives the length needed, its terminator included.
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length);
    }
}

std::optional<std::filesystem::path> folder_from(const wchar_t* name) {
    auto value = wide_variable(name);
    if (!value || value->empty()) return std::nullopt;
    return std::filesystem::path(std::move(*value));
}

}  // namespace

std::optional<std::string> get_env(std::string_view name) {
    const auto wide_name = utf16::from_utf8(name);
    if (!wide_name || wide_name->find(L'\0') != std::wstring::npos) return std::nullopt;
    auto value = wide_variable(*wide_name);
    if (!value) return std::nullopt;
    // A value that is no text (an unpaired surrogate) is no value to read as text.
    return utf16::to_utf8(*value);
}

namespace {

bool valid_name(std::string_view name) {
    return !name.empty() && name.find_first_of(std::string_view("=\0", 2)) == std::string_view::npos;
}

}  // namespace

void set_env(std::string_view name, std::string_view value) {
    if (!valid_name(name)) return;
    const auto wide_name = utf16::from_utf8(name);
    const auto wide_value = utf16::from_wtf8(value);
    if (!wide_name || wide_value.find(L'\0') != std::wstring::npos) return;
    SetEnvironmentVariableW(wide_name->c_str(), wide_value.c_str());
}

void unset_env(std::string_view name) {
    if (!valid_name(name)) return;
    if (const auto wide_name = utf16::from_utf8(name)) SetEnvironmentVariableW(wide_name->c_str(), nullptr);
}

std::optional<std::filesystem::path> local_app_data() { return folder_from(L"LOCALAPPDATA"); }

std::optional<std::filesystem::path> known_local_app_data() {
    PWSTR folder = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
    std::optional<std::filesystem::path> path;
    if (SUCCEEDED(result) && folder != nullptr && *folder != L'\0') path = std::filesystem::path(folder);
    CoTaskMemFree(folder);
    return path;
}

std::optional<std::filesystem::path> system_root() { return folder_from(L"SystemRoot"); }
std::optional<std::filesystem::path> program_files() { return folder_from(L"ProgramFiles"); }

Result<std::filesystem::path> temp_folder() {
    std::wstring folder(MAX_PATH + 1, L'\0');
    for (;;) {
        const DWORD length = GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
        if (length == 0) return fail(last_windows_error("GetTempPathW"));
        // Too small: the length asked for counts the terminating zero.
        if (length >= folder.size()) {
            folder.resize(length + 1);
            continue;
        }
        folder.resize(length);
        return std::filesystem::path(std::move(folder));
    }
}

std::optional<std::filesystem::path> system_tool_path(std::string_view below_system_root) {
    const auto root = system_root();
    if (!root || !is_absolute_path(*root)) return std::nullopt;
    return (*root / path_from_utf8(below_system_root)).make_preferred();
}

}  // namespace platform
