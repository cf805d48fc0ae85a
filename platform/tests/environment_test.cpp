#include "platform/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

namespace fs = std::filesystem;

struct FolderCase {
    const char* variable;
    std::function<std::optional<fs::path>()> read;
};

TEST(Environment, KnownFoldersAreAbsentWhenUnsetOrEmpty) {
    const FolderCase cases[] = {
        {"LOCALAPPDATA", platform::local_app_data},
        {"SystemRoot", platform::system_root},
        {"ProgramFiles", platform::program_files},
        {"TMPDIR", platform::temp_folder},
    };
    for (const auto& [variable, read] : cases) {
        ASSERT_EQ(unsetenv(variable), 0);
        EXPECT_FALSE(read()) << variable;
        ASSERT_EQ(setenv(variable, "", 1), 0);
        EXPECT_FALSE(read()) << variable;
        ASSERT_EQ(setenv(variable, "/home/u/ที่เก็บ", 1), 0);
        EXPECT_EQ(read(), fs::path("/home/u/ที่เก็บ")) << variable;
    }
}

TEST(Environment, GetEnvTellsUnsetFromEmpty) {
    ASSERT_EQ(unsetenv("SAVOLI_TEST_VALUE"), 0);
    EXPECT_EQ(platform::get_env("SAVOLI_TEST_VALUE"), std::nullopt);
    ASSERT_EQ(setenv("SAVOLI_TEST_VALUE", "", 1), 0);
    EXPECT_EQ(platform::get_env("SAVOLI_TEST_VALUE"), std::string());
    ASSERT_EQ(setenv("SAVOLI_TEST_VALUE", "x=y", 1), 0);
    EXPECT_EQ(platform::get_env("SAVOLI_TEST_VALUE"), std::string("x=y"));
}

}  // namespace
