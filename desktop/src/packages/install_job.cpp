#include "packages/install_job.h"

#include <array>
#include <limits>
#include <optional>
#include <span>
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
#include "platform/https.h"
#include "platform/path_guard.h"
#include "platform/sha256.h"
#include "platform/temp.h"

namespace packages {
namespace {

using platform::Result;
using platform::Status;

platform::Failure<platform::Error> fail_with(std::string_view text) {
    return platform::fail(platform::Error{std::string(text)});
}

constexpr std::string_view managed_zip_installer = "windows-managed-zip";

// Step 1: the release of the job's channel, fetched and verified afresh.
Result<VerifiedRelease> fetch_job_release(const InstallJobInput& input) {
    const AppDescriptor& descriptor = input.descriptor;
    ReleaseChannel channel = input.release_channel;
    if (input.automatic) {
        auto stable = fetch_stable_release(descriptor);
        if (!stable) return platform::fail(stable.error());
        if (stable.value()) return std::move(*stable.value());
        channel = ReleaseChannel::EmployeeTest;
    }
    if (auto known = check_app_identity(descriptor); !known) return platform::fail(known.error());
    if (channel == ReleaseChannel::EmployeeTest) {
        if (auto session = native_auth::require_employee_session(); !session) return fail_with(session.error());
    }
    return check_release_channel(descriptor, channel);
}

// Takes the body as the transfer delivers it and hands it on in pieces of
// 64 KiB: each piece is checked against the signed size, written to the
// file and fed to the checksum, in one pass.
class PackageSink final : public platform::https::BodySink {
public:
    PackageSink(platform::File& file, const InstallJobInput& input, const InstallReports& reports, std::uint64_t size)
        : file_(file), input_(input), reports_(reports), size_(size) {}

    void begin(std::uint16_t status) override { status_ = status; }

    std::optional<std::size_t> limit() const override {
        if (size_ > std::numeric_limits<std::size_t>::max()) return std::nullopt;
        return static_cast<std::size_t>(size_);
    }

    bool accept(std::span<const unsigned char> chunk) override {
        if (status_ != 200) return false;
        while (!chunk.empty()) {
            const std::size_t room = piece_.size() - filled_;
            const std::size_t taken = std::min(room, chunk.size());
            std::copy_n(chunk.begin(), taken, piece_.begin() + static_cast<std::ptrdiff_t>(filled_));
            filled_ += taken;
            chunk = chunk.subspan(taken);
            if (filled_ == piece_.size() && !take_piece()) return false;
        }
        return true;
    }

    // The last partial piece, then the read that finds the end.
    bool finish() { return (filled_ == 0 || take_piece()) && !cancelled(); }

    std::optional<std::uint16_t> status() const { return status_; }
    const std::optional<platform::Error>& failure() const { return failure_; }
    std::uint64_t count() const { return count_; }
    std::string digest() { return hash_.finish_hex(); }

private:
    bool cancelled() {
        if (!input_.cancel.raised()) return false;
        failure_ = platform::Error{std::string(download_cancelled_message)};
        return true;
    }

    bool take_piece() {
        if (cancelled()) return false;
        const std::span<const unsigned char> piece(piece_.data(), filled_);
        filled_ = 0;
        if (count_ > std::numeric_limits<std::uint64_t>::max() - piece.size()) {
            failure_ = platform::Error{std::string(package_size_overflow_message)};
            return false;
        }
        count_ += piece.size();
        if (count_ > size_) {
            failure_ = platform::Error{std::string(package_over_signed_size_message)};
            return false;
        }
        if (auto written = file_.write_all(piece); !written) {
            failure_ = platform::Error(written.error());
            return false;
        }
        hash_.update(piece);
        if (reports_.progress) reports_.progress(count_, size_);
        return true;
    }

    platform::File& file_;
    const InstallJobInput& input_;
    const InstallReports& reports_;
    std::uint64_t size_;
    std::array<unsigned char, package_piece_bytes> piece_{};
    std::size_t filled_ = 0;
    std::uint64_t count_ = 0;
    platform::Sha256 hash_;
    std::optional<std::uint16_t> status_;
    std::optional<platform::Error> failure_;
};

// Steps 12 to 14: the package fetched into `file`, checked as it arrives.
Status<> download_package(platform::File& file, const InstallJobInput& input, const InstallReports& reports,
                          const Manifest& manifest) {
    platform::https::Agent agent = release_http_agent(package_timeout_secs);
    PackageSink sink(file, input, reports, manifest.size);
    platform::https::Request request;
    request.url = manifest.url;
    auto sent = agent.send(request, sink, &input.cancel);
    if (sink.failure()) return platform::fail(*sink.failure());
    if (!sent) {
        const auto kind = sent.error().kind;
        if (kind == platform::https::TransportErrorKind::BodyTooLarge) return fail_with(package_over_signed_size_message);
        if (kind == platform::https::TransportErrorKind::Cancelled && input.cancel.raised()) {
            return fail_with(download_cancelled_message);
        }
        if (sink.status() && *sink.status() != 200) return fail_with(download_refused_message);
        return fail_with(sink.status() ? download_interrupted_message : download_failed_message);
    }
    if (sent->status != 200) return fail_with(download_refused_message);
    if (!sink.finish()) return platform::fail(*sink.failure());
    if (sink.count() != manifest.size || sink.digest() != manifest.sha256) return fail_with(package_mismatch_message);
    return {};
}

// Step 17: any valid session lets the job go on; its data is dropped.
Status<> recheck_session() {
    native_auth::AuthClient client = native_auth::new_auth_client();
    auto outcome = native_auth::validate_session(client);
    if (!outcome) return fail_with(native_auth::auth_error_message(outcome.error()));
    if (!outcome.value()) return fail_with(sign_in_again_message);
    return {};
}

// Step 20: the app's lock, held until the returned lock is dropped.
Result<platform::FileLock> take_install_lock(const std::filesystem::path& folder, std::string_view id) {
    if (auto guarded = platform::reject_reparse_points(folder); !guarded) return platform::fail(guarded.error());
    if (auto made = platform::create_directories(folder); !made) return platform::fail(platform::Error(made.error()));
    const std::filesystem::path lock_path = folder / (std::string(id) + ".lock");
    if (auto guarded = platform::reject_reparse_points(lock_path); !guarded) return platform::fail(guarded.error());
    auto file = platform::File::open(lock_path, {platform::OpenMode::OpenOrCreate, platform::FinalLink::Refuse});
    if (!file) return platform::fail(platform::Error(file.error()));
    auto locked = platform::try_lock(file.value());
    if (!locked) return fail_with(install_in_progress_message);
    return std::move(locked.value());
}

// The file at `path` is still the very file that was hashed, unchanged since.
Status<> same_package(const std::filesystem::path& path, const platform::FileStamp& downloaded) {
    auto file = platform::File::open(path, {platform::OpenMode::ReadOnly, platform::FinalLink::Refuse});
    if (!file) return platform::fail(platform::Error(file.error()));
    auto status = file->status();
    if (!status) return platform::fail(platform::Error(status.error()));
    if (!(status->stamp == downloaded)) return fail_with(package_changed_message);
    return {};
}

void reach(InstallJobObserver* observer, InstallCheckpoint checkpoint) {
    if (observer != nullptr) observer->reached(checkpoint);
}

}  // namespace

Result<std::filesystem::path> install_folder() {
    auto local = platform::known_local_app_data();
    if (!local) return fail_with(cache_folder_unavailable_message);
    return *local / "Savoli Desktop" / "install";
}

Result<InstalledApp> download_and_install(const InstallJobInput& input, ReleaseChannel& channel,
                                          bool& provenance_not_saved, const InstallReports& reports,
                                          InstallJobObserver* observer, const platform::WallClock& clock) {
    const AppDescriptor& descriptor = input.descriptor;
    auto fetched = fetch_job_release(input);
    if (!fetched) return platform::fail(fetched.error());
    channel = fetched->channel;
    if (reports.progress) reports.progress(0, fetched->size);

    const AppDescriptor* row = find_suite_app(fetched->manifest.app);
    if (row == nullptr) return fail_with(unknown_application_message);
    auto key = decode_release_key();
    if (!key) return platform::fail(key.error());
    auto now = unix_now_secs(clock);
    if (!now) return platform::fail(now.error());
    auto reverified = recheck_release_envelope(fetched->channel, *row, fetched->signed_envelope, key.value(), now.value());
    if (!reverified) return platform::fail(reverified.error());
    const Manifest& manifest = reverified->manifest;
    if (manifest.sha256 != fetched->manifest.sha256) return fail_with(release_changed_message);
    if (input.cancel.raised()) return fail_with(download_cancelled_message);

    const auto temp = platform::temp_folder();
    if (!temp) return fail_with(temp_folder_unavailable_message);
    auto folder = platform::TempDir::create_in(*temp, platform::TempName{"savoli-package-", "", 6});
    if (!folder) return platform::fail(platform::Error(folder.error()));
    std::string_view extension = "zip";
    if (manifest.installer != managed_zip_installer) {
        auto kind = installer_for_target(manifest.target);
        if (!kind) return platform::fail(kind.error());
        extension = kind->first;
    }
    const std::filesystem::path package_path = folder->path() / ("package." + std::string(extension));

    platform::FileStamp downloaded;
    {
        auto file = platform::File::open(package_path, {platform::OpenMode::CreateNew, platform::FinalLink::Refuse});
        if (!file) return platform::fail(platform::Error(file.error()));
        if (auto got = download_package(file.value(), input, reports, manifest); !got) return platform::fail(got.error());
        if (auto flushed = file->flush_to_disk(); !flushed) return platform::fail(platform::Error(flushed.error()));
        auto status = file->status();
        if (!status) return platform::fail(platform::Error(status.error()));
        downloaded = status->stamp;
    }
    reach(observer, InstallCheckpoint::Downloaded);
    if (input.cancel.raised()) return fail_with(install_cancelled_message);

    if (auto session = recheck_session(); !session) return platform::fail(session.error());
    if (reports.stage) reports.stage(stage_checking_installer);
    const DownloadedPackage package{package_path, reverified.value(), folder->path()};
    if (auto rechecked = reverify_downloaded_package(descriptor, package, clock); !rechecked) {
        return platform::fail(rechecked.error());
    }
    reach(observer, InstallCheckpoint::Rechecked);

    auto lock_folder = install_folder();
    if (!lock_folder) return platform::fail(lock_folder.error());
    auto lock = take_install_lock(lock_folder.value(), descriptor.id);
    if (!lock) return platform::fail(lock.error());

    auto detected = detect_installed_app(descriptor);
    if (!detected) return platform::fail(detected.error());
    if (detected.value() && is_newer_version(detected.value()->version, reverified->version)) {
        return fail_with(newer_installed_message);
    }
    // What gets installed must be the file that was hashed and re-checked.
    if (auto same = same_package(package_path, downloaded); !same) return platform::fail(same.error());

    Result<InstalledApp> installed = fail_with(unknown_application_message);
    if (manifest.installer == managed_zip_installer) {
        if (auto running = is_app_running(descriptor); !running) return platform::fail(running.error());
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
