#include "font_pack/font_download.h"

#include <algorithm>
#include <array>
#include <limits>

#include "packages/error_text.h"
#include "font_pack/font_install.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/https.h"
#include "platform/temp.h"
#include "settings/settings.h"

namespace font_pack {
namespace {

namespace fs = std::filesystem;
using packages::fail_with;
using platform::Result;
using platform::Status;

constexpr std::chrono::seconds font_overall_timeout{180};
constexpr std::chrono::seconds font_connect_timeout{10};

// Takes the body as it arrives and writes it on in pieces of 64 KiB; a
// piece that would pass the archive's size is never written.
class ArchiveSink final : public platform::https::BodySink {
public:
    ArchiveSink(platform::File& file, const platform::CancelFlag& cancel, const FontDownloadReports& reports)
        : file_(file), cancel_(cancel), reports_(reports) {}

    void begin(std::uint16_t status) override { status_ = status; }
    std::optional<std::size_t> limit() const override { return static_cast<std::size_t>(pack_archive_bytes); }

    bool accept(std::span<const unsigned char> chunk) override {
        if (status_ != 200) return false;
        while (!chunk.empty()) {
            if (filled_ == 0 && cancelled()) return false;
            const std::size_t taken = std::min(piece_.size() - filled_, chunk.size());
            std::copy_n(chunk.begin(), taken, piece_.begin() + static_cast<std::ptrdiff_t>(filled_));
            filled_ += taken;
            chunk = chunk.subspan(taken);
            if (filled_ == piece_.size() && !take_piece()) return false;
        }
        return true;
    }

    // The last partial piece; the end of the body follows it.
    bool finish() { return (filled_ == 0 || take_piece()) && !cancelled(); }

    std::optional<std::uint16_t> status() const { return status_; }
    const std::optional<std::string>& failure() const { return failure_; }
    std::uint64_t count() const { return count_; }

private:
    bool cancelled() {
        if (!cancel_.raised()) return false;
        failure_ = std::string(download_cancelled_text);
        return true;
    }

    bool take_piece() {
        if (cancelled()) return false;
        const std::span<const unsigned char> piece(piece_.data(), filled_);
        filled_ = 0;
        if (count_ > std::numeric_limits<std::uint64_t>::max() - piece.size()) {
            failure_ = std::string(download_overflow_text);
            return false;
        }
        count_ += piece.size();
        if (count_ > pack_archive_bytes) {
            failure_ = std::string(download_too_long_text);
            return false;
        }
        if (auto written = file_.write_all(piece); !written) {
            failure_ = written.error().message;
            return false;
        }
        if (reports_.progress) reports_.progress(count_, pack_archive_bytes);
        return true;
    }

    platform::File& file_;
    const platform::CancelFlag& cancel_;
    const FontDownloadReports& reports_;
    std::array<unsigned char, font_download_piece_bytes> piece_{};
    std::size_t filled_ = 0;
    std::uint64_t count_ = 0;
    std::optional<std::uint16_t> status_;
    std::optional<std::string> failure_;
};

// Steps 4 to 8: the archive into `archive`, flushed to disk.
Status<> download_archive(const fs::path& archive, const platform::CancelFlag& cancel,
                          const FontDownloadReports& reports) {
    platform::https::Agent agent(platform::https::AgentOptions{
        .user_agent = {}, .overall_timeout = font_overall_timeout, .connect_timeout = font_connect_timeout,
        .roots = settings::trusted_roots()});
    auto file = platform::File::open(archive, {.mode = platform::OpenMode::CreateNew,
                                               .final_link = platform::FinalLink::Refuse});
    if (!file) return platform::fail(file.error());
    ArchiveSink sink(*file, cancel, reports);
    platform::https::Request request;
    request.url = settings::service_base() + std::string(font_download_path);
    auto sent = agent.send(request, sink, &cancel);
    if (sink.failure()) return fail_with(*sink.failure());
    if (!sent) {
        using Kind = platform::https::TransportErrorKind;
        const Kind kind = sent.error().kind;
        if (kind == Kind::BodyTooLarge) return fail_with(download_too_long_text);
        if (kind == Kind::Cancelled && cancel.raised()) return fail_with(download_cancelled_text);
        if (sink.status() && *sink.status() != 200) return fail_with(download_refused_text);
        return fail_with(sink.status() ? download_stopped_text : download_failed_text);
    }
    if (sent->status != 200) return fail_with(download_refused_text);
    if (!sink.finish()) return fail_with(sink.failure() ? *sink.failure() : std::string(download_stopped_text));
    if (sink.count() != pack_archive_bytes) return fail_with(download_short_text);
    if (auto flushed = file->flush_to_disk(); !flushed) return platform::fail(flushed.error());
    file->close();
    if (cancel.raised()) return fail_with(download_cancelled_text);
    return {};
}

}  // namespace

Result<bool> check_font_pack() {
    auto status = font_pack_status();
    if (!status) return platform::fail(status.error());
    return status->has_value();
}

Result<FontPackInfo> download_and_install_fonts(const platform::CancelFlag& cancel, const FontDownloadReports& reports,
                                                const EmployeeSessionGate& session_gate) {
    if (auto session = session_gate(); !session) return fail_with(session.error());
    if (cancel.raised()) return fail_with(download_cancelled_text);
    const auto temp = platform::temp_folder();
    if (!temp) return fail_with(temp_folder_missing_text);
    // Removed with the archive in it whatever the outcome.
    auto folder = platform::TempDir::create_in(*temp, platform::TempName{"savoli-font-download-", "", 6});
    if (!folder) return platform::fail(folder.error());
    const fs::path archive = folder->path() / "fonts.zip";
    if (auto downloaded = download_archive(archive, cancel, reports); !downloaded) {
        return platform::fail(downloaded.error());
    }
    if (reports.installing) reports.installing();
    return install_font_pack(archive);
}

}  // namespace font_pack
