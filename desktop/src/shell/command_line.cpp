/*
 * Turns the arguments into a line to print, a start request or an error text. The number of
 * arguments picks which switches are tried, and whatever matches none of them ends in the usage
 * text. An app id must be in the suite's table, and a project path must pass the extension check
 * before it is made absolute. Nothing is printed or opened here; the caller acts on the result.
 */
#include "shell/command_line.h"

#include <system_error>

#include "packages/app_table.h"
#include "platform/files.h"
#include "platform/native_path.h"
#include "project_open/request.h"

namespace shell {
namespace {

CommandLine usage_error() { return StartupError{std::string(usage_text)}; }

CommandLine launch_request(std::string_view id) {
    const packages::AppDescriptor* row = packages::find_suite_app(id);
    if (row == nullptr) return usage_error();
    // `app_id` is only a view, so it refers to the row's text and not to the argument behind `id`.
    return StartupRequest{StartupRequest::Launch{row->id}, false};
}

CommandLine project_request(const std::filesystem::path& path, const CurrentFolder& current_folder) {
    if (auto checked = project_open::check_project_extension(path); !checked) {
        return StartupError{checked.error().message};
    }
    if (platform::is_absolute_path(path)) return StartupRequest{StartupRequest::Project{path}, false};
    auto folder = current_folder();
    if (!folder) return StartupError{folder.error().message};
    // The path is joined but not normalised: "plans/a.rkproj" started in "/work" becomes
    // "/work/plans/a.rkproj", and a ".." would stay in it.
    return StartupRequest{StartupRequest::Project{*folder / path}, false};
}

}  // namespace

platform::Result<std::filesystem::path> process_current_folder() {
    // With an error code the call reports failure here instead of throwing.
    std::error_code error;
    std::filesystem::path folder = std::filesystem::current_path(error);
    if (error) return platform::fail(platform::os_error("current_path", error.value()));
    return folder;
}

CommandLine read_command_line(std::span<const std::string> arguments, const CurrentFolder& current_folder) {
    switch (arguments.size()) {
        case 0:
            return StartupRequest{};
        case 1: {
            const std::string& switch_text = arguments[0];
            if (switch_text == "--version") return PrintLine{version_line};
            if (switch_text == "--project-open-protocol-version") return PrintLine{protocol_version_line};
            if (switch_text == "--startup") return StartupRequest{StartupRequest::None{}, true};
            if (switch_text == "--after-install") return StartupRequest{};
            return usage_error();
        }
        case 2:
            if (arguments[0] == "--launch") return launch_request(arguments[1]);
            return usage_error();
        case 3:
            // The "--" is required, and the argument after it is taken as a path even when it
            // starts with dashes.
            if (arguments[0] == "--open-project" && arguments[1] == "--") {
                return project_request(platform::path_from_utf8(arguments[2]), current_folder);
            }
            return usage_error();
        default:
            return usage_error();
    }
}

}  // namespace shell
