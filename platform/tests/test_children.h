// Test support: the children of the process tests, as each system makes
// them (shell commands on POSIX, the tests' helper program on Windows).
#pragma once

#include <cstddef>
#include <string>

#include "platform/process.h"

namespace platform_test::children {

// Writes `output` and `error` on its two streams, then exits with `code`.
platform::ChildCommand printing(const std::string& output, const std::string& error, int code);

// Writes `count` bytes on its standard output, then exits with 0.
platform::ChildCommand writing(std::size_t count);

// Copies its standard input to its standard output until the input ends,
// then exits with 0.
platform::ChildCommand echoing();

// Runs until it is ended.
platform::ChildCommand sleeping();

// Writes "early", starts a descendant that holds its standard output and
// runs until ended, then exits with 0.
platform::ChildCommand leaving_a_descendant();

}  // namespace platform_test::children
