#include "packages/install_job.h"

#include <optional>
#include <string>
#include <utility>

#include "native_auth/auth_client.h"
#include "native_auth/session.h"
#include "packages/installed_copies.h"
#include "packages/installed_state.h"
#include "packages/managed_install.h"
#include "packages/package_recheck.h"
#include "packages/provenance.h"
#include "packages/release_feed.h"
#include "packages/release_verify.h"
#include "packages/versions.h"
#include "platform/environment.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/path_guard.h"
#include "platform/result.h"
#include "platform/temp.h"

namespace packages {
namespace {

using platform::Result;
using platform::Status;

constexpr std::string_view managed_zip_installer = "windows-managed-zip";

// Step 1: the release of the job's channel, fetched and verified afresh.
Result<VerifiedRelease> fetch_job_release(const InstallJobInput& input) {
    const AppDescriptor& descriptor = input.descriptor;
    ReleaseChannel channel = input.release_channel;
    if (input.automatic) {
        auto stable = fetch_stable_release(descriptor);
        if (!stable) return stable.failure();
        if (stable.value()) return std::move(*stable.value());
        channel = ReleaseChannel::EmployeeTest;
    }
    if (auto known = check_app_identity(descriptor); !known) return known.failure();
    if (channel == ReleaseChannel::EmployeeTest) {
        if (auto session = native_auth::require_employee_session(); !session) return session.failure();
    }
    return check_release_channel(descriptor, channel);
}

// Step 17: any valid session lets the job go on; its data is dropped.
Status<> recheck_session() {
    native_auth::AuthClient client = native_auth::new_auth_client();
    auto outcome = native_auth::validate_session(client);
    if (!outcome) return platform::fail(native_auth::auth_error_message(outcome.error()));
    if (!outcome.value()) return platform::fail(sign_in_again_message);
    return {};
}

// Step 20: the app's lock, held until the returned lock is dropped.
Result<platform::FileLock> take_install_lock(const std::filesystem::path& folder, std::string_view id) {
    if (auto guarded = platform::reject_reparse_points(folder); !guarded) return guarded.failure();
    if (auto made = platform::create_directories(folder); !made) return made.failure();
    const std::filesystem::path lock_path = folder / (std::string(id) + ".lock");
    if (auto guarded = platform::reject_reparse_points(lock_path); !guarded) return guarded.failure();
    auto file = platform::File::open(lock_path, {platform::OpenMode::OpenOrCreate, platform::FinalLink::Refuse});
    if (!file) return file.failure();
    auto locked = platform::try_lock(file.value());
    if (!locked) return platform::fail(install_in_progress_message);
    return std::move(locked.value());
}

// The file at `path` is still the very file that was hashed, unchanged since.
Status<> same_package(const std::filesystem::path& path, const platform::FileStamp& downloaded) {
    auto file = platform::File::open(path, {platform::OpenMode::ReadOnly, platform::FinalLink::Refuse});
    if (!file) return file.failure();
    auto status = file->status();
    if (!status) return status.failure();
    if (!(status->stamp == downloaded)) return platform::fail(package_changed_message);
    return {};
}

void reach(InstallJobObserver* observer, InstallCheckpoint checkpoint) {
    if (observer != nullptr) observer->reached(checkpoint);
}

}  // namespace

Result<std::filesystem::path> install_folder() {
    auto local = platform::known_local_app_data();
    if (!local) return platform::fail(cache_folder_unavailable_message);
    return *local / "Savoli Desktop" / "install";
}

Result<InstalledApp> download_and_install(const InstallJobInput& input, ReleaseChannel& channel,
                                          bool& provenance_not_saved, const InstallReports& reports,
                                          InstallJobObserver* observer, const platform::WallClock& clock) {
    const AppDescriptor& descriptor = input.descriptor;
    auto fetched = fetch_job_release(input);
    if (!fetched) return fetched.failure();
    channel = fetched->channel;
    if (reports.progress) reports.progress(0, fetched->size);

    const AppDescriptor* row = find_suite_app(fetched->manifest.app);
    if (row == nullptr) return platform::fail(unknown_application_message);
    auto key = decode_release_key();
    if (!key) return key.failure();
    auto now = unix_now_secs(clock);
    if (!now) return now.failure();
    auto reverified = recheck_release_envelope(fetched->channel, *row, fetched->signed_envelope, key.value(), now.value());
    if (!reverified) return reverified.failure();
    const Manifest& manifest = reverified->manifest;
    if (manifest.sha256 != fetched->manifest.sha256) return platform::fail(release_changed_message);
    if (input.cancel.raised()) return platform::fail(download_cancelled_message);

    const auto temp = platform::temp_folder();
    if (!temp) return platform::fail(temp_folder_unavailable_message);
    // Downloads killed part way leave their folders; a live one is marked.
    const platform::TempName download_folder{"savoli-package-", "", 6};
    platform::remove_abandoned_temp_dirs(*temp, download_folder);
    auto folder = platform::TempDir::create_marked_in(*temp, download_folder);
    if (!folder) return folder.failure();
    std::string_view extension = "zip";
    if (manifest.installer != managed_zip_installer) {
        auto kind = installer_for_target(manifest.target);
        if (!kind) return kind.failure();
        extension = kind->first;
    }
    const std::filesystem::path package_path = folder->path() / ("package." + std::string(extension));

    auto downloaded = download_package_file(package_path, manifest, input.cancel, reports.progress);
    if (!downloaded) return downloaded.failure();
    reach(observer, InstallCheckpoint::Downloaded);
    if (input.cancel.raised()) return platform::fail(install_cancelled_message);

    if (auto session = recheck_session(); !session) return session.failure();
    if (reports.stage) reports.stage(stage_checking_installer);
    const DownloadedPackage package{package_path, reverified.value(), folder->path()};
    if (auto rechecked = reverify_downloaded_package(descriptor, package, clock); !rechecked) {
        return rechecked.failure();
    }
    reach(observer, InstallCheckpoint::Rechecked);

    auto lock_folder = install_folder();
    if (!lock_folder) return lock_folder.failure();
    auto lock = take_install_lock(lock_folder.value(), descriptor.id);
    if (!lock) return lock.failure();

    auto detected = detect_installed_app(descriptor);
    if (!detected) return detected.failure();
    if (detected.value() && is_newer_version(detected.value()->version, reverified->version)) {
        return platform::fail(newer_installed_message);
    }
    // What gets installed must be the file that was hashed and re-checked.
    if (auto same = same_package(package_path, downloaded.value()); !same) return same.failure();

    Result<InstalledApp> installed = platform::fail(unknown_application_message);
    if (manifest.installer == managed_zip_installer) {
        if (auto running = is_app_running(descriptor); !running) return running.failure();
        if (reports.stage) reports.stage(stage_installing);
        installed = install_managed_zip(descriptor, package_path, reverified->version);
    } else {
        installed = install_msi_package(descriptor, package, reverified->version, lock_folder.value(), reports.stage);
    }
    reach(observer, InstallCheckpoint::Installed);
    if (!installed) return installed;
    // Saved while the lock is still held, so that a later install of the
    // same app by another process cannot be followed by this older record.
    provenance_not_saved = !save_provenance_record(descriptor, fetched.value(), clock);
    reach(observer, InstallCheckpoint::RecordSaved);
    return installed;
}

}  // namespace packages
