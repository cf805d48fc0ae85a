/*
 * Finds an app's executable in the installer's folders, reads its name and version, and tells
 * whether the app is running. find_installed_exe passes the first candidate that resolves to
 * read_exe_version, which turns a PowerShell script's JSON into a checked InstalledApp. A failed
 * helper run, a wrong product name or a bad version ends the call with a failure, so an unreadable
 * copy is never reported as absent. No state is kept between calls.
 */
#include "packages/installed_copies.h"

#include <string>
#include <vector>

#include "packages/helper_runner.h"
#include "packages/versions.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/path_guard.h"
#include "platform/result.h"

namespace packages {

namespace fs = std::filesystem;

namespace {

// The scripts never carry data: the path and the name travel in variables.
constexpr std::string_view version_info_script =
    "$ErrorActionPreference='Stop'; $v=[Diagnostics.FileVersionInfo]::GetVersionInfo($env:SAVOLI_LOCAL_EXE); "
    "@{product=$v.ProductName;version=$v.ProductVersion}|ConvertTo-Json -Compress";
// Get-Process raises an error when no name matches; SilentlyContinue drops it despite the Stop
// preference, and @() then gives a count of 0, so the script ends normally.
constexpr std::string_view process_check_script =
    "$ErrorActionPreference='Stop'; if(@(Get-Process -Name $env:SAVOLI_PROCESS_NAME -ErrorAction "
    "SilentlyContinue).Count -ne 0){exit 7}";

constexpr std::size_t metadata_max_depth = 128;

fs::path exe_name(const AppDescriptor& descriptor) {
    return platform::path_from_utf8(std::string(descriptor.exe_stem) + ".exe");
}

// The order decides which copy is reported when both exist: per user first. A base folder that
// cannot be found is left out, so the list can be empty, which ends as no copy.
std::vector<fs::path> installer_candidates(const AppDescriptor& descriptor) {
    const fs::path folder = platform::path_from_utf8(descriptor.label);
    std::vector<fs::path> candidates;
    if (auto per_user = platform::local_app_data()) candidates.push_back(*per_user / "Programs" / folder / exe_name(descriptor));
    if (auto machine = platform::program_files()) candidates.push_back(*machine / folder / exe_name(descriptor));
    return candidates;
}

}  // namespace

platform::Result<std::optional<InstalledApp>> find_installed_exe(const AppDescriptor& descriptor) {
    if (auto known = check_app_identity(descriptor); !known) return known.failure();
    const platform::SystemLinkProbe probe;
    for (const fs::path& candidate : installer_candidates(descriptor)) {
        if (!probe.resolves(candidate)) continue;
        auto copy = read_exe_version(descriptor, candidate);
        if (!copy) return copy.failure();
        return std::optional<InstalledApp>(std::move(*copy));
    }
    return std::optional<InstalledApp>{};
}

platform::Result<InstalledApp> read_exe_version(const AppDescriptor& descriptor, const fs::path& exe_path) {
    // Checked before the script runs, because PowerShell would follow a link and report the
    // version of a file elsewhere.
    if (auto guarded = platform::reject_reparse_points(exe_path); !guarded) return guarded.failure();
    auto output = run_powershell_helper(version_info_script, {{"SAVOLI_LOCAL_EXE", platform::path_to_utf8(exe_path)}},
                                        app_check_budget_seconds);
    if (!output) return output.failure();

    auto parsed = platform::json::parse(*output, {helper_output_cap, metadata_max_depth});
    if (!parsed) return platform::fail(invalid_installed_metadata_message);
    const platform::json::Value* product = parsed->find("product");
    if (product == nullptr || !product->is_string()) return platform::fail(missing_product_name_message);
    const std::string_view product_name = *product->as_string();
    if (product_name != descriptor.display_name && product_name != descriptor.label) {
        return platform::fail(installed_identity_differs_message);
    }
    const platform::json::Value* version = parsed->find("version");
    if (version == nullptr || !version->is_string()) return platform::fail(missing_installed_version_message);
    const std::string_view file_version = *version->as_string();
    // When this yields text, it is parsed in place of the file's own version; otherwise the
    // version goes on unchanged, and parse_app_version decides either way.
    const std::optional<std::string> three_parts = has_three_version_parts(file_version);
    auto checked = parse_app_version(three_parts ? std::string_view(*three_parts) : file_version);
    if (!checked) return checked.failure();
    // A product name that matched only the label sets named_by_label, which
    // check_app_for_assistant refuses.
    return InstalledApp{std::move(*checked), exe_path, product_name != descriptor.display_name};
}

platform::Status<> is_app_running(const AppDescriptor& descriptor) {
    if (auto known = check_app_identity(descriptor); !known) return known.failure();
    // Get-Process takes names without the extension, so the bare stem is passed, not exe_name.
    auto checked = run_powershell_helper(process_check_script, {{"SAVOLI_PROCESS_NAME", std::string(descriptor.exe_stem)}},
                                         app_check_budget_seconds);
    // A helper that could not run fails here too, so only success means the app is not running.
    if (!checked) return checked.failure();
    return {};
}

}  // namespace packages
