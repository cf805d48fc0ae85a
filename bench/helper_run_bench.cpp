// What one helper run costs (the child's start in its own group, two pipes,
// two reader threads, the wait for its end and the reap) against a bare
// posix_spawn and waitpid of the same program, in alternating rounds of the
// same run; medians and their spread count.
//   bench_helper_run [rounds]
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "packages/helper_runner.h"
#include "round_stats.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int default_rounds = 40;
constexpr const char* program = "/bin/true";

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double bare_spawn() {
    const auto start = Clock::now();
    char* argv[] = {const_cast<char*>(program), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) {
        std::perror("posix_spawn");
        std::exit(1);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return milliseconds(Clock::now() - start);
}

double helper_run() {
    static constexpr std::int32_t accepted[] = {0};
    const auto start = Clock::now();
    auto ran = packages::run_helper_process({program, {}, {}}, 15, accepted);
    if (!ran) {
        std::fprintf(stderr, "helper run failed: %s\n", ran.error().message.c_str());
        std::exit(1);
    }
    return milliseconds(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : default_rounds;
    const auto times = bench::alternate_rounds(rounds, {bare_spawn, helper_run});
    std::printf("medians of %d rounds, spread in brackets\n", rounds);
    std::printf("bare posix_spawn + waitpid of %s: %s ms\n", program, bench::shown(bench::spread_of(times[0]), 3).c_str());
    std::printf("helper run of %s:                %s ms\n", program, bench::shown(bench::spread_of(times[1]), 3).c_str());
    std::printf("ratio helper / bare: %s (goal <= 1.5)\n", bench::shown(bench::ratio_per_round(times[1], times[0])).c_str());
    return 0;
}
