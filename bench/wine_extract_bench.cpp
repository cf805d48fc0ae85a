// The Windows program's managed extraction under Wine against Info-ZIP's
// unzip on the same archives in the same run (extract_archives.h): one 1 GiB
// entry, and 16,000 small entries. The Windows build flushes every file it
// writes (FlushFileBuffers, an fsync of that file under Wine) where the Linux
// build flushes the file system once for the whole install, as
// bench_managed_extract measures: with many small files a Windows user waits
// for those flushes, which the Linux figure leaves out. The managed side is
// the Windows build's bench/managed_extract_probe.exe, which runs the
// install's extraction and times it itself, so Wine's start is not counted;
// that is printed apart, as the probe process's run from its start to its
// exit less the probe's own time. The baseline is unzip followed by
// `sync -f` on its folder, one flush. Like is compared with like: the same
// archive, in the page cache for both; a fresh empty folder on the same file
// system for each run (the probe's on drive C: of a Wine prefix the bench
// makes inside its own folder); both sides end with their files on disk.
// The prefix is made and its server started before any round, and the probe
// runs once untimed first (it loads the program and Wine's libraries, then
// stops at its usage message). Rounds alternate which side goes first;
// medians with their spread count, and ratios are taken round by round.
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

// The folder the probe extracts into, on the prefix's drive C:. Wine shows
// drive Z:'s root as a reparse point, which the install's path check refuses,
// as it would a folder of a real Windows user's data behind one.
constexpr const char* extraction_folder_name = "by-wine";

// One run of the probe: its own seconds, and Wine's around them.
struct ProbeRun {
    double extraction = 0;
    double wine = 0;
};

class WineExtraction {
public:
    // The prefix in `work`, so that the probe writes to the file system unzip writes to.
    WineExtraction(fs::path probe, const fs::path& work)
        : probe_(std::move(probe)), prefix_(work, "wine", WITH_WINE, "") {}

    fs::path folder() const { return prefix_.prefix() / "drive_c" / extraction_folder_name; }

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

    // None, with a message, when the probe failed.
    std::optional<ProbeRun> extract(const fs::path& archive) const {
        bench::fresh_folder(folder());
        const auto start = std::chrono::steady_clock::now();
        shell_test::Process probe("/usr/bin/wine", prefix_.options({probe_.string(), windows_path(archive),
                                                                    std::string("C:\\") + extraction_folder_name}));
        std::optional<shell_test::ProcessResult> ended = probe.wait_for(extraction_limit);
        const double whole = bench::seconds_since(start);
        if (!ended) {
            probe.kill_and_wait();
            std::fprintf(stderr, "the probe did not end\n");
            return std::nullopt;
        }
        double seconds = 0;
        if (ended->status != 0 || std::sscanf(ended->out.c_str(), "seconds %lf", &seconds) != 1) {
            std::fprintf(stderr, "the probe: exit status %d\n%s%s", ended->status, ended->out.c_str(), ended->err.c_str());
            return std::nullopt;
        }
        return ProbeRun{seconds, whole - seconds};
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

// Whether both sides ran and made the same tree; a failed side stops the
// rounds, so that the prefix's server still ends with the bench.
bool compare(const char* label, const fs::path& archive, const fs::path& work, const WineExtraction& wine, int rounds) {
    const fs::path by_unzip = work / "by-unzip";
    const fs::path by_wine = wine.folder();
    bench::read_into_cache(archive);
    bool failed = false;
    std::vector<double> wine_starts;
    const auto times = bench::alternate_rounds(rounds, {
        [&] { return failed ? 0.0 : bench::time_unzip(archive, by_unzip); },
        [&] {
            const std::optional<ProbeRun> run = failed ? std::nullopt : wine.extract(archive);
            failed = !run;
            wine_starts.push_back(run ? run->wine : 0.0);
            return run ? run->extraction : 0.0;
        },
    });
    if (failed || !bench::same_tree(by_unzip, by_wine)) return false;
    const std::size_t files = file_count(by_wine);
    std::printf("%-22s unzip + sync -f %s s  Windows managed under Wine %s s  ratio %s  (medians of %d, spread in brackets)\n",
                label, bench::shown(bench::spread_of(times[0]), 3).c_str(),
                bench::shown(bench::spread_of(times[1]), 3).c_str(),
                bench::shown(bench::ratio_per_round(times[0], times[1])).c_str(), rounds);
    std::printf("%-22s flushes: unzip 1 (sync -f of its folder), Windows managed %zu (one per file)\n", "", files);
    std::printf("%-22s Wine's start and exit around the probe, not counted above: %s s\n", "",
                bench::shown(bench::spread_of(wine_starts), 3).c_str());
    std::fflush(stdout);
    fs::remove_all(by_unzip);
    fs::remove_all(by_wine);
    return true;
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

    const fs::path work = bench::make_work_folder(base, "bench-wine-extract");
    bool measured = false;
    {
        WineExtraction wine(probe, work);
        measured = wine.start();
        if (measured && cases != "small") {
            measured = compare("one 1 GiB entry", bench::make_big_archive(work), work, wine, rounds);
        }
        if (measured && cases != "big") {
            measured = compare("16,000 small entries", bench::make_small_archive(work), work, wine, rounds);
        }
    }
    fs::remove_all(work);
    return measured ? 0 : 1;
}
