#include "packages/package_download.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "packages/error_text.h"
#include "packages/release_feed.h"
#include "platform/https.h"
#include "platform/sha256.h"

namespace packages {
namespace {

using platform::Result;
using platform::Status;

// Takes the body as the transfer delivers it and hands it on in pieces of
// 64 KiB: each piece is checked against the signed size, written to the
// file and fed to the checksum, in one pass.
class PackageSink final : public platform::https::BodySink {
public:
    PackageSink(platform::File& file, const platform::CancelFlag& cancel, const PackageProgress& progress,
                std::uint64_t size)
        : file_(file), cancel_(cancel), progress_(progress), size_(size) {}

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
        if (!cancel_.raised()) return false;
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
        if (progress_) progress_(count_, size_);
        return true;
    }

    platform::File& file_;
    const platform::CancelFlag& cancel_;
    const PackageProgress& progress_;
    std::uint64_t size_;
    std::array<unsigned char, package_piece_bytes> piece_{};
    std::size_t filled_ = 0;
    std::uint64_t count_ = 0;
    platform::Sha256 hash_;
    std::optional<std::uint16_t> status_;
    std::optional<platform::Error> failure_;
};

// The package fetched into `file`, checked as it arrives.
Status<> fetch_into(platform::File& file, const Manifest& manifest, const platform::CancelFlag& cancel,
                    const PackageProgress& progress) {
    platform::https::Agent agent = release_http_agent(package_timeout_secs);
    PackageSink sink(file, cancel, progress, manifest.size);
    platform::https::Request request;
    request.url = manifest.url;
    auto sent = agent.send(request, sink, &cancel);
    if (sink.failure()) return platform::fail(*sink.failure());
    if (!sent) {
        const auto kind = sent.error().kind;
        if (kind == platform::https::TransportErrorKind::BodyTooLarge) return fail_with(package_over_signed_size_message);
        if (kind == platform::https::TransportErrorKind::Cancelled && cancel.raised()) {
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

}  // namespace

Result<platform::FileStamp> download_package_file(const std::filesystem::path& path, const Manifest& manifest,
                                                  const platform::CancelFlag& cancel, const PackageProgress& progress) {
    auto file = platform::File::open(path, {platform::OpenMode::CreateNew, platform::FinalLink::Refuse});
    if (!file) return platform::fail(platform::Error(file.error()));
    if (auto got = fetch_into(file.value(), manifest, cancel, progress); !got) return platform::fail(got.error());
    if (auto flushed = file->flush_to_disk(); !flushed) return platform::fail(platform::Error(flushed.error()));
    auto status = file->status();
    if (!status) return platform::fail(platform::Error(status.error()));
    return status->stamp;
}

}  // namespace packages
