/*
 * Settles which copy of an app counts when a managed one and a Windows Installer one may both
 * exist. detect_installed_app looks up both and weighs them by failure, presence and version. The
 * assistant's gate and the snapshot both build on that answer, the gate passing failures on and
 * the snapshot turning them into empty rows.
 */
#include "packages/installed_state.h"

#include <string>

#include "packages/installed_copies.h"
#include "packages/managed_exe.h"
#include "packages/managed_install_record.h"
#include "packages/versions.h"
#include "platform/files.h"
#include "platform/result.h"

namespace packages {

namespace {

using Detection = platform::Result<std::optional<InstalledApp>>;

// No record means no managed copy, but a record whose executable fails verification is a failure,
// not an absence.
Detection managed_copy(const AppDescriptor& descriptor) {
    auto root = managed_app_root(descriptor);
    if (!root) return root.failure();
    auto record = read_managed_install_record(*root);
    if (!record) return record.failure();
    if (!record->has_value()) return std::optional<InstalledApp>{};
    const ManagedInstallRecord& current = **record;
    auto copy = verify_managed_exe(descriptor, *root / platform::path_from_utf8(current.folder), current.version);
    if (!copy) return copy.failure();
    return std::optional<InstalledApp>(std::move(*copy));
}

}  // namespace

Detection detect_installed_app(const AppDescriptor& descriptor) {
    if (auto known = check_app_identity(descriptor); !known) return known.failure();
    Detection managed = managed_copy(descriptor);
    Detection installer = find_installed_exe(descriptor);

    const bool installer_copy = installer && installer->has_value();
    // A readable installer copy hides a managed failure; without one the managed failure is
    // returned, even if the installer lookup failed too.
    if (!managed) return installer_copy ? std::move(installer) : std::move(managed);
    if (!managed->has_value()) return installer;
    // A failed installer lookup is dropped here, since the managed copy is good.
    if (!installer_copy) return managed;
    // A tie keeps the managed copy: with 1.4.0 managed, an installer copy at 1.4.0 loses and one
    // at 1.4.1 wins.
    if (is_newer_version((*installer)->version, (*managed)->version)) return installer;
    return managed;
}

platform::Result<InstalledApp> check_app_for_assistant(const AppDescriptor& descriptor) {
    if (auto known = check_app_identity(descriptor); !known) return known.failure();
    auto detected = detect_installed_app(descriptor);
    if (!detected) return detected.failure();
    if (!detected->has_value()) return platform::fail(app_not_installed_message);
    InstalledApp copy = std::move(**detected);
    if (copy.named_by_label || !supports_employee_auth(descriptor.id, copy.version)) {
        return platform::fail(app_needs_update_for_employee_message);
    }
    return copy;
}

std::vector<AppSnapshot> installed_apps_snapshot() {
    std::vector<AppSnapshot> rows;
    rows.reserve(suite_app_count);
    for (const AppDescriptor& descriptor : suite_apps()) {
        auto detected = detect_installed_app(descriptor);
        // One app's failure does not stop the loop, so the other apps still get their rows.
        rows.push_back(AppSnapshot{detected ? std::move(*detected) : std::nullopt, descriptor});
    }
    return rows;
}

}  // namespace packages
