// Verification of signed release metadata: the raw bytes of a feed body
// become a release that passed every rule of its channel, or one fixed
// English text, the text of the first rule that failed. Nothing is cached:
// every call decodes, parses and checks the signature again.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "packages/app_table.h"
#include "packages/release.h"
#include "platform/ed25519.h"
#include "platform/result.h"
#include "platform/wall_clock.h"

namespace packages {

using ReleaseKey = platform::Ed25519PublicKey;

// The one platform every feed and package is for.
inline constexpr std::string_view release_target = "x86_64-pc-windows-msvc";

inline constexpr std::string_view test_release_expired_message = "TEST release metadata is expired";
inline constexpr std::string_view invalid_clock_message = "System clock is invalid";

// The built-in release verification key, decoded from its text on every call.
platform::Result<ReleaseKey> decode_release_key();
// The same rule for any text: "Invalid built-in key" when it is not strict
// base64, "Invalid built-in key length" unless it gives exactly 32 bytes.
platform::Result<ReleaseKey> decode_release_key_text(std::string_view text);

// The current time in whole Unix seconds, or "System clock is invalid"
// before 1970.
platform::Result<std::uint64_t> unix_now_secs(const platform::WallClock& clock = platform::SystemWallClock());

// The package extension and kind of a release target, or "Unsupported release target".
platform::Result<std::pair<std::string_view, InstallerKind>> installer_for_target(std::string_view target);

// The only URL a package of that release may have: the service base address,
// the channel's path, id, target, version, "-", checksum, "." and extension.
std::string fixed_package_url(ReleaseChannel channel, std::string_view id, std::string_view version,
                              std::string_view sha256, std::string_view extension);

platform::Result<VerifiedRelease> verify_stable_manifest(const AppDescriptor& descriptor,
                                                         std::span<const std::uint8_t> body, const ReleaseKey& key,
                                                         std::uint64_t now);

// An employee-test release; `expired` when its expiry is at or before `now`,
// which is no error here: each caller decides.
struct VerifiedTestRelease {
    VerifiedRelease release;
    bool expired = false;
};

platform::Result<VerifiedTestRelease> verify_test_manifest(const AppDescriptor& descriptor,
                                                           std::span<const std::uint8_t> body, const ReleaseKey& key,
                                                           std::uint64_t now);

// Verifies a stored envelope again at time `at`; an expired employee-test
// release fails with "TEST release metadata is expired".
platform::Result<VerifiedRelease> recheck_release_envelope(ReleaseChannel channel, const AppDescriptor& descriptor,
                                                           std::span<const std::uint8_t> envelope,
                                                           const ReleaseKey& key, std::uint64_t at);

}  // namespace packages
