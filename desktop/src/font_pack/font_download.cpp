#include "font_pack/font_download.h"

#include <span>

#include "font_pack/font_install.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/https.h"
#include "platform/piece_file_sink.h"
#include "platform/result.h"
#include "platform/temp.h"
#include "settings/settings.h"

namespace font_pack {
namespace {

namespace fs = std::filesystem;
using platform::fail;
using platform::Result;
using platform::Status;

constexpr std::chrono::seconds font_overall_timeout{180};
constexpr std::chrono::seconds font_connect_timeout{10};

// The texts of the download's failures.
constexpr platform::https::PieceDownloadTexts download_texts{
    .cancelled = download_cancelled_text,
    .overflow = download_overflow_text,
    .too_long = download_too_long_text,
    .refused = download_refused_text,
    .failed = download_failed_text,
    .interrupted = download_stopped_text,
};

// The archive into `archive`, created new, checked piece by piece as it comes
// and flushed to disk.
Status<> download_archive(const fs::path& archive, const platform::CancelFlag& cancel,
                          const FontDownloadReports& reports) {
    platform::https::Agent agent(platform::https::AgentOptions{
        .user_agent = {}, .overall_timeout = font_overall_timeout, .connect_timeout = font_connect_timeout,
        .roots = settings::trusted_roots()});
    auto file = platform::File::open(archive, {.mode = platform::OpenMode::CreateNew,
                                               .final_link = platform::FinalLink::Refuse});
    if (!file) return file.failure();
    // Written on in pieces of 64 KiB; a piece that would pass the archive's
    // size is never written.
    platform::https::PieceFileSink sink(
        *file, cancel,
        {.piece_bytes = font_download_piece_bytes,
         .size = pack_archive_bytes,
         .texts = download_texts,
         .on_piece = [&](std::span<const unsigned char>, std::uint64_t count) {
             if (reports.progress) reports.progress(count, pack_archive_bytes);
         }});
    platform::https::Request request;
    request.url = settings::service_base() + std::string(font_download_path);
    request.accept_encoding = platform::https::AcceptEncoding::NotSent;  // the request adds no headers
    if (auto settled = sink.settle(agent.send(request, sink, &cancel)); !settled) return settled;
    if (sink.count() != pack_archive_bytes) return fail(download_short_text);
    if (auto flushed = file->flush_to_disk(); !flushed) return flushed.failure();
    file->close();
    if (cancel.raised()) return fail(download_cancelled_text);
    return {};
}

}  // namespace

Result<bool> check_font_pack() {
    auto status = font_pack_status();
    if (!status) return status.failure();
    return status->has_value();
}

Result<FontPackInfo> download_and_install_fonts(const platform::CancelFlag& cancel, const FontDownloadReports& reports,
                                                const EmployeeSessionGate& session_gate) {
    if (auto session = session_gate(); !session) return session.failure();
    if (cancel.raised()) return fail(download_cancelled_text);
    const auto temp = platform::temp_folder();
    if (!temp) return temp.failure();
    // Removed with the archive in it whatever the outcome; marked, so that
    // only the sweep of a later install takes it when this process dies.
    auto folder = platform::TempDir::create_marked_in(*temp, download_folder_form());
    if (!folder) return folder.failure();
    const fs::path archive = folder->path() / "fonts.zip";
    if (auto downloaded = download_archive(archive, cancel, reports); !downloaded) {
        return downloaded.failure();
    }
    if (reports.installing) reports.installing();
    return install_font_pack(archive);
}

}  // namespace font_pack
