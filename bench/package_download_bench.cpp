// Download plus SHA-256 of a 1 GiB package over loopback HTTPS by the
// install job's own download path (new file, 64 KiB pieces, running digest,
// size and digest check, flush to disk) against `curl | sha256sum` of the
// same URL in the same run, and against `curl | openssl dgst -sha256`, the
// faster digest a user may pipe into instead. The stand-in release service streams a
// generated package and publishes its size and digest in a signed stable
// release, which the hub fetches and verifies as an install would. Each side
// runs `rounds` times after one warm-up, in alternating rounds; medians and
// their spread count. Resident memory is shown before the first and after the last
// download: it stays flat whatever the package's size. The package is stored
// in a new folder in `folder` (default: the temporary folder); the flush to
// disk counts, so a busy disk shows in the figures.
//   bench_package_download [rounds] [folder]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "command_digest.h"
#include "packages/app_table.h"
#include "packages/package_download.h"
#include "packages/release_feed.h"
#include "platform/temp.h"
#include "round_stats.h"
#include "stand_in_services.h"

namespace {

constexpr std::uint64_t package_bytes = 1ull << 30;
constexpr int default_rounds = 3;

// The process's resident set and its peak, in MiB, as the kernel counts them.
std::string resident_memory() {
    std::ifstream status("/proc/self/status");
    std::string line, rss = "?", peak = "?";
    while (std::getline(status, line)) {
        const auto value = [&] { return std::to_string(std::strtoull(line.c_str() + 6, nullptr, 10) / 1024); };
        if (line.starts_with("VmRSS:")) rss = value();
        if (line.starts_with("VmHWM:")) peak = value();
    }
    return rss + " MiB (peak so far " + peak + " MiB)";
}

// One download by the job's path into a new file, removed afterwards.
bool hub_download(const std::filesystem::path& folder, const packages::Manifest& manifest) {
    const auto path = folder / "package.msi";
    auto got = packages::download_package_file(path, manifest, platform::CancelFlag(), {});
    std::filesystem::remove(path);
    if (!got) std::fprintf(stderr, "the hub's download failed: %s\n", got.error().message.c_str());
    return static_cast<bool>(got);
}

std::string curl_command(const std::string& url, const std::string& ca_file) {
    return "curl -sS --fail --cacert '" + ca_file + "' '" + url + "'";
}

// The digest `curl | sha256sum` prints for the URL.
std::optional<std::string> curl_sha256sum(const std::string& url, const std::string& ca_file) {
    return bench::digest_printed_by(curl_command(url, ca_file) + " | sha256sum");
}

// The digest `curl | openssl dgst -sha256` prints for the URL.
std::optional<std::string> curl_openssl(const std::string& url, const std::string& ca_file) {
    return bench::digest_printed_by(curl_command(url, ca_file) + " | openssl dgst -sha256 -r");
}

// The transfer alone, which shows how fast the stand-in can serve.
bool curl_transfer(const std::string& url, const std::string& ca_file) {
    return std::system((curl_command(url, ca_file) + " -o /dev/null").c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : default_rounds;
    dev::DevServices services = bench::started_services();
    const std::string setting = R"({"app":"kelto","channel":"stable","feed":"latest.json","generated":)" +
                                std::to_string(package_bytes) + "}";
    if (auto set = services.control("releases", setting); !set) {
        std::fprintf(stderr, "cannot publish the package: %s\n", set.error().message.c_str());
        return 1;
    }
    auto release = packages::fetch_stable_release(*packages::find_suite_app("kelto"));
    if (!release || !release.value()) {
        std::fprintf(stderr, "no verified release: %s\n", release ? "none published" : release.error().message.c_str());
        return 1;
    }
    const packages::Manifest& manifest = release.value()->manifest;
    const std::filesystem::path parent = argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path();
    auto folder = platform::TempDir::create_in(parent, {"savoli-download-bench-", "", 6});
    if (!folder) {
        std::fprintf(stderr, "cannot make a temporary folder: %s\n", folder.error().message.c_str());
        return 1;
    }

    std::printf("resident before: %s\n", resident_memory().c_str());
    // Warm-up of both sides; curl's digest must be the signed one.
    if (!hub_download(folder->path(), manifest)) return 1;
    const auto theirs = curl_sha256sum(manifest.url, services.ca_file());
    const auto openssl = curl_openssl(manifest.url, services.ca_file());
    if (!theirs || *theirs != manifest.sha256 || !openssl || *openssl != manifest.sha256) {
        std::fprintf(stderr, "curl | sha256sum or curl | openssl dgst failed or gave another digest\n");
        return 1;
    }
    const auto times = bench::alternate_rounds(rounds, {
        bench::timed([&] { return hub_download(folder->path(), manifest); }, 1),
        bench::timed([&] { return curl_sha256sum(manifest.url, services.ca_file()).has_value(); }, 1),
        bench::timed([&] { return curl_openssl(manifest.url, services.ca_file()).has_value(); }, 1),
        bench::timed([&] { return curl_transfer(manifest.url, services.ca_file()); }, 1),
    });
    std::printf("resident after:  %s\n", resident_memory().c_str());
    const double gib = static_cast<double>(package_bytes) / (1 << 30);
    const auto show = [gib](const char* label, const std::vector<double>& side, const char* note) {
        const auto spread = bench::spread_of(side);
        std::printf("%s %s s (%.2f GiB/s%s)\n", label, bench::shown(spread, 3).c_str(), gib / spread.median, note);
    };
    std::printf("medians of %d rounds, spread in brackets\n", rounds);
    show("download_package_file:", times[0], "");
    show("curl | sha256sum:     ", times[1], "");
    show("curl | openssl dgst:  ", times[2], "");
    show("curl -o /dev/null:    ", times[3], ", the transfer alone, for reference");
    std::printf("ratio (curl | sha256sum time / hub time):   %s (goal >= 0.90)\n",
                bench::shown(bench::ratio_per_round(times[1], times[0])).c_str());
    std::printf("ratio (curl | openssl dgst time / hub time): %s (goal >= 0.90)\n",
                bench::shown(bench::ratio_per_round(times[2], times[0])).c_str());
    return 0;
}
