/*
 * Starts a helper program with its standard input and output tied to pipes, and later collects its
 * exit code. The parent keeps one end of each pipe: closing the input tells the helper to finish,
 * and reading the output gives what it printed. The destructor closes both ends, then kills and
 * reaps a child that was not waited for.
 */
#include "child.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace platform_test {

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::perror(what);
        std::abort();
    }
}

}  // namespace

Child::Child(const std::string& program, const std::vector<std::string>& arguments) {
    int to_child[2];
    int from_child[2];
    // O_CLOEXEC keeps these four descriptors out of the program; the copies made by adddup2 lack
    // the flag, so they survive as its standard input and output.
    check(pipe2(to_child, O_CLOEXEC) == 0, "pipe2");
    check(pipe2(from_child, O_CLOEXEC) == 0, "pipe2");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);

    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers refer into words, which must stay unchanged until the spawn is done.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    check(spawned == 0, "posix_spawn");
    close(to_child[0]);
    // While the parent held this write end, read_all would never meet the end of the output.
    close(from_child[1]);
    input_ = to_child[1];
    output_ = from_child[0];
}

Child::~Child() {
    close_input();
    if (output_ >= 0) close(output_);
    if (pid_ > 0) {
        kill();
        wait();
    }
}

std::string Child::read_line() {
    std::string line;
    char c = 0;
    while (read(output_, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
}

std::string Child::read_all() {
    std::string text;
    char buffer[4096];
    ssize_t count = 0;
    while ((count = read(output_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(count));
    return text;
}

void Child::close_input() {
    if (input_ >= 0) close(input_);
    input_ = -1;
}

void Child::kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
}

int Child::wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
    }
    // A reaped process id can be reused, so later calls of kill and wait must find none.
    pid_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child killed by SIGKILL, signal 9, gives 137.
    return 128 + WTERMSIG(status);
}

int run_program(const std::string& program, const std::vector<std::string>& arguments) {
    Child child(program, arguments);
    child.close_input();
    return child.wait();
}

}  // namespace platform_test
