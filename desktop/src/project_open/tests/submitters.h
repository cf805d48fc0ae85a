// Starts submitter processes all at once and collects how each ended.
#pragma once

#include <string>
#include <vector>

namespace project_open_test {

struct SubmitterRun {
    int exit_code = -1;  // 128 + signal when killed
    std::string output;
};

// One process per argument list, all started before any is waited for.
// `environment` entries ("NAME=value") are added to the test's own.
std::vector<SubmitterRun> run_submitters(const std::vector<std::vector<std::string>>& argument_lists,
                                         const std::vector<std::string>& environment = {});

SubmitterRun run_submitter(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {});

}  // namespace project_open_test
