// SHA-256 of a 1 GiB package file by the hub's streamed `sha256_file_hex`
// against `sha256sum` on the same file in the same run. The file is made in
// a temporary folder, removed at the end. Each side runs `rounds` times
// after one warm-up read, alternating; the best time of each counts.
//   bench_sha256_file [rounds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "command_digest.h"
#include "platform/files.h"
#include "platform/sha256.h"
#include "platform/temp.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t file_bytes = 1ull << 30;
constexpr std::size_t block_bytes = 1 << 20;
constexpr int default_rounds = 3;

bool make_file(const std::filesystem::path& path) {
    auto file = platform::File::open(path, platform::OpenOptions{platform::OpenMode::CreateNew});
    if (!file) return false;
    std::vector<unsigned char> block(block_bytes);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::uint64_t written = 0; written < file_bytes; written += block_bytes) {
        for (unsigned char& b : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            b = static_cast<unsigned char>(state);
        }
        if (!file->write_all(block)) return false;
    }
    return true;
}

// The digest `sha256sum` prints for the file.
std::optional<std::string> sha256sum(const std::filesystem::path& path) {
    return bench::digest_printed_by("sha256sum '" + path.string() + "'");
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : default_rounds;
    auto folder = platform::TempDir::create_in(std::filesystem::temp_directory_path(), {"savoli-sha256-bench-", "", 6});
    if (!folder) {
        std::fprintf(stderr, "cannot make a temporary folder: %s\n", folder.error().message.c_str());
        return 1;
    }
    const auto path = folder->path() / "package.bin";
    if (!make_file(path)) {
        std::fprintf(stderr, "cannot write the 1 GiB file\n");
        return 1;
    }

    auto ours = platform::sha256_file_hex(path);  // warm-up, and the digest to compare
    const auto theirs = sha256sum(path);
    if (!ours || !theirs || *ours != *theirs) {
        std::fprintf(stderr, "the two digests differ or one failed\n");
        return 1;
    }
    double best_ours = 1e9, best_theirs = 1e9;
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        if (!platform::sha256_file_hex(path)) return 1;
        best_ours = std::min(best_ours, seconds(Clock::now() - start));
        start = Clock::now();
        if (!sha256sum(path)) return 1;
        best_theirs = std::min(best_theirs, seconds(Clock::now() - start));
    }
    const double gib = static_cast<double>(file_bytes) / (1 << 30);
    std::printf("sha256_file_hex: %.3f s (%.2f GiB/s)\n", best_ours, gib / best_ours);
    std::printf("sha256sum:       %.3f s (%.2f GiB/s)\n", best_theirs, gib / best_theirs);
    std::printf("ratio (sha256sum time / sha256_file_hex time): %.2f (goal >= 0.90)\n", best_theirs / best_ours);
    return 0;
}
