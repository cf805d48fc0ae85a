/*
 * Runs submitter programs as child processes and gathers the output and exit code of each. A batch
 * is started completely before the first child is read, so the children compete with each other,
 * and a single run is a batch of one. Each child is read to the end of its output and then waited
 * for. A failure to start, read or wait ends the whole test program.
 */
#include "submitters.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"

namespace project_open_test {

namespace {

// A submitter that cannot be started or read leaves the test with nothing to judge.
template <class T>
T checked(platform::Result<T> result, const char* what) {
    if (!result) {
        std::fprintf(stderr, "%s: %s\n", what, result.error().message.c_str());
        std::abort();
    }
    return std::move(*result);
}

// A killed or hung submitter ends within this; a sound one long before.
constexpr auto submitter_limit = std::chrono::seconds(60);

struct Started {
    platform::ChildProcess process;
    platform::ChildPipe output;
};

Started start(const std::vector<std::string>& arguments, const std::vector<std::pair<std::string, std::string>>& environment) {
    platform::ChildCommand command{platform::path_from_utf8(PROJECT_OPEN_SUBMITTER), arguments, environment,
                                   platform::ErrorOutput::NullDevice};
    auto process = checked(platform::ChildProcess::start_piped(command), "start the submitter");
    // The pipe is taken out before the process is moved into Started.
    auto output = process.take_output();
    if (!output) std::abort();
    return Started{std::move(process), std::move(*output)};
}

SubmitterRun finish(Started& started) {
    SubmitterRun run;
    std::array<unsigned char, 4096> buffer{};
    // A count of zero marks the end of the output. Reading comes before waiting because a child
    // blocked on a full pipe could not exit.
    while (const std::size_t count = checked(started.output.read(buffer), "read the submitter's output")) {
        run.output.append(reinterpret_cast<const char*>(buffer.data()), count);
    }
    const auto code = checked(started.process.wait_within(platform::SteadyClock(), submitter_limit), "wait");
    // No exit code within the limit becomes -1, which no test accepts.
    run.exit_code = code.value_or(-1);
    return run;
}

}  // namespace

std::vector<SubmitterRun> run_submitters(const std::vector<std::vector<std::string>>& argument_lists,
                                         const std::vector<std::string>& environment) {
    std::vector<std::pair<std::string, std::string>> variables;
    for (const std::string& entry : environment) {
        // Splits at the first "=", so "A=b=c" gives the name "A" and the value "b=c".
        const auto equals = entry.find('=');
        variables.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
    }
    std::vector<Started> started;
    for (const auto& arguments : argument_lists) started.push_back(start(arguments, variables));
    std::vector<SubmitterRun> runs;
    // Finished in starting order, so runs[i] belongs to argument_lists[i].
    for (Started& s : started) runs.push_back(finish(s));
    return runs;
}

SubmitterRun run_submitter(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    return run_submitters({arguments}, environment).front();
}

}  // namespace project_open_test
