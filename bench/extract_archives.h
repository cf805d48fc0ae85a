// What the extraction benches share: the two archives they extract (one
// 1 GiB entry; 16,000 small entries, made with Info-ZIP's zip), a fresh
// folder for each run, and the baseline, Info-ZIP's unzip followed by
// `sync -f` on its folder, one flush of the file system for the whole
// archive.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

inline constexpr std::uint64_t big_entry_bytes = 1ULL << 30;
inline constexpr int small_entries = 16'000;

// Runs a shell command; whether it succeeded, with a message when it did not.
inline bool run_command(const std::string& command) {
    if (std::system(command.c_str()) == 0) return true;
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    return false;
}

// The same, where the bench stops when it fails.
inline void run_or_exit(const std::string& command) {
    if (!run_command(command)) std::exit(1);
}

inline std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The archive of one 1 GiB entry of text that DEFLATE shrinks to about a
// third, like program files do, made in `work` as big.zip.
inline std::filesystem::path make_big_archive(const std::filesystem::path& work) {
    {
        std::ofstream out(work / "big.bin", std::ios::binary);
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
    run_or_exit("cd " + quoted(work) + " && zip -q -1 big.zip big.bin && rm big.bin");
    return work / "big.zip";
}

// The archive of 16,000 small files in one folder, made in `work` as small.zip.
inline std::filesystem::path make_small_archive(const std::filesystem::path& work) {
    const std::filesystem::path folder = work / "small";
    std::filesystem::create_directories(folder / "app");
    for (int i = 0; i < small_entries; ++i) {
        std::ofstream(folder / "app" / ("file" + std::to_string(i) + ".txt")) << "entry " << i << " of the app\n";
    }
    // -D: no folder entries, so the archive holds exactly the 16,000 files.
    run_or_exit("cd " + quoted(folder) + " && zip -q -r -D ../small.zip app && cd .. && rm -rf small");
    return work / "small.zip";
}

// A new folder of the bench's own in `base`, named after `name`.
inline std::filesystem::path make_work_folder(const std::filesystem::path& base, const std::string& name) {
    std::string pattern = (base / (name + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return pattern;
}

// An empty folder for the next run, with nothing of the last run left to
// write back or discard while it is timed.
inline void fresh_folder(const std::filesystem::path& folder) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    run_or_exit("sync");
}

// The archive read once, so that every side finds it in the page cache.
inline void read_into_cache(const std::filesystem::path& archive) { run_or_exit("cat " + quoted(archive) + " > /dev/null"); }

// The baseline's seconds: unzip into a fresh `folder`, then one flush.
inline double time_unzip(const std::filesystem::path& archive, const std::filesystem::path& folder) {
    fresh_folder(folder);
    const auto start = std::chrono::steady_clock::now();
    run_or_exit("unzip -q " + quoted(archive) + " -d " + quoted(folder) + " && sync -f " + quoted(folder));
    return seconds_since(start);
}

// Both sides must have made the same tree, or the times say nothing.
inline bool same_tree(const std::filesystem::path& one, const std::filesystem::path& other) {
    return run_command("diff -rq " + quoted(one) + " " + quoted(other));
}

}  // namespace bench
