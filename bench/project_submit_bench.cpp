// How long one process takes to hand a request into the inbox when it is
// alone, against each of 64 processes started at once that contend for
// "submit.lock". The program starts copies of itself as the submitters;
// meanwhile it empties the inbox as an owner would, so that the 32-request
// limit does not cut the contended run short. Rounds alternate which side
// goes first; the medians of the rounds' means and their spread count.
//   bench_project_submit [rounds]
#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "project_open/inbox.h"
#include "round_stats.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int contenders = 64;
constexpr int default_rounds = 3;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

pid_t spawn_submitter(const fs::path& self, const fs::path& inbox) {
    std::string program = self.string();
    std::string mode = "submit";
    std::string folder = inbox.string();
    char* argv[] = {program.data(), mode.data(), folder.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        std::perror("posix_spawn");
        std::exit(1);
    }
    return pid;
}

struct Reaped {
    double ms = 0;
    bool stored = false;
};

// Starts `count` submitters at once and reaps each as it ends.
std::vector<Reaped> run_at_once(const fs::path& self, const fs::path& inbox, int count) {
    std::map<pid_t, Clock::time_point> started;
    for (int i = 0; i < count; ++i) {
        const auto at = Clock::now();
        started[spawn_submitter(self, inbox)] = at;
    }
    std::vector<Reaped> reaped;
    while (!started.empty()) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, 0);
        if (pid < 0) continue;
        const auto it = started.find(pid);
        if (it == started.end()) continue;
        reaped.push_back({milliseconds(Clock::now() - it->second), WIFEXITED(status) && WEXITSTATUS(status) == 0});
        started.erase(it);
    }
    return reaped;
}

// Deletes stored requests as the owner's watcher would after the UI finished them.
void drain_once(const fs::path& inbox) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(inbox, ignored)) {
        if (entry.path().extension() == ".json") fs::remove(entry.path(), ignored);
    }
}

double mean(const std::vector<Reaped>& runs) {
    double total = 0;
    for (const auto& run : runs) total += run.ms;
    return runs.empty() ? 0 : total / static_cast<double>(runs.size());
}

int submit_main(const char* inbox) {
    // A refusal (the lock busy for its whole wait, or the inbox full) only counts.
    return project_open::submit_project_request(inbox, {project_open::SubmitAction::Focus{}}) ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "submit") return submit_main(argv[2]);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : default_rounds;

    const fs::path self = fs::read_symlink("/proc/self/exe");
    std::string pattern = (fs::temp_directory_path() / "bench-project-submit-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path inbox = pattern;

    std::vector<Reaped> contended;
    const auto times = bench::alternate_rounds(rounds, {
        [&] {
            std::vector<Reaped> alone;
            for (int i = 0; i < contenders; ++i) {
                auto one = run_at_once(self, inbox, 1);
                alone.insert(alone.end(), one.begin(), one.end());
                drain_once(inbox);
            }
            return mean(alone);
        },
        [&] {
            std::atomic<bool> running{true};
            std::thread owner([&] {
                while (running) {
                    drain_once(inbox);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
            auto many = run_at_once(self, inbox, contenders);
            running = false;
            owner.join();
            drain_once(inbox);
            contended.insert(contended.end(), many.begin(), many.end());
            return mean(many);
        },
    });

    const auto stored = std::count_if(contended.begin(), contended.end(), [](const Reaped& r) { return r.stored; });
    const double worst_ms =
        std::max_element(contended.begin(), contended.end(), [](auto& a, auto& b) { return a.ms < b.ms; })->ms;
    std::printf("medians over %d rounds of the rounds' means, spread in brackets\n", rounds);
    std::printf("one submitter alone:           %s ms per request (%d runs a round)\n",
                bench::shown(bench::spread_of(times[0]), 3).c_str(), contenders);
    std::printf("each of %d started at once:    %s ms, %8.3f ms worst (%zu runs, %ld stored, %ld refused)\n",
                contenders, bench::shown(bench::spread_of(times[1]), 3).c_str(), worst_ms, contended.size(),
                static_cast<long>(stored), static_cast<long>(contended.size()) - static_cast<long>(stored));
    std::printf("ratio (each of %d / alone):    %s\n", contenders,
                bench::shown(bench::ratio_per_round(times[1], times[0])).c_str());

    std::error_code ignored;
    fs::remove_all(inbox, ignored);
    return 0;
}
