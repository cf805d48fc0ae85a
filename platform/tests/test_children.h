// Test support: the children of the process tests, as each system makes
// them (shell commands on POSIX, the tests' helper program on Windows).
#pragma once

#include <cstddef>
#include <string>

#include "platform/process.h"

namespace platform_test::children {

// Writes `output` and `error` on its two streams, then exits with `code`.
platform::ChildCommand printing(const std::string& output, const std::string& error, int code);

// Writes `bytes` exactly (NUL and line ends too) on its standard output,
// then exits with 0.
platform::ChildCommand printing_bytes(const std::string& bytes);

// Writes `count` bytes on its standard output, then exits with 0.
platform::ChildCommand writing(std::size_t count);

// Writes `output_count` bytes on its standard output and `error_count` on
// its standard error, then exits with `code`.
platform::ChildCommand writing_both(std::size_t output_count, std::size_t error_count, int code);

// Ends itself as a kill from outside would; its parent reads exit code 137.
platform::ChildCommand ending_itself();

// Copies its standard input to its standard output until the input ends,
// then exits with 0.
platform::ChildCommand echoing();

// Runs until it is ended.
platform::ChildCommand sleeping();

// Writes "early", starts a descendant that holds its standard output and
// runs until ended, then exits with 0.
platform::ChildCommand leaving_a_descendant();

}  // namespace platform_test::children
