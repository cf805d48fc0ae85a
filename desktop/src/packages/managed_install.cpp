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

// The root is read in passes of this many names.
constexpr std::size_t max_root_entries_per_pass = 256;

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

// Installs killed part way leave staging folders that look exactly like
// version folders. Under the app's install lock no other install builds
// here, so after a success every version folder goes but the new one and the
// one "current" named before it; links at such names go themselves. A failed
// install leaves the root as it was.
void remove_unused_version_folders(const fs::path& root, const std::optional<ManagedInstallRecord>& previous,
                                   const fs::path& built) {
    for (;;) {
        auto listing = platform::list_directory(root, max_root_entries_per_pass);
        if (!listing) return;
        bool removed_any = false;
        for (const std::string& name : listing->names) {
            if (!parse_managed_install_record(name)) continue;
            if ((previous && name == previous->folder) || name == built.filename().string()) continue;
            if (platform::remove_tree(root / name)) removed_any = true;
        }
        if (!removed_any || !listing->truncated) return;
    }
}

}  // namespace

platform::Result<fs::path> provenance_dir() {
    const auto base = platform::known_local_app_data();
    if (!base) return platform::fail(no_per_user_data_directory_message);
    return *base / "Savoli" / "install-provenance";
}

platform::Status<> replace_managed_install_record(const fs::path& root, std::string_view folder_name,
                                                  InstallObserver* observer) {
    auto temp = platform::TempFile::create_in(root, platform::TempName{".tmp", "", managed_temp_suffix_length});
    if (!temp) return temp.failure();
    if (auto written = temp->file().write_all(folder_name); !written) return written.failure();
    if (auto flushed = temp->file().flush_to_disk(); !flushed) return flushed.failure();
    report(observer, InstallStep::RecordWritten);
    const fs::path current = root / std::string(managed_record_name);
    if (auto guarded = platform::reject_reparse_points(current); !guarded) return guarded;
    if (auto moved = temp->persist_to(current); !moved) {
        return platform::fail(std::string(persist_record_failed_prefix) + moved.error().message);
    }
    // The swap has happened; a folder flush that fails now must not undo the install.
    (void)platform::flush_directory(root);
    report(observer, InstallStep::RecordReplaced);
    return {};
}

platform::Result<InstalledApp> install_managed_zip(const AppDescriptor& descriptor, const fs::path& package,
                                                   std::string_view release_version, InstallObserver* observer) {
    auto root = managed_app_root(descriptor);
    if (!root) return root.failure();
    if (auto version = parse_app_version(release_version); !version) return version.failure();
    if (auto prepared = prepare_root(*root); !prepared) return prepared.failure();
    auto record = refuse_downgrade(*root, release_version);
    if (!record) return record.failure();

    // Dropped on any failure below: removed with everything in it, links removed as themselves.
    auto staging = platform::TempDir::create_in(
        *root, platform::TempName{std::string(release_version) + "-", "", managed_folder_suffix_length});
    if (!staging) return staging.failure();
    if (auto extracted = extract_managed_zip(package, staging->path(), observer); !extracted) {
        return extracted.failure();
    }
    auto installed = verify_managed_exe(descriptor, staging->path(), release_version);
    if (!installed) return installed.failure();
    if (auto replaced = replace_managed_install_record(*root, platform::path_to_utf8(staging->path().filename()),
                                                       observer);
        !replaced) {
        return replaced.failure();
    }
    staging->keep();
    remove_unused_version_folders(*root, *record, staging->path());
    return *installed;
}

}  // namespace packages
