// Test support: the helper program of the Windows process tests as a child,
// started with `arguments` (see process_helper_main.cpp for its modes).
#pragma once

#include <string>
#include <vector>

#include "platform/process.h"

namespace platform_test {

platform::ChildCommand helper_command(std::vector<std::string> arguments);

}  // namespace platform_test
