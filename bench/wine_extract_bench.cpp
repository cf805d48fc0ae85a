// The Windows program's managed extraction under Wine against Info-ZIP's
// unzip on the same archives in the same run (extract_archives.h): one 1 GiB
// entry, and 16,000 small entries. The Windows build flushes every file it
// writes (FlushFileBuffers, an fsync of that file under Wine) where the Linux
// build flushes the file system once for the whole install, which
// bench_managed_extract measures: with many small files those flushes are
// most of what a Windows user waits for, and only the Windows build's own
// code makes them. Its side is the Windows build's
// bench/managed_extract_probe.exe, which runs the install's extraction and
// times it itself, so Wine's start is not counted; it is printed apart, as
// the probe process's run from its start to its exit less the probe's own
// time. The baseline is unzip followed by `sync -f` on its folder, one flush.
// Like is compared with like: the same archive, in the page cache for both; a
// fresh empty folder on the same file system for each run; both sides end
// with their files on disk. The Wine prefix is made and its server started
// before any round, and the probe runs once untimed first (it loads the
// program and Wine's libraries, then stops at its usage message). Rounds
// alternate which side goes first; medians with their spread count, and
// ratios are taken round by round.
//   build/bench/bench_wine_extract BUILD-WINDOWS [rounds] [big|small|both] [folder]
// (default 3 rounds, both cases, the system's temporary folder). Prints each
// case's times, the ratio unzip / Windows managed, and each side's flushes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "extract_archives.h"
#include "round_stats.h"
#include "shell/tests/process.h"
#include "wine_prefix.h"

namespace {

namespace fs = std::filesystem;

constexpr int default_rounds = 3;
constexpr auto extraction_limit = std::chrono::minutes(15);
// The probe's answer to a call without its two arguments.
constexpr int usage_status = 64;

// The same file as Wine's drive Z:, the root of the Linux file system, names it.
std::string windows_path(const fs::path& path) {
    std::string name = "Z:" + fs::absolute(path).string();
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

// One run of the probe: its own seconds, and Wine's around them.
struct ProbeRun {
    double extraction = 0;
    double wine = 0;
};

class WineExtraction {
public:
    explicit WineExtraction(fs::path probe)
        : probe_(std::move(probe)), prefix_(fs::temp_directory_path(), "wine-extract", WITH_WINE, "") {}

    // The prefix and its server up, and one untimed run of the probe.
    bool start() {
        if (!prefix_.start()) return false;
        shell_test::Process warm("/usr/bin/wine", prefix_.options({probe_.string()}));
        const std::optional<shell_test::ProcessResult> ended = warm.wait_for(extraction_limit);
        if (!ended || ended->status != usage_status) {
            std::fprintf(stderr, "%s did not start under Wine\n", probe_.string().c_str());
            return false;
        }
        return true;
    }

    ProbeRun extract(const fs::path& archive, const fs::path& folder) const {
        bench::fresh_folder(folder);
        const auto start = std::chrono::steady_clock::now();
        shell_test::Process probe("/usr/bin/wine",
                                  prefix_.options({probe_.string(), windows_path(archive), windows_path(folder)}));
        std::optional<shell_test::ProcessResult> ended = probe.wait_for(extraction_limit);
        const double whole = bench::seconds_since(start);
        if (!ended) {
            probe.kill_and_wait();
            std::fprintf(stderr, "the probe did not end\n");
            std::exit(1);
        }
        double seconds = 0;
        if (ended->status != 0 || std::sscanf(ended->out.c_str(), "seconds %lf", &seconds) != 1) {
            std::fprintf(stderr, "the probe: exit status %d\n%s%s", ended->status, ended->out.c_str(), ended->err.c_str());
            std::exit(1);
        }
        return {seconds, whole - seconds};
    }

private:
    fs::path probe_;
    bench::WinePrefix prefix_;
};

std::size_t file_count(const fs::path& folder) {
    std::size_t count = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) count += entry.is_regular_file();
    return count;
}

void compare(const char* label, const fs::path& archive, const fs::path& work, const WineExtraction& wine, int rounds) {
    const fs::path by_unzip = work / "by-unzip";
    const fs::path by_wine = work / "by-wine";
    bench::read_into_cache(archive);
    std::vector<double> wine_starts;
    const auto times = bench::alternate_rounds(rounds, {
        [&] { return bench::time_unzip(archive, by_unzip); },
        [&] {
            const ProbeRun run = wine.extract(archive, by_wine);
            wine_starts.push_back(run.wine);
            return run.extraction;
        },
    });
    bench::check_same_tree(by_unzip, by_wine);
    const std::size_t files = file_count(by_wine);
    std::printf("%-22s unzip + sync -f %s s  Windows managed under Wine %s s  ratio %s  (medians of %d, spread in brackets)\n",
                label, bench::shown(bench::spread_of(times[0]), 3).c_str(),
                bench::shown(bench::spread_of(times[1]), 3).c_str(),
                bench::shown(bench::ratio_per_round(times[0], times[1])).c_str(), rounds);
    std::printf("%-22s flushes: unzip 1 (sync -f of its folder), Windows managed %zu (one per file, %zu files)\n", "", files,
                files);
    std::printf("%-22s Wine's start and exit around the probe, not counted above: %s s\n", "",
                bench::shown(bench::spread_of(wine_starts), 3).c_str());
    std::fflush(stdout);
    fs::remove_all(by_unzip);
    fs::remove_all(by_wine);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s BUILD-WINDOWS [rounds] [big|small|both] [folder]\n", argv[0]);
        return 64;
    }
    const fs::path probe = fs::absolute(argv[1]) / "bench" / "managed_extract_probe.exe";
    if (!fs::is_regular_file(probe)) {
        std::fprintf(stderr, "no %s: build the Windows program first (scripts/build-windows)\n", probe.string().c_str());
        return 1;
    }
    const int rounds = bench::rounds_argument(argc, argv, 2, default_rounds);
    const std::string cases = argc > 3 ? argv[3] : "both";
    if (cases != "big" && cases != "small" && cases != "both") {
        std::fprintf(stderr, "the case is big, small or both, not %s\n", cases.c_str());
        return 64;
    }
    const fs::path base = argc > 4 ? fs::path(argv[4]) : fs::temp_directory_path();
    // The baseline as bench_managed_extract runs it, with the zone read once.
    setenv("TZ", ":/etc/localtime", 0);

    WineExtraction wine(probe);
    if (!wine.start()) return 1;
    const fs::path work = bench::make_work_folder(base, "bench-wine-extract");
    if (cases != "small") compare("one 1 GiB entry", bench::make_big_archive(work), work, wine, rounds);
    if (cases != "big") compare("16,000 small entries", bench::make_small_archive(work), work, wine, rounds);
    fs::remove_all(work);
    return 0;
}
