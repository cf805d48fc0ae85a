/*
 * Streams a release's package from its manifest URL into a newly created file and hashes the bytes
 * as they pass. The agent pushes the body into a sink, whose piece callback feeds the checksum and
 * the caller's progress. Once the transfer has settled, the byte count and digest are held against
 * the manifest. Flush and stamp come last, so a stamp is returned only for content that matched.
 */
#include "packages/package_download.h"

#include <span>

#include "packages/release_feed.h"
#include "platform/https.h"
#include "platform/piece_file_sink.h"
#include "platform/result.h"
#include "platform/sha256.h"

namespace packages {
namespace {

using platform::Result;
using platform::Status;

// The texts of the download's failures.
constexpr platform::https::PieceDownloadTexts download_texts{
    .cancelled = download_cancelled_message,
    .overflow = package_size_overflow_message,
    .too_long = package_over_signed_size_message,
    .refused = download_refused_message,
    .failed = download_failed_message,
    .interrupted = download_interrupted_message,
};

// The package fetched into `file` in pieces of 64 KiB: each piece is checked
// against the signed size, written and fed to the checksum, in one pass.
Status<> fetch_into(platform::File& file, const Manifest& manifest, const platform::CancelFlag& cancel,
                    const PackageProgress& progress) {
    platform::https::Agent agent = release_http_agent(package_timeout_secs);
    platform::Sha256 hash;
    platform::https::PieceFileSink sink(
        file, cancel,
        {.piece_bytes = package_piece_bytes,
         .size = manifest.size,
         .texts = download_texts,
         .on_piece = [&](std::span<const unsigned char> piece, std::uint64_t count) {
             hash.update(piece);
             // The progress callback may be empty, and calling an empty std::function would throw.
             if (progress) progress(count, manifest.size);
         }});
    platform::https::Request request;
    request.url = manifest.url;
    // Settling comes before the count and digest are read, and a failed send or sink ends the
    // fetch here with its own text.
    if (auto settled = sink.settle(agent.send(request, sink, &cancel)); !settled) return settled;
    // Equality also catches a body that ended early, such as 900 bytes of a signed 1,000. The
    // digests are compared as text, so both must be lower-case hexadecimal.
    if (sink.count() != manifest.size || hash.finish_hex() != manifest.sha256) {
        return platform::fail(package_mismatch_message);
    }
    return {};
}

}  // namespace

Result<platform::FileStamp> download_package_file(const std::filesystem::path& path, const Manifest& manifest,
                                                  const platform::CancelFlag& cancel, const PackageProgress& progress) {
    // CreateNew fails when the path already exists, so an older file is never overwritten or
    // continued.
    auto file = platform::File::open(path, {platform::OpenMode::CreateNew, platform::FinalLink::Refuse});
    if (!file) return file.failure();
    if (auto got = fetch_into(file.value(), manifest, cancel, progress); !got) return got.failure();
    if (auto flushed = file->flush_to_disk(); !flushed) return flushed.failure();
    auto status = file->status();
    if (!status) return status.failure();
    return status->stamp;
}

}  // namespace packages
