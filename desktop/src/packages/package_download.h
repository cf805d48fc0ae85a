// Fetching one signed package into a new file: the body streamed once
// through one 64 KiB buffer into the file and a running SHA-256, never past
// the signed size, then its size and checksum held against the manifest and
// the file flushed to disk. Blocking, for the install job's worker thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "packages/release.h"
#include "platform/cancel.h"
#include "platform/files.h"
#include "platform/result.h"

namespace packages {

inline constexpr std::string_view download_cancelled_message = "Download cancelled";
inline constexpr std::string_view download_failed_message = "Package download failed";
inline constexpr std::string_view download_refused_message = "Package server refused the download";
inline constexpr std::string_view download_interrupted_message = "Package download was interrupted";
inline constexpr std::string_view package_size_overflow_message = "Package size overflow";
inline constexpr std::string_view package_over_signed_size_message = "Package is larger than the signed size";
inline constexpr std::string_view package_mismatch_message = "Package checksum or size does not match its signature";

inline constexpr std::size_t package_piece_bytes = 65'536;
inline constexpr std::uint32_t package_timeout_secs = 600;

// Bytes stored so far and the signed size, after every piece.
using PackageProgress = std::function<void(std::uint64_t bytes, std::uint64_t total)>;

// Creates `path` as a new file and fills it from the manifest's URL. On
// success the file is complete, matches the manifest, is flushed and closed;
// the stamp tells later whether it is still that file. On failure whatever
// was written stays for the caller's folder clean-up.
platform::Result<platform::FileStamp> download_package_file(const std::filesystem::path& path, const Manifest& manifest,
                                                            const platform::CancelFlag& cancel,
                                                            const PackageProgress& progress);

}  // namespace packages
