// Runs a program as a child and collects what it writes to standard output.
#pragma once

#include <string>
#include <vector>

namespace text_test {

struct ChildOutput {
    int status = -1;  // exit code, or 128 + signal
    std::string output;
};

// `arguments[0]` is looked up on PATH.
ChildOutput run_child(const std::vector<std::string>& arguments);

}  // namespace text_test
