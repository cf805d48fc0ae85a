#include "submitters.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace project_open_test {

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::perror(what);
        std::abort();
    }
}

struct Started {
    pid_t pid = -1;
    int output = -1;
};

Started start(std::vector<std::string> words, std::vector<char*>& environment) {
    int pipe_ends[2];
    check(pipe2(pipe_ends, O_CLOEXEC) == 0, "pipe2");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);

    words.insert(words.begin(), PROJECT_OPEN_SUBMITTER);
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    Started started;
    const int spawned =
        posix_spawn(&started.pid, PROJECT_OPEN_SUBMITTER, &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    check(spawned == 0, "posix_spawn");
    close(pipe_ends[1]);
    started.output = pipe_ends[0];
    return started;
}

SubmitterRun finish(const Started& started) {
    SubmitterRun run;
    char buffer[4096];
    ssize_t count = 0;
    while ((count = read(started.output, buffer, sizeof buffer)) > 0) {
        run.output.append(buffer, static_cast<std::size_t>(count));
    }
    close(started.output);
    int status = 0;
    while (waitpid(started.pid, &status, 0) < 0) {
    }
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

}  // namespace

std::vector<SubmitterRun> run_submitters(const std::vector<std::vector<std::string>>& argument_lists,
                                         const std::vector<std::string>& environment) {
    std::vector<std::string> extra = environment;
    std::vector<char*> env;
    for (char** entry = environ; *entry != nullptr; ++entry) env.push_back(*entry);
    for (auto& entry : extra) env.push_back(entry.data());
    env.push_back(nullptr);

    std::vector<Started> started;
    for (const auto& arguments : argument_lists) started.push_back(start(arguments, env));
    std::vector<SubmitterRun> runs;
    for (const Started& s : started) runs.push_back(finish(s));
    return runs;
}

SubmitterRun run_submitter(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    return run_submitters({arguments}, environment).front();
}

}  // namespace project_open_test
