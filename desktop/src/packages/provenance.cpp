/*
 * Keeps a record for each app of the signed release it was installed from, and later tells which
 * channel an installed copy came from. Saving and checking meet in a file named after the app's
 * id. The check does not take the record at its word: it verifies the kept envelope again and
 * compares the release inside with the record. An empty answer means there is no record or it
 * describes another version, while a damaged or contradicting record is a failure.
 */
#include "packages/provenance.h"

#include <limits>
#include <span>
#include <string>

#include "packages/managed_install.h"
#include "packages/release_verify.h"
#include "platform/files.h"
#include "platform/path_guard.h"
#include "platform/utf8.h"

namespace packages {

namespace fs = std::filesystem;

namespace {

// The id becomes part of a file name, so both callers run check_app_identity before they come
// here.
fs::path record_path(const fs::path& folder, const AppDescriptor& descriptor) {
    return folder / platform::path_from_utf8(std::string(descriptor.id) + ".json");
}

// Every value other than EmployeeTest is written as stable, so a new channel needs its own case
// here and in channel_of.
std::string_view channel_text(ReleaseChannel channel) {
    return channel == ReleaseChannel::EmployeeTest ? provenance::employee_test_channel_text
                                                   : provenance::stable_channel_text;
}

// The match is exact and case-sensitive: "Stable" gives no channel, which check_provenance turns
// into a failure.
std::optional<ReleaseChannel> channel_of(std::string_view text) {
    if (text == provenance::stable_channel_text) return ReleaseChannel::Stable;
    if (text == provenance::employee_test_channel_text) return ReleaseChannel::EmployeeTest;
    return std::nullopt;
}

// The first guard keeps directories from being created through a link. The second looks again once
// the whole path exists, as parts of it may have been missing before.
platform::Status<> prepare_folder(const fs::path& folder) {
    if (auto guarded = platform::reject_reparse_points(folder); !guarded) return guarded;
    if (auto made = platform::create_directories(folder); !made) return made.failure();
    return platform::reject_reparse_points(folder);
}

// The record's bytes; none when there is no record file.
platform::Result<std::optional<std::string>> read_record_file(const fs::path& path) {
    auto file = platform::File::open(path, platform::OpenOptions{platform::OpenMode::ReadOnly,
                                                                 platform::FinalLink::Refuse});
    if (!file) {
        // Only a missing file counts as "no record". Other errors, such as denied access, stay
        // failures.
        if (file.error().kind == platform::FileErrorKind::NotFound) return std::optional<std::string>();
        return file.failure();
    }
    auto status = file->status();
    if (!status) return status.failure();
    if (!status->is_regular()) return platform::fail("Provenance record is not a regular file");
    auto bytes = platform::read_all_capped(*file, provenance::record_max_bytes);
    if (!bytes) return bytes.failure();
    return std::optional<std::string>(std::move(*bytes));
}

}  // namespace

platform::Status<> save_provenance_record(const AppDescriptor& descriptor, const VerifiedRelease& release,
                                          const platform::WallClock& clock) {
    auto folder = provenance_dir();
    if (!folder) return folder.failure();
    auto now = unix_now_secs(clock);
    if (!now) return now.failure();
    if (auto known = check_app_identity(descriptor); !known) return known;
    // The record is filed under the descriptor's id, so the signed manifest must name the same
    // app.
    if (release.manifest.app != descriptor.id) return platform::fail("Release is for another application");
    if (auto prepared = prepare_folder(*folder); !prepared) return prepared;

    const std::string envelope(release.signed_envelope.begin(), release.signed_envelope.end());
    // The envelope is stored as a JSON string and must come back unchanged to be verified again,
    // which needs valid UTF-8.
    if (!platform::utf8::is_valid(envelope)) return platform::fail("Signed envelope is not valid UTF-8");
    const provenance::Record record{provenance::record_schema, std::string(descriptor.id), release.version,
                                    release.manifest.sha256,   std::string(channel_text(release.channel)),
                                    *now,                      envelope};
    const std::string bytes = serialize_provenance_record(record);
    // The reader applies the same cap, so a larger record could be saved but never read back. The
    // serialized text is measured because escaping makes it longer than the envelope: each quote
    // in it takes two bytes.
    if (bytes.size() > provenance::record_max_bytes) return platform::fail("Provenance record is too large");

    const fs::path target = record_path(*folder, descriptor);
    if (auto guarded = platform::reject_reparse_points(target); !guarded) return guarded;
    if (auto written = platform::write_file_replacing(target, bytes); !written) return written.failure();
    return {};
}

platform::Result<std::optional<ReleaseChannel>> check_provenance(const AppDescriptor& descriptor,
                                                                 const InstalledApp& installed,
                                                                 const platform::WallClock& clock) {
    auto folder = provenance_dir();
    if (!folder) return folder.failure();
    auto key = decode_release_key();
    if (!key) return key.failure();
    auto now = unix_now_secs(clock);
    if (!now) return now.failure();
    if (auto known = check_app_identity(descriptor); !known) return known.failure();
    const fs::path path = record_path(*folder, descriptor);
    if (auto guarded = platform::reject_reparse_points(path); !guarded) return guarded.failure();

    auto bytes = read_record_file(path);
    if (!bytes) return bytes.failure();
    // The outer value is the Result and the inner one the optional, so this is the case of no
    // record file.
    if (!*bytes) return std::optional<ReleaseChannel>();
    auto record = parse_provenance_record(**bytes);
    if (!record) return record.failure();
    if (record->schema != provenance::record_schema || record->app != descriptor.id) {
        return platform::fail("Provenance record is for another application");
    }
    // The sum stops at the largest value, since a wrapped one would make ordinary records look as
    // if they came from the future. With a clock of 1,000 the latest accepted time is 1,300, and a
    // record at 1,301 is refused.
    const std::uint64_t latest = *now > std::numeric_limits<std::uint64_t>::max() - provenance_clock_allowance_secs
                                     ? std::numeric_limits<std::uint64_t>::max()
                                     : *now + provenance_clock_allowance_secs;
    if (record->installed_at > latest) return platform::fail("Provenance record is from the future");
    // A record of an earlier install: this copy came from elsewhere.
    if (record->version != installed.version) return std::optional<ReleaseChannel>();
    const auto channel = channel_of(record->channel);
    if (!channel) return platform::fail("Unknown provenance channel");

    const auto envelope = std::span(reinterpret_cast<const std::uint8_t*>(record->signed_envelope.data()),
                                    record->signed_envelope.size());
    // The envelope is judged at the install time, not now, so a release that has expired since
    // does not lose its provenance. One installed at 1,500 is still judged at 1,500 when the clock
    // says 9,000.
    auto release = recheck_release_envelope(*channel, descriptor, envelope, *key, record->installed_at);
    if (!release) return release.failure();
    // The record's own version and digest lie outside the signed envelope, so they count only if
    // they equal the signed values.
    if (release->version != record->version || release->manifest.sha256 != record->package_sha256) {
        return platform::fail("Provenance record differs from its signed release");
    }
    return std::optional<ReleaseChannel>(*channel);
}

}  // namespace packages
