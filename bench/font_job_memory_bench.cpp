// What the font pack job itself holds at its peak: one download of the
// archive from the stand-in service over loopback HTTPS and its install into
// a scratch LOCALAPPDATA, against reading the same archive file into memory
// and hashing it (the least a check of it in memory holds), in the same run.
// Each side runs in a fresh process of its own (this program, started
// again), which counts its resident peak above where it stood when the work
// began. Rounds alternate which side goes first; medians and their spread
// count.
//   bench_font_job_memory [rounds]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "font_pack/font_download.h"
#include "font_pack/font_manifest.h"
#include "platform/files.h"
#include "platform/sha256.h"
#include "platform/temp.h"
#include "round_stats.h"
#include "stand_in_services.h"

namespace {

namespace fs = std::filesystem;

constexpr int default_rounds = 5;

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
        }
    }
    return -1;
}

// Runs `work` with the peak reset to what is resident now; prints the peak
// above that in KiB, or fails.
template <class Work>
int print_peak_above_start(Work work) {
    const long start = status_kib("VmRSS");
    if (start < 0) return 1;
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from what is resident now
    if (!work()) return 1;
    std::printf("%ld\n", status_kib("VmHWM") - start);
    return 0;
}

// LOCALAPPDATA and the temporary folder inside `scratch`, as the font tests have them.
int job_main(const std::filesystem::path& scratch) {
    setenv("LOCALAPPDATA", (scratch / "local").c_str(), 1);
    setenv("TMPDIR", (scratch / "temp").c_str(), 1);
    return print_peak_above_start([] {
        auto installed = font_pack::download_and_install_fonts(platform::CancelFlag(), {},
                                                               [] { return platform::Status<std::string>{}; });
        if (!installed) std::fprintf(stderr, "the font job failed: %s\n", installed.error().message.c_str());
        return installed && !installed->already_installed;
    });
}

int read_main(const char* archive) {
    return print_peak_above_start([archive] {
        auto bytes = platform::read_all_capped(archive, font_pack::pack_archive_bytes);
        return bytes && platform::sha256_hex(*bytes) == font_pack::built_in_archive_digest();
    });
}

// This program again in `mode`; its peak in MiB, or none.
std::optional<double> peak_of(const fs::path& self, const std::string& mode, const std::string& argument) {
    const std::string command = "'" + self.string() + "' " + mode + " '" + argument + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    long kib = -1;
    const bool read = std::fscanf(pipe, "%ld", &kib) == 1;
    if (::pclose(pipe) != 0 || !read) return std::nullopt;
    return static_cast<double>(kib) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "job") return job_main(argv[2]);
    if (argc == 3 && std::string_view(argv[1]) == "read") return read_main(argv[2]);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : default_rounds;

    const dev::DevServices services = bench::started_services();
    auto scratch = platform::TempDir::create_in(fs::temp_directory_path(), {"font-job-memory-", "", 6});
    if (!scratch) return 1;
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path archive = fs::path(SAVOLI_FONT_PACK_DIR) / "savoli-google-thai-fonts-2026.11.09.1.zip";

    int job_runs = 0;
    const auto times = bench::alternate_rounds(rounds, {
        [&] {
            // A fresh LOCALAPPDATA each time, so that every run installs.
            const fs::path run = scratch->path() / ("run-" + std::to_string(job_runs++));
            fs::create_directories(run / "local");
            fs::create_directories(run / "temp");
            auto peak = peak_of(self, "job", run.string());
            fs::remove_all(run);
            if (!peak) std::exit(1);
            return *peak;
        },
        [&] {
            auto peak = peak_of(self, "read", archive.string());
            if (!peak) std::exit(1);
            return *peak;
        },
    });
    std::printf("resident peak above the start, medians of %d rounds, spread in brackets\n", rounds);
    std::printf("font job (download and install):    %s MiB\n", bench::shown(bench::spread_of(times[0]), 1).c_str());
    std::printf("the archive read into memory:       %s MiB\n", bench::shown(bench::spread_of(times[1]), 1).c_str());
    std::printf("ratio job / archive in memory:      %s\n", bench::shown(bench::ratio_per_round(times[0], times[1])).c_str());
    return 0;
}
