/*
 * Decides whether a downloaded package may still be installed by checking it afresh. The checks
 * run from the app and the path, through the signed envelope judged at the current time, to the
 * file's size and digest, and the first failure ends them. The file is compared with the release
 * that this new verification yields, and the caller receives that same release.
 */
#include "packages/package_recheck.h"

#include <string>
#include <vector>

#include "packages/release_verify.h"
#include "platform/files.h"
#include "platform/path_guard.h"
#include "platform/sha256.h"

namespace packages {
namespace {

// A path with a trailing separator ends in an empty component, which is dropped here so that
// "/tmp/a/" and "/tmp/a" give the same parts.
std::vector<std::filesystem::path> components(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> parts;
    for (const auto& part : path.lexically_normal())
        if (!part.empty()) parts.push_back(part);
    return parts;
}

}  // namespace

bool path_is_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const auto inner = components(path);
    const auto outer = components(folder);
    // The folder itself does not count as inside. With the folder "/tmp/a" (three parts),
    // "/tmp/a/x.msi" passes, "/tmp/ab/x.msi" differs at the third part, and "/tmp/a/../x.msi"
    // shrinks to three parts and is refused here.
    if (inner.size() <= outer.size()) return false;
    for (std::size_t i = 0; i < outer.size(); ++i)
        if (inner[i] != outer[i]) return false;
    return true;
}

platform::Result<VerifiedRelease> reverify_downloaded_package(const AppDescriptor& descriptor,
                                                              const DownloadedPackage& package,
                                                              const platform::WallClock& clock) {
    if (auto known = check_app_identity(descriptor); !known) return known.failure();
    if (auto plain = platform::reject_reparse_points(package.path); !plain) return plain.failure();
    if (!path_is_inside(package.path, package.download_folder)) return platform::fail(package_path_changed_message);
    auto key = decode_release_key();
    if (!key) return key.failure();
    auto now = unix_now_secs(clock);
    if (!now) return now.failure();
    // Of the stored release only the channel and the envelope bytes are used; its other fields are
    // not relied on.
    auto release = recheck_release_envelope(package.release.channel, descriptor,
                                            {package.release.signed_envelope.data(), package.release.signed_envelope.size()},
                                            *key, *now);
    if (!release) return release.failure();

    auto file = platform::File::open(package.path, platform::OpenOptions{});
    if (!file) return file.failure();
    auto status = file->status();
    if (!status) return status.failure();
    file->close();
    // Comparing sizes first spares hashing a file that already differs.
    if (status->size != release->size) return platform::fail(package_changed_message);
    auto digest = platform::sha256_file_hex(package.path);
    if (!digest) return digest.failure();
    if (*digest != release->manifest.sha256) return platform::fail(package_changed_message);
    return release;
}

}  // namespace packages
