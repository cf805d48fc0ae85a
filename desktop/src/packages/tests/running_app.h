// Test support: a running app, for the checks that refuse to replace one.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child.h"
#include "platform/files.h"

namespace packages_test {

// The platform's test helper as `exe`, waiting until the returned child is
// dropped. The stand-in PowerShell counts it as a process of this test's
// Windows while `exe` lies in its folders.
inline std::unique_ptr<platform_test::Child> start_running_app(const std::filesystem::path& exe) {
    namespace fs = std::filesystem;
    fs::create_directories(exe.parent_path());
    fs::copy_file(fs::path(PLATFORM_TEST_HELPER).make_preferred(), exe, fs::copy_options::overwrite_existing);
    auto running = std::make_unique<platform_test::Child>(platform::path_to_utf8(exe), std::vector<std::string>{"wait"});
    EXPECT_EQ(running->read_line(), "ready");
    return running;
}

}  // namespace packages_test
