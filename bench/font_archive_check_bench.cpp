// The font pack's archive check (the archive's digest, then every entry
// expanded and hashed in memory: 327 files, 47 MB) against `sha256sum` over
// the same 327 files on disk, in the same run. The files are written to a
// temporary folder once and removed at the end. Each side runs `rounds`
// times after one warm-up, alternating; the best time of each counts.
//   bench_font_archive_check ARCHIVE [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "font_pack/font_archive.h"
#include "font_pack/font_manifest.h"
#include "platform/files.h"
#include "platform/temp.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int default_rounds = 3;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// sha256sum over every file below `root`, in one process.
bool sha256sum_all(const std::filesystem::path& root) {
    const std::string command = "cd '" + root.string() + "' && find families -type f -print0 | xargs -0 sha256sum";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    char buffer[4096];
    std::size_t lines = 0;
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) ++lines;
    return ::pclose(pipe) == 0 && lines == font_pack::pack_entry_count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: bench_font_archive_check ARCHIVE [rounds]\n", stderr);
        return 64;
    }
    const std::filesystem::path archive = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : default_rounds;
    auto manifest = font_pack::load_font_manifest();
    if (!manifest) {
        std::fprintf(stderr, "manifest: %s\n", manifest.error().message.c_str());
        return 1;
    }
    auto files = font_pack::verify_font_archive(archive, manifest->files);
    if (!files) {
        std::fprintf(stderr, "archive: %s\n", files.error().message.c_str());
        return 1;
    }
    auto folder = platform::TempDir::create_in(std::filesystem::temp_directory_path(), {"font-bench-", "", 6});
    if (!folder) return 1;
    std::uint64_t content_bytes = 0;
    for (const auto& [name, content] : *files) {
        if (name == font_pack::manifest_file_name) continue;
        const auto target = folder->path() / name;
        if (!platform::create_directories(target.parent_path())) return 1;
        auto file = platform::File::open(target, {.mode = platform::OpenMode::CreateNew});
        if (!file || !file->write_all(content)) return 1;
        content_bytes += content.size();
    }
    files->clear();

    Clock::duration best_check = Clock::duration::max(), best_sum = Clock::duration::max();
    for (int round = 0; round <= rounds; ++round) {
        auto start = Clock::now();
        if (!font_pack::verify_font_archive(archive, manifest->files)) return 1;
        const auto check = Clock::now() - start;
        start = Clock::now();
        if (!sha256sum_all(folder->path())) return 1;
        const auto sum = Clock::now() - start;
        if (round == 0) continue;  // warm-up
        best_check = std::min(best_check, check);
        best_sum = std::min(best_sum, sum);
    }
    const double mb = static_cast<double>(content_bytes) / 1e6;
    std::printf("archive check: %.3f s for %.1f MB in 327 files: %.0f MB/s\n", seconds(best_check), mb,
                mb / seconds(best_check));
    std::printf("sha256sum:     %.3f s for the same files on disk: %.0f MB/s\n", seconds(best_sum),
                mb / seconds(best_sum));
    std::printf("ratio (check time / sha256sum time): %.2f\n", seconds(best_check) / seconds(best_sum));
    return 0;
}
