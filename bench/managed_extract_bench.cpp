// Managed extraction against Info-ZIP's unzip on the same archives in the
// same run: one 1 GiB entry, and 16,000 small entries. Like is compared with
// like: the same archive, already in the page cache for both (zip has just
// written it and it is read once before timing); a fresh empty folder on the
// same file system for each run; and both sides end with their files on
// disk: the managed extraction flushes them, as an install must before
// "current" names them, and unzip is followed by `sync -f` on its folder,
// the same one flush of the file system. Each round runs both, alternating
// which goes first; the medians of each side and their spread count.
//   bench_managed_extract [rounds] [folder]   (default 3 rounds, the system's temporary folder)
// Prints each case's times and the ratio unzip / managed (goal >= 0.9).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "extract_archives.h"
#include "packages/managed_archive.h"
#include "round_stats.h"

namespace {

namespace fs = std::filesystem;

constexpr int default_rounds = 3;

double time_managed(const char* label, const fs::path& archive, const fs::path& folder) {
    bench::fresh_folder(folder);
    const auto start = std::chrono::steady_clock::now();
    auto extracted = packages::extract_managed_zip(archive, folder);
    const double seconds = bench::seconds_since(start);
    if (!extracted) {
        std::fprintf(stderr, "%s: %s\n", label, extracted.error().message.c_str());
        std::exit(1);
    }
    return seconds;
}

void compare(const char* label, const fs::path& archive, const fs::path& work, int rounds) {
    const fs::path by_unzip = work / "by-unzip";
    const fs::path by_managed = work / "by-managed";
    bench::read_into_cache(archive);
    const auto times = bench::alternate_rounds(rounds, {
        [&] { return bench::time_unzip(archive, by_unzip); },
        [&] { return time_managed(label, archive, by_managed); },
    });
    if (!bench::same_tree(by_unzip, by_managed)) std::exit(1);
    std::printf("%-22s unzip %s s  managed %s s  ratio %s  (medians of %d, spread in brackets)\n", label,
                bench::shown(bench::spread_of(times[0]), 3).c_str(), bench::shown(bench::spread_of(times[1]), 3).c_str(),
                bench::shown(bench::ratio_per_round(times[0], times[1])).c_str(), rounds);
    fs::remove_all(by_unzip);
    fs::remove_all(by_managed);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : default_rounds;
    const fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
    // The ZIP reader turns every entry's DOS time into local time as it reads
    // the directory, and without TZ the C library checks /etc/localtime again
    // for each one; unzip reads the zone once. The same zone, read once,
    // gives both sides the same footing.
    setenv("TZ", ":/etc/localtime", 0);
    const fs::path work = bench::make_work_folder(base, "bench-managed-extract");
    const fs::path big = bench::make_big_archive(work);
    const fs::path small = bench::make_small_archive(work);
    compare("one 1 GiB entry", big, work, rounds);
    compare("16,000 small entries", small, work, rounds);
    fs::remove_all(work);
    return 0;
}
