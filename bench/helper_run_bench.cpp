// What one helper run costs (the child's start in its own group, two pipes,
// two reader threads, the poll and the reap) against a bare posix_spawn and
// waitpid of the same program, measured alternately in the same run.
//   bench_helper_run [rounds]
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "packages/helper_runner.h"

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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : default_rounds;
    std::vector<double> bare;
    std::vector<double> helper;
    for (int i = 0; i < rounds; ++i) {
        bare.push_back(bare_spawn());
        helper.push_back(helper_run());
    }
    const double bare_ms = median(bare);
    const double helper_ms = median(helper);
    std::printf("bare posix_spawn + waitpid of %s: median %.3f ms over %d rounds\n", program, bare_ms, rounds);
    std::printf("helper run of %s:                median %.3f ms\n", program, helper_ms);
    std::printf("ratio helper / bare: %.2f\n", helper_ms / bare_ms);
    return 0;
}
