// Managed extraction against Info-ZIP's unzip on the same archives in the
// same run: one 1 GiB entry, and 16,000 small entries. Both write into a
// fresh folder on the same file system; the managed extraction also flushes
// every file to disk, as an install must before "current" names it.
//   bench_managed_extract [folder]   (default: the system's temporary folder)
// Prints each case's times and the ratio unzip / managed (goal >= 0.9).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "packages/managed_archive.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t big_entry_bytes = 1ULL << 30;
constexpr int small_entries = 16'000;

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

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

void compare(const char* label, const fs::path& archive, const fs::path& work) {
    const fs::path by_unzip = work / "by-unzip";
    const fs::path by_managed = work / "by-managed";
    fs::remove_all(by_unzip);
    fs::remove_all(by_managed);
    fs::create_directories(by_managed);
    run("sync");

    auto start = Clock::now();
    run("unzip -q '" + archive.string() + "' -d '" + by_unzip.string() + "'");
    const double unzip_seconds = seconds_of(start);
    run("sync");

    start = Clock::now();
    auto extracted = packages::extract_managed_zip(archive, by_managed);
    const double managed_seconds = seconds_of(start);
    if (!extracted) {
        std::fprintf(stderr, "%s: %s\n", label, extracted.error().message.c_str());
        std::exit(1);
    }
    std::printf("%-22s unzip %7.3f s  managed %7.3f s  ratio %.2f\n", label, unzip_seconds, managed_seconds,
                unzip_seconds / managed_seconds);
    fs::remove_all(by_unzip);
    fs::remove_all(by_managed);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    std::string pattern = (base / "bench-managed-extract-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path work = pattern;

    write_big_file(work / "big.bin");
    run("cd '" + work.string() + "' && zip -q -1 big.zip big.bin && rm big.bin");
    write_small_files(work / "small");
    // -D: no folder entries, so the archive holds exactly the 16,000 files.
    run("cd '" + (work / "small").string() + "' && zip -q -r -D ../small.zip app && cd .. && rm -rf small");

    compare("one 1 GiB entry", work / "big.zip", work);
    compare("16,000 small entries", work / "small.zip", work);
    fs::remove_all(work);
    return 0;
}
