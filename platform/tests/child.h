// A helper process with pipes on its standard input and output.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform_test {

class Child {
public:
    // Starts `program` with `arguments`; aborts the test run when it cannot.
    Child(const std::string& program, const std::vector<std::string>& arguments);
#ifdef PLATFORM_TEST_HELPER
    // The helper program of the test executable that includes this header.
    explicit Child(const std::vector<std::string>& arguments) : Child(PLATFORM_TEST_HELPER, arguments) {}
#endif
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    std::string read_line();  // without the line feed; empty at the end
    std::string read_all();
    void close_input();       // the helper's cue to finish
    void kill();
    int wait();               // the exit code, or 128 + signal (on Windows, 1 once killed)

private:
#ifdef _WIN32
    void* process_ = nullptr;  // the helper's process HANDLE
    void* input_ = nullptr;    // the helper's standard input
    void* output_ = nullptr;   // the helper's standard output
#else
    pid_t pid_ = -1;
    int input_ = -1;   // the helper's standard input
    int output_ = -1;  // the helper's standard output
#endif
};

// Runs `program` to its end and returns its exit code.
int run_program(const std::string& program, const std::vector<std::string>& arguments);

#ifdef PLATFORM_TEST_HELPER
inline int run_helper(const std::vector<std::string>& arguments) {
    return run_program(PLATFORM_TEST_HELPER, arguments);
}
#endif

}  // namespace platform_test
