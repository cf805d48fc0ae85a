#include "packages/managed_install.h"

#include <optional>

#include "packages/managed_exe.h"
#include "packages/managed_install_record.h"
#include "packages/versions.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/path_guard.h"
#include "platform/temp.h"

namespace packages {

namespace fs = std::filesystem;

namespace {

// What an install extracts into before it is checked: a name of its own form,
// which no version folder has (nothing before its first "-" is a version),
// so that what a killed install leaves is never taken for a version.
platform::TempName staging_form() { return {std::string(managed_staging_prefix), "", managed_folder_suffix_length}; }

// Clashes are drawn again at most this many times.
constexpr int max_version_name_draws = 1024;

// The temporary file through which "current" is replaced.
platform::TempName record_temp_form() { return {".tmp", "", managed_temp_suffix_length}; }

void report(InstallObserver* observer, InstallStep step) {
    if (observer != nullptr) observer->reached(step);
}

// The root exists afterwards, and neither it nor a parent is a link.
platform::Status<> prepare_root(const fs::path& root) {
    if (auto guarded = platform::reject_reparse_points(root); !guarded) return guarded;
    if (auto made = platform::create_directories(root); !made) return made.failure();
    return platform::reject_reparse_points(root);
}

platform::Result<std::optional<ManagedInstallRecord>> refuse_downgrade(const fs::path& root,
                                                                       std::string_view release_version) {
    auto record = read_managed_install_record(root);
    if (!record) return record.failure();
    if (*record && is_newer_version((*record)->version, release_version)) return platform::fail(newer_managed_version_message);
    return record;
}

// The new record for `folder_name` in its temporary file, flushed, not yet
// in place. Records that installs killed before their swap left go first;
// the app's install lock keeps every other writer out.
platform::Result<platform::TempFile> write_new_record(const fs::path& root, std::string_view folder_name,
                                                      InstallObserver* observer) {
    platform::remove_abandoned_temp_files(root, record_temp_form());
    auto temp = platform::TempFile::create_in(root, record_temp_form());
    if (!temp) return temp.failure();
    if (auto written = temp->file().write_all(folder_name); !written) return written.failure();
    if (auto flushed = temp->file().flush_to_disk(); !flushed) return flushed.failure();
    report(observer, InstallStep::RecordWritten);
    return std::move(*temp);
}

// Moves the flushed record over "current" in one step.
platform::Status<> swap_record(const fs::path& root, platform::TempFile& pending, InstallObserver* observer) {
    const fs::path current = root / std::string(managed_record_name);
    if (auto guarded = platform::reject_reparse_points(current); !guarded) return guarded;
    if (auto moved = pending.persist_to(current); !moved) {
        return platform::fail(std::string(persist_record_failed_prefix) + moved.error().message);
    }
    // The swap has happened; a folder flush that fails now must not undo the install.
    (void)platform::flush_directory(root);
    report(observer, InstallStep::RecordReplaced);
    return {};
}

// A version folder name that nothing in the root has: a taken one is drawn
// again. Under the install lock nothing else makes one meanwhile, and the
// rename into it still refuses to replace, so after the last draw that
// rename gives the system's text.
platform::Result<std::string> new_version_folder_name(const fs::path& root, std::string_view version) {
    platform::NameGenerator names;
    std::string name;
    for (int draw = 0; draw < max_version_name_draws; ++draw) {
        name = std::string(version) + "-" + names.draw(managed_folder_suffix_length);
        auto kind = platform::link_status(root / platform::path_from_utf8(name));
        if (!kind) return kind.failure();
        if (*kind == platform::LinkKind::Missing) break;
    }
    return name;
}

}  // namespace

platform::Result<fs::path> provenance_dir() {
    const auto base = platform::known_local_app_data();
    if (!base) return platform::fail(no_per_user_data_directory_message);
    return *base / "Savoli" / "install-provenance";
}

platform::Result<InstalledApp> install_managed_zip(const AppDescriptor& descriptor, const fs::path& package,
                                                   std::string_view release_version, InstallObserver* observer) {
    auto root = managed_app_root(descriptor);
    if (!root) return root.failure();
    if (auto version = parse_app_version(release_version); !version) return version.failure();
    if (auto prepared = prepare_root(*root); !prepared) return prepared.failure();
    auto record = refuse_downgrade(*root, release_version);
    if (!record) return record.failure();

    // Under the app's install lock no other install stages here: every
    // staging folder is a killed install's.
    platform::remove_abandoned_temp_dirs(*root, staging_form());
    // Dropped on any failure below: removed with everything in it, links removed as themselves.
    auto staging = platform::TempDir::create_in(*root, staging_form());
    if (!staging) return staging.failure();
    if (auto extracted = extract_managed_zip(package, staging->path(), observer); !extracted) {
        return extracted.failure();
    }
    auto installed = verify_managed_exe(descriptor, staging->path(), release_version);
    if (!installed) return installed.failure();

    // The checked folder takes its version folder's name between the record
    // being on disk and its swap: only a kill between those two renames
    // leaves a version folder that "current" does not name.
    auto folder_name = new_version_folder_name(*root, release_version);
    if (!folder_name) return folder_name.failure();
    auto pending = write_new_record(*root, *folder_name, observer);
    if (!pending) return pending.failure();
    if (auto moved = staging->move_to(*root / platform::path_from_utf8(*folder_name)); !moved) return moved.failure();
    if (auto swapped = swap_record(*root, *pending, observer); !swapped) return swapped.failure();
    staging->keep();
    installed->exe_path = staging->path() / installed->exe_path.filename();
    return *installed;
}

}  // namespace packages
