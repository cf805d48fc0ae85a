#include "packages/app_launch.h"

#include <utility>

#include "packages/installed_state.h"
#include "packages/versions.h"
#include "platform/process.h"

namespace packages {
namespace {

// Too old for the employee sign-in, or still carrying the old product name.
bool usable_copy(std::string_view id, const InstalledApp& copy) {
    return !copy.named_by_label && supports_employee_auth(id, copy.version);
}

}  // namespace

platform::Status<> launch_installed_app(const AppDescriptor& descriptor, const InstalledApp& installed,
                                        const platform::CancelFlag& cancel, const ProjectArguments& project) {
    if (!usable_copy(descriptor.id, installed)) return platform::fail(launch_needs_update_message);
    if (auto known = check_app_identity(descriptor); !known) return known;

    auto detected = detect_installed_app(descriptor);
    if (!detected) return detected.failure();
    if (!detected.value()) return platform::fail(launch_not_installed_message);
    const InstalledApp& now = *detected.value();
    // std::filesystem compares paths component by component.
    if (!usable_copy(descriptor.id, now) || now.exe_path != installed.exe_path || now.version != installed.version) {
        return platform::fail(launch_copy_changed_message);
    }

    if (cancel.raised()) return platform::fail(launch_cancelled_message);
    std::vector<std::string> arguments;
    if (project) {
        auto built = project(descriptor);
        if (!built) return built.failure();
        arguments = std::move(built.value());
    }
    if (cancel.raised()) return platform::fail(launch_cancelled_message);

    // The executable itself is the program: no shell, no search path, no
    // splitting of a path that holds spaces.
    return platform::start_detached(platform::ChildCommand{now.exe_path, std::move(arguments), {}});
}

}  // namespace packages
