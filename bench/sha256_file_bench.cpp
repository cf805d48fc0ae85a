// SHA-256 of a 1 GiB package file by the hub's streamed `sha256_file_hex`
// against `sha256sum` on the same file in the same run. The file is made in
// a temporary folder, removed at the end. `openssl dgst -sha256` runs beside
// them as a second baseline: sha256sum can run at a fraction of OpenSSL's
// speed, so the faster tool is the fair comparison. Each side runs `rounds` times
// after one warm-up read, in alternating rounds; medians and their spread count.
//   bench_sha256_file [rounds]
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
#include "round_stats.h"

namespace {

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

// The digest `openssl dgst -sha256` prints for the file (-r puts it first).
std::optional<std::string> openssl_dgst(const std::filesystem::path& path) {
    return bench::digest_printed_by("openssl dgst -sha256 -r '" + path.string() + "'");
}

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
    const auto openssl = openssl_dgst(path);
    if (!ours || !theirs || !openssl || *ours != *theirs || *ours != *openssl) {
        std::fprintf(stderr, "the digests differ or one failed\n");
        return 1;
    }
    const auto times = bench::alternate_rounds(rounds, {
        bench::timed([&] { return platform::sha256_file_hex(path).ok(); }, 1),
        bench::timed([&] { return sha256sum(path).has_value(); }, 1),
        bench::timed([&] { return openssl_dgst(path).has_value(); }, 1),
    });
    const auto ours_s = bench::spread_of(times[0]);
    const auto theirs_s = bench::spread_of(times[1]);
    const auto openssl_s = bench::spread_of(times[2]);
    const double gib = static_cast<double>(file_bytes) / (1 << 30);
    std::printf("medians of %d rounds, spread in brackets\n", rounds);
    std::printf("sha256_file_hex: %s s (%.2f GiB/s)\n", bench::shown(ours_s, 3).c_str(), gib / ours_s.median);
    std::printf("sha256sum:       %s s (%.2f GiB/s)\n", bench::shown(theirs_s, 3).c_str(), gib / theirs_s.median);
    std::printf("openssl dgst:    %s s (%.2f GiB/s)\n", bench::shown(openssl_s, 3).c_str(), gib / openssl_s.median);
    std::printf("ratio (sha256sum time / sha256_file_hex time):    %s (goal >= 0.90)\n",
                bench::shown(bench::ratio_per_round(times[1], times[0])).c_str());
    std::printf("ratio (openssl dgst time / sha256_file_hex time): %s (goal >= 0.90)\n",
                bench::shown(bench::ratio_per_round(times[2], times[0])).c_str());
    return 0;
}
