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
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "packages/managed_archive.h"
#include "round_stats.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t big_entry_bytes = 1ULL << 30;
constexpr int small_entries = 16'000;
constexpr int default_rounds = 3;

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Text that DEFLATE shrinks to about a third, like program files do.
void write_big_file(const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (std::uint64_t written = 0; written < big_entry_bytes; written += block.size()) {
        for (std::size_t i = 0; i < block.size(); ++i) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            block[i] = static_cast<char>('a' + ((state >> 59) & 0xF));
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

void write_small_files(const fs::path& folder) {
    fs::create_directories(folder / "app");
    for (int i = 0; i < small_entries; ++i) {
        std::ofstream(folder / "app" / ("file" + std::to_string(i) + ".txt")) << "entry " << i << " of the app\n";
    }
}

double seconds_of(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// An empty folder for the next run, with nothing of the last run left to
// write back or discard while it is timed.
void fresh_folder(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    run("sync");
}

double time_unzip(const fs::path& archive, const fs::path& folder) {
    fresh_folder(folder);
    const auto start = Clock::now();
    run("unzip -q " + quoted(archive) + " -d " + quoted(folder) + " && sync -f " + quoted(folder));
    return seconds_of(start);
}

double time_managed(const char* label, const fs::path& archive, const fs::path& folder) {
    fresh_folder(folder);
    const auto start = Clock::now();
    auto extracted = packages::extract_managed_zip(archive, folder);
    const double seconds = seconds_of(start);
    if (!extracted) {
        std::fprintf(stderr, "%s: %s\n", label, extracted.error().message.c_str());
        std::exit(1);
    }
    return seconds;
}

void compare(const char* label, const fs::path& archive, const fs::path& work, int rounds) {
    const fs::path by_unzip = work / "by-unzip";
    const fs::path by_managed = work / "by-managed";
    run("cat " + quoted(archive) + " > /dev/null");
    const auto times = bench::alternate_rounds(rounds, {
        [&] { return time_unzip(archive, by_unzip); },
        [&] { return time_managed(label, archive, by_managed); },
    });
    // Both sides must have made the same tree, or the times say nothing.
    run("diff -rq " + quoted(by_unzip) + " " + quoted(by_managed));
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
    std::string pattern = (base / "bench-managed-extract-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path work = pattern;

    write_big_file(work / "big.bin");
    run("cd " + quoted(work) + " && zip -q -1 big.zip big.bin && rm big.bin");
    write_small_files(work / "small");
    // -D: no folder entries, so the archive holds exactly the 16,000 files.
    run("cd " + quoted(work / "small") + " && zip -q -r -D ../small.zip app && cd .. && rm -rf small");

    compare("one 1 GiB entry", work / "big.zip", work, rounds);
    compare("16,000 small entries", work / "small.zip", work, rounds);
    fs::remove_all(work);
    return 0;
}
