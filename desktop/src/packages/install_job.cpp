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

// The release of the job's channel, fetched and verified afresh: what the
// card showed may have been replaced since.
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

// Before anything is installed, any valid session lets the job go on; its
// data is dropped.
Status<> recheck_session() {
    native_auth::AuthClient client = native_auth::new_auth_client();
    auto outcome = native_auth::validate_session(client);
    if (!outcome) return platform::fail(native_auth::auth_error_message(outcome.error()));
    if (!outcome.value()) return platform::fail(sign_in_again_message);
    return {};
}

// The app's install lock, held until the returned lock is dropped, so that two
// processes never install one app at once.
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

// The fetched release verified again from its own signed envelope, by the
// built-in key at this time; its package must be the one it named.
Result<VerifiedRelease> recheck_fetched_release(const VerifiedRelease& fetched, const platform::WallClock& clock) {
    const AppDescriptor* row = find_suite_app(fetched.manifest.app);
    if (row == nullptr) return platform::fail(unknown_application_message);
    auto key = decode_release_key();
    if (!key) return key.failure();
    auto now = unix_now_secs(clock);
    if (!now) return now.failure();
    auto reverified =
        recheck_release_envelope(fetched.channel, *row, fetched.signed_envelope, key.value(), now.value());
    if (!reverified) return reverified.failure();
    if (reverified->manifest.sha256 != fetched.manifest.sha256) return platform::fail(release_changed_message);
    return reverified;
}

// A new download folder in the temporary folder. Downloads killed part way
// leave their folders, which go first; a live one is marked.
Result<platform::TempDir> new_download_folder() {
    const auto temp = platform::temp_folder();
    if (!temp) return temp.failure();
    const platform::TempName download_folder{"savoli-package-", "", 6};
    platform::remove_abandoned_temp_dirs(*temp, download_folder);
    auto folder = platform::TempDir::create_marked_in(*temp, download_folder);
    if (!folder) return folder.failure();
    return std::move(folder.value());
}

// The package's file in the download folder, named for its installer.
Result<std::filesystem::path> package_path_in(const std::filesystem::path& folder, const Manifest& manifest) {
    std::string_view extension = "zip";
    if (manifest.installer != managed_zip_installer) {
        auto kind = installer_for_target(manifest.target);
        if (!kind) return kind.failure();
        extension = kind->first;
    }
    return folder / ("package." + std::string(extension));
}

// The session, then the downloaded package against its release.
Status<> recheck_download(const AppDescriptor& descriptor, const DownloadedPackage& package,
                          const InstallReports& reports, const platform::WallClock& clock) {
    if (auto session = recheck_session(); !session) return session.failure();
    if (reports.stage) reports.stage(stage_checking_installer);
    if (auto rechecked = reverify_downloaded_package(descriptor, package, clock); !rechecked) {
        return rechecked.failure();
    }
    return {};
}

// Under the app's lock: no newer copy installed since, the file still the
// one that was hashed and re-checked, and a managed app not running.
Status<> check_before_install(const AppDescriptor& descriptor, const DownloadedPackage& package,
                              const platform::FileStamp& downloaded) {
    auto detected = detect_installed_app(descriptor);
    if (!detected) return detected.failure();
    if (detected.value() && is_newer_version(detected.value()->version, package.release.version)) {
        return platform::fail(newer_installed_message);
    }
    if (auto same = same_package(package.path, downloaded); !same) return same.failure();
    if (package.release.manifest.installer == managed_zip_installer) return is_app_running(descriptor);
    return {};
}

// The installer of the package's kind.
Result<InstalledApp> run_installer(const AppDescriptor& descriptor, const DownloadedPackage& package,
                                   const std::filesystem::path& lock_folder, const InstallReports& reports) {
    if (package.release.manifest.installer == managed_zip_installer) {
        if (reports.stage) reports.stage(stage_installing);
        return install_managed_zip(descriptor, package.path, package.release.version);
    }
    return install_msi_package(descriptor, package, package.release.version, lock_folder, reports.stage);
}

// An installed copy, and whether its provenance record was saved.
struct InstalledCopy {
    InstalledApp app;
    bool provenance_saved = false;
};

// The job from the fetched release on.
Result<InstalledCopy> install_release(const InstallJobInput& input, const VerifiedRelease& fetched,
                                      const InstallReports& reports, InstallJobObserver* observer,
                                      const platform::WallClock& clock) {
    const AppDescriptor& descriptor = input.descriptor;
    if (reports.progress) reports.progress(0, fetched.size);
    auto reverified = recheck_fetched_release(fetched, clock);
    if (!reverified) return reverified.failure();
    if (input.cancel.raised()) return platform::fail(download_cancelled_message);

    auto folder = new_download_folder();
    if (!folder) return folder.failure();
    auto package_path = package_path_in(folder->path(), reverified->manifest);
    if (!package_path) return package_path.failure();
    auto downloaded = download_package_file(*package_path, reverified->manifest, input.cancel, reports.progress);
    if (!downloaded) return downloaded.failure();
    reach(observer, InstallCheckpoint::Downloaded);
    if (input.cancel.raised()) return platform::fail(install_cancelled_message);

    const DownloadedPackage package{*package_path, reverified.value(), folder->path()};
    if (auto checked = recheck_download(descriptor, package, reports, clock); !checked) return checked.failure();
    reach(observer, InstallCheckpoint::Rechecked);

    auto lock_folder = install_folder();
    if (!lock_folder) return lock_folder.failure();
    auto lock = take_install_lock(lock_folder.value(), descriptor.id);
    if (!lock) return lock.failure();
    if (auto ready = check_before_install(descriptor, package, downloaded.value()); !ready) return ready.failure();

    auto installed = run_installer(descriptor, package, lock_folder.value(), reports);
    reach(observer, InstallCheckpoint::Installed);
    if (!installed) return installed.failure();
    // Saved while the lock is still held, so that a later install of the
    // same app by another process cannot be followed by this older record.
    const bool saved = save_provenance_record(descriptor, fetched, clock).ok();
    reach(observer, InstallCheckpoint::RecordSaved);
    return InstalledCopy{std::move(installed.value()), saved};
}

}  // namespace

Result<std::filesystem::path> install_folder() {
    auto local = platform::known_local_app_data();
    if (!local) return platform::fail(cache_folder_unavailable_message);
    return *local / "Savoli Desktop" / "install";
}

InstallOutcome download_and_install(const InstallJobInput& input, const InstallReports& reports,
                                    InstallJobObserver* observer, const platform::WallClock& clock) {
    auto fetched = fetch_job_release(input);
    if (!fetched) return {fetched.failure(), input.release_channel};
    auto installed = install_release(input, fetched.value(), reports, observer, clock);
    if (!installed) return {installed.failure(), fetched->channel};
    return {std::move(installed->app), fetched->channel, !installed->provenance_saved};
}

}  // namespace packages
