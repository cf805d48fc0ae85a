// A helper process with pipes on its standard input and output.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform_test {

class Child {
public:
    // Starts the test helper with `arguments`; aborts the test run when it cannot.
    explicit Child(const std::vector<std::string>& arguments);
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    std::string read_line();  // without the line feed; empty at the end
    std::string read_all();
    void close_input();       // the helper's cue to finish
    void kill();
    int wait();               // the exit code, or 128 + signal

private:
    pid_t pid_ = -1;
    int input_ = -1;   // the helper's standard input
    int output_ = -1;  // the helper's standard output
};

// Runs the helper to its end and returns its exit code.
int run_helper(const std::vector<std::string>& arguments);

}  // namespace platform_test
