/*
 * Decides whether a feed body is an acceptable release for one app. Both channels run through the
 * same private routine, which checks the signature over the decoded payload first, then reads the
 * manifest from those same bytes and tests its app, version, dates, size, checksum and URL. The
 * channel selects the limits and the error texts along the way. The first rule that fails ends the
 * work, so the order of the checks decides which text a user sees. Key and time are passed in by
 * the caller, which lets a stored envelope be judged again for another moment.
 */
#include "packages/release_verify.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "packages/release_manifest.h"
#include "packages/versions.h"
#include "platform/base64.h"
#include "settings/settings.h"

namespace packages {

// These texts are compared with the signed `installer` field, so changing one changes which
// manifests are accepted. The return after the switch covers a value that is none of the
// enumerators.
std::string_view installer_kind_text(InstallerKind kind) {
    switch (kind) {
        case InstallerKind::WindowsMsi: return "windows-msi";
        case InstallerKind::WindowsManagedZip: return "windows-managed-zip";
        case InstallerKind::MacosAppZip: return "macos-app-zip";
    }
    return "windows-msi";
}

std::string_view package_extension(InstallerKind kind) {
    return kind == InstallerKind::WindowsMsi ? "msi" : "zip";
}

namespace {

using platform::fail;
using platform::Result;

// The fixed texts of the two channels, step by step.
struct ChannelTexts {
    const char* too_large;
    const char* envelope;
    const char* payload_encoding;
    const char* signature_encoding;
    const char* key;
    // Used for a signature of the wrong length; a signature of the right length that does not
    // match the payload gets `not_trusted`.
    const char* signature;
    const char* not_trusted;
    const char* manifest;
    const char* wrong_release;
    const char* predates;
    const char* dates;
    const char* size_or_checksum;
    const char* url;
};

constexpr ChannelTexts stable_texts{
    .too_large = "Release metadata is too large",
    .envelope = "Invalid signed release envelope",
    .payload_encoding = "Invalid release payload encoding",
    .signature_encoding = "Invalid release signature encoding",
    .key = "Invalid release verification key",
    .signature = "Invalid release signature",
    .not_trusted = "Release signature is not trusted",
    .manifest = "Invalid release manifest",
    .wrong_release = "Release is for a different application or platform",
    .predates = "This release predates mandatory employee authorization",
    .dates = "Release metadata is expired or has an invalid date",
    .size_or_checksum = "Invalid release size or checksum",
    .url = "Release URL is outside the fixed Savoli package path",
};

constexpr ChannelTexts test_texts{
    .too_large = "TEST metadata is too large",
    .envelope = "Invalid signed TEST envelope",
    .payload_encoding = "Invalid TEST encoding",
    .signature_encoding = "Invalid TEST signature encoding",
    .key = "Invalid TEST key",
    .signature = "Invalid TEST signature",
    .not_trusted = "TEST signature is not trusted",
    .manifest = "Invalid TEST manifest",
    .wrong_release = "Wrong TEST channel/application/platform",
    .predates = "TEST release predates employee authorization",
    .dates = "TEST metadata is expired or outside its seven-day lifetime",
    .size_or_checksum = "Invalid TEST size or checksum",
    .url = "TEST URL is outside the fixed package path",
};

const ChannelTexts& texts_of(ReleaseChannel channel) {
    return channel == ReleaseChannel::Stable ? stable_texts : test_texts;
}

// The bound is inclusive: 2 GiB exactly still passes.
constexpr std::uint64_t max_package_size = 2'147'483'648;
constexpr std::uint64_t issued_allowance_secs = 300;  // a service clock that runs ahead
// Seven days: 7 * 24 * 3600 seconds.
constexpr std::uint64_t test_lifetime_secs = 604'800;

// A view without a copy; the vector must stay alive and unchanged while the span is in use.
std::span<const std::uint8_t> bytes_of(const std::vector<unsigned char>& v) { return {v.data(), v.size()}; }

// Uppercase digits are refused. The digest becomes part of the package URL, which is compared
// character by character, so one digest must have one spelling.
bool is_lower_hex_digest(std::string_view text) {
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Stops at the largest value instead of wrapping. With a clock 100 below the maximum, adding 300
// would wrap to 199 and make nearly every issue date look too late. The subtraction is done on the
// limit, so the test itself cannot overflow.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The envelope, its encodings, the key and the signature, in that order. The
// result is the payload exactly as it came out of base64.
Result<std::vector<unsigned char>> signed_payload(std::span<const std::uint8_t> body, const ReleaseKey& key,
                                                 const ChannelTexts& t) {
    // Checked before any parsing. A feed body cut off at its read limit has 262,145 bytes, one
    // more than the cap, and ends here.
    if (body.size() > release_metadata_cap) return fail(t.too_large);
    const auto envelope = read_envelope(body);
    if (!envelope) return fail(t.envelope);
    auto payload = platform::base64_decode(envelope->payload, platform::Base64Variant::Standard);
    if (!payload) return fail(t.payload_encoding);
    auto signature = platform::base64_decode(envelope->signature, platform::Base64Variant::Standard);
    if (!signature) return fail(t.signature_encoding);
    if (!platform::ed25519_key_is_curve_point(key)) return fail(t.key);
    // Must come before the fixed-size view below, which would reach past the end of a shorter
    // signature.
    if (signature->size() != platform::ed25519_signature_size) return fail(t.signature);
    const std::span<const unsigned char, platform::ed25519_signature_size> fixed(signature->data(),
                                                                               platform::ed25519_signature_size);
    // The signature covers the decoded bytes, not the base64 text. The same bytes are returned for
    // parsing, so the manifest that is read is exactly the one that was signed.
    if (!platform::ed25519_verify_strict(key, fixed, bytes_of(*payload))) return fail(t.not_trusted);
    return std::move(payload).value();
}

// The manifest as read from the payload, in one shape for both channels.
struct SignedFields {
    Manifest shared;
    std::string channel;                 // employee-test only
    std::string os_publisher_signature;  // employee-test only
};

// For the stable channel the two extra strings stay empty; is_for looks at them only for the other
// channel.
Result<SignedFields> read_fields(ReleaseChannel channel, std::span<const std::uint8_t> payload, const ChannelTexts& t) {
    if (channel == ReleaseChannel::Stable) {
        auto manifest = read_manifest(payload);
        if (!manifest) return fail(t.manifest);
        return SignedFields{std::move(*manifest), {}, {}};
    }
    auto manifest = read_test_manifest(payload);
    if (!manifest) return fail(t.manifest);
    return SignedFields{shared_fields(*manifest), manifest->channel, manifest->os_publisher_signature};
}

// The package kind the channel allows for this manifest.
Result<std::pair<std::string_view, InstallerKind>> installer_of(ReleaseChannel channel, const Manifest& m) {
    // The stable kind comes from the fixed target, not from the manifest; is_for then requires the
    // manifest to name that same kind.
    if (channel == ReleaseChannel::Stable) return installer_for_target(release_target);
    if (m.installer == installer_kind_text(InstallerKind::WindowsManagedZip))
        return std::pair{package_extension(InstallerKind::WindowsManagedZip), InstallerKind::WindowsManagedZip};
    if (m.installer == installer_kind_text(InstallerKind::WindowsMsi))
        return std::pair{package_extension(InstallerKind::WindowsMsi), InstallerKind::WindowsMsi};
    // Also reached by "macos-app-zip", which has a text of its own but is not offered on this
    // channel. This runs before is_for, so an unknown installer is reported ahead of a wrong app.
    return fail("Unsupported TEST installer");
}

// The release names this app, the hub's target and a kind the channel knows.
bool is_for(ReleaseChannel channel, const SignedFields& f, const AppDescriptor& descriptor) {
    const Manifest& m = f.shared;
    if (channel == ReleaseChannel::Stable)
        return m.schema == 1 && m.app == descriptor.id && m.target == release_target &&
               m.installer == installer_kind_text(InstallerKind::WindowsMsi);
    // The installer is not tested again here, because installer_of has already refused kinds
    // outside its two.
    return m.schema == 2 && f.channel == "employee-test" && f.os_publisher_signature == "unsigned-test" &&
           m.target == release_target && m.app == descriptor.id;
}

// The release's dates. The stable rule refuses an expired release; the employee-test
// rule leaves expiry to `expired` and bounds the lifetime instead.
bool dates_hold(ReleaseChannel channel, const Manifest& m, std::uint64_t now) {
    const bool ordered = m.issued_at < m.expires_at;
    // With `now` at 1000, an issue date of 1300 passes and 1301 fails.
    const bool issued_in_time = m.issued_at <= saturating_add(now, issued_allowance_secs);
    // Expiry is exclusive: a release that expires at 1000 is already refused when `now` is 1000.
    if (channel == ReleaseChannel::Stable) return now < m.expires_at && ordered && issued_in_time;
    // `ordered` is tested first, so the unsigned difference cannot wrap below zero. A lifetime of
    // 604,800 seconds passes, 604,801 does not.
    return ordered && m.expires_at - m.issued_at <= test_lifetime_secs && issued_in_time;
}

// The signed size within its bounds, a digest of the right form and a
// changelog within the channel's cap.
bool size_and_checksum_hold(ReleaseChannel channel, const Manifest& m) {
    const bool stable = channel == ReleaseChannel::Stable;
    const std::uint64_t smallest = stable ? 1 : 8;
    // Counted in bytes, not characters, so a changelog in a multi-byte script reaches the cap with
    // fewer letters.
    const std::size_t changelog_cap = stable ? 65'536 : 32'768;
    return m.size >= smallest && m.size <= max_package_size && m.changelog.size() <= changelog_cap &&
           is_lower_hex_digest(m.sha256);
}

struct Verified {
    VerifiedRelease release;
    bool expired = false;
};

// Runs the checks from cheap and general to specific. Nothing from the manifest is looked at
// before the signature holds, and nothing is copied into the result before the last check has
// passed, so a failure never yields a partly filled release.
Result<Verified> verify(ReleaseChannel channel, const AppDescriptor& descriptor, std::span<const std::uint8_t> body,
                        const ReleaseKey& key, std::uint64_t now) {
    const ChannelTexts& t = texts_of(channel);
    if (auto known = check_app_identity(descriptor); !known) return known.failure();
    auto payload = signed_payload(body, key, t);
    if (!payload) return payload.failure();
    auto fields = read_fields(channel, bytes_of(*payload), t);
    if (!fields) return fields.failure();
    const Manifest& m = fields->shared;
    auto installer = installer_of(channel, m);
    if (!installer) return installer.failure();
    if (!is_for(channel, *fields, descriptor)) return fail(t.wrong_release);
    if (auto version = parse_app_version(m.version); !version) return version.failure();
    // Comes after the version has been parsed, so a malformed version gets the parser's text and
    // not the one about authorization.
    if (!supports_employee_auth(descriptor.id, m.version)) return fail(t.predates);
    if (!dates_hold(channel, m, now)) return fail(t.dates);
    if (!size_and_checksum_hold(channel, m)) return fail(t.size_or_checksum);
    // The expected URL is rebuilt from checked parts and compared as a whole. A different host, an
    // added query or a checksum other than the signed one therefore fails without any URL parsing.
    if (m.url != fixed_package_url(channel, descriptor.id, m.version, m.sha256, installer->first)) return fail(t.url);

    Verified out;
    out.release.version = m.version;
    out.release.changelog = m.changelog;
    out.release.manifest = m;
    // Keeps the body byte for byte, since the signature can only be checked again from the
    // envelope as it was received.
    out.release.signed_envelope.assign(body.begin(), body.end());
    out.release.size = m.size;
    out.release.channel = channel;
    // Stays false for a stable release, because dates_hold has already refused one at or past its
    // expiry.
    out.expired = channel == ReleaseChannel::EmployeeTest && m.expires_at <= now;
    return out;
}

}  // namespace

Result<ReleaseKey> decode_release_key_text(std::string_view text) {
    auto bytes = platform::base64_decode(text, platform::Base64Variant::Standard);
    if (!bytes) return fail("Invalid built-in key");
    ReleaseKey key{};
    // The copy below writes as many bytes as were decoded, so the length must match the array
    // first.
    if (bytes->size() != key.size()) return fail("Invalid built-in key length");
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

Result<ReleaseKey> decode_release_key() { return decode_release_key_text(settings::release_verification_key()); }

Result<std::uint64_t> unix_now_secs(const platform::WallClock& clock) {
    const auto millis = clock.unix_millis();
    if (!millis) return fail(invalid_clock_message);
    // Rounds down: 1999 milliseconds give second 1.
    return *millis / 1000;
}

// The returned extension refers to a string literal, so it stays valid for the life of the
// program.
Result<std::pair<std::string_view, InstallerKind>> installer_for_target(std::string_view target) {
    if (target == "x86_64-pc-windows-msvc")
        return std::pair{package_extension(InstallerKind::WindowsMsi), InstallerKind::WindowsMsi};
    if (target == "universal-apple-darwin")
        return std::pair{package_extension(InstallerKind::MacosAppZip), InstallerKind::MacosAppZip};
    return fail("Unsupported release target");
}

// For version 1.2.0 on the stable channel the part after the base is "/native-updates/", the id,
// "/x86_64-pc-windows-msvc/1.2.0-", the checksum and ".msi". The inputs are joined as they are,
// without escaping, so verify calls this only after they have been checked.
std::string fixed_package_url(ReleaseChannel channel, std::string_view id, std::string_view version,
                              std::string_view sha256, std::string_view extension) {
    std::string url = settings::service_base();
    url += channel == ReleaseChannel::Stable ? "/native-updates/" : "/native-test-updates/";
    url.append(id).append("/").append(release_target).append("/");
    url.append(version).append("-").append(sha256).append(".").append(extension);
    return url;
}

Result<VerifiedRelease> verify_stable_manifest(const AppDescriptor& descriptor, std::span<const std::uint8_t> body,
                                               const ReleaseKey& key, std::uint64_t now) {
    auto verified = verify(ReleaseChannel::Stable, descriptor, body, key, now);
    if (!verified) return verified.failure();
    // The expiry flag is dropped because it cannot be set on this channel.
    return std::move(verified->release);
}

Result<VerifiedTestRelease> verify_test_manifest(const AppDescriptor& descriptor, std::span<const std::uint8_t> body,
                                                 const ReleaseKey& key, std::uint64_t now) {
    auto verified = verify(ReleaseChannel::EmployeeTest, descriptor, body, key, now);
    if (!verified) return verified.failure();
    return VerifiedTestRelease{std::move(verified->release), verified->expired};
}

// The two channels report expiry at different points. A stable envelope past its date already
// fails inside the verification with the general date text, while an employee-test one passes
// there and is refused here from its flag.
Result<VerifiedRelease> recheck_release_envelope(ReleaseChannel channel, const AppDescriptor& descriptor,
                                                 std::span<const std::uint8_t> envelope, const ReleaseKey& key,
                                                 std::uint64_t at) {
    if (channel == ReleaseChannel::Stable) return verify_stable_manifest(descriptor, envelope, key, at);
    auto verified = verify_test_manifest(descriptor, envelope, key, at);
    if (!verified) return verified.failure();
    if (verified->expired) return fail(test_release_expired_message);
    return std::move(verified->release);
}

}  // namespace packages
