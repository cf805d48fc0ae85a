/*
 * Checks how environment variables are read and set, and the folders derived from them. The tests
 * change the variables of the running process, so each first creates a SavedVariable, whose
 * destructor restores the old state even when an ASSERT leaves the test early. The folder tests
 * treat an empty variable like an unset one, whereas get_env must tell the two apart.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

namespace fs = std::filesystem;

// Puts a variable back as it was, so later tests in the same process see the real value.
class SavedVariable {
public:
    explicit SavedVariable(const char* name) : name_(name) {
        // The text is copied because a later setenv or unsetenv can invalidate the pointer from
        // getenv. A null result leaves value_ without a value, so the destructor unsets the
        // variable instead of setting it to empty.
        if (const char* value = std::getenv(name)) value_ = value;
    }
    SavedVariable(const SavedVariable&) = delete;
    SavedVariable& operator=(const SavedVariable&) = delete;
    ~SavedVariable() {
        if (value_) setenv(name_, value_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> value_;
};

struct FolderCase {
    const char* variable;
    std::function<std::optional<fs::path>()> read;
};

TEST(Environment, KnownFoldersAreAbsentWhenUnsetOrEmpty) {
    const FolderCase cases[] = {
        {"LOCALAPPDATA", platform::local_app_data},
        {"SystemRoot", platform::system_root},
        {"ProgramFiles", platform::program_files},
    };
    for (const auto& [variable, read] : cases) {
        SCOPED_TRACE(variable);
        // It lives for one turn of the loop, so this variable is restored before the next is
        // touched.
        const SavedVariable saved(variable);
        ASSERT_EQ(unsetenv(variable), 0);
        EXPECT_FALSE(read()) << variable;
        ASSERT_EQ(setenv(variable, "", 1), 0);
        EXPECT_FALSE(read()) << variable;
        ASSERT_EQ(setenv(variable, "/home/u/ที่เก็บ", 1), 0);
        EXPECT_EQ(read(), fs::path("/home/u/ที่เก็บ")) << variable;
    }
}

// The system's own tools take /tmp when TMPDIR names nothing.
TEST(Environment, TheTemporaryFolderIsTmpdirOrElseTmp) {
    const SavedVariable saved("TMPDIR");
    ASSERT_EQ(unsetenv("TMPDIR"), 0);
    auto temp = platform::temp_folder();
    ASSERT_TRUE(temp);
    EXPECT_EQ(*temp, fs::path("/tmp"));
    ASSERT_EQ(setenv("TMPDIR", "", 1), 0);
    temp = platform::temp_folder();
    ASSERT_TRUE(temp);
    EXPECT_EQ(*temp, fs::path("/tmp"));
    ASSERT_EQ(setenv("TMPDIR", "/home/u/ที่เก็บ", 1), 0);
    temp = platform::temp_folder();
    ASSERT_TRUE(temp);
    EXPECT_EQ(*temp, fs::path("/home/u/ที่เก็บ"));
}

TEST(Environment, GetEnvTellsUnsetFromEmpty) {
    const SavedVariable saved("SAVOLI_TEST_VALUE");
    platform::unset_env("SAVOLI_TEST_VALUE");
    EXPECT_EQ(platform::get_env("SAVOLI_TEST_VALUE"), std::nullopt);
    platform::set_env("SAVOLI_TEST_VALUE", "");
    EXPECT_EQ(platform::get_env("SAVOLI_TEST_VALUE"), std::string());
    // An equals sign is allowed in a value, though not in a name.
    platform::set_env("SAVOLI_TEST_VALUE", "x=y");
    EXPECT_EQ(platform::get_env("SAVOLI_TEST_VALUE"), std::string("x=y"));
}

// A name the system would read as a name and part of the value is not set.
TEST(Environment, SetEnvLeavesANameWithAnEqualsSignAlone) {
    const SavedVariable saved("SAVOLI_TEST_VALUE");
    platform::set_env("SAVOLI_TEST_VALUE", "kept");
    // Were the name split at its equals sign, the variable would now hold "x=y" instead of "kept".
    platform::set_env("SAVOLI_TEST_VALUE=x", "y");
    platform::unset_env("SAVOLI_TEST_VALUE=x");
    EXPECT_EQ(platform::get_env("SAVOLI_TEST_VALUE"), std::string("kept"));
}

}  // namespace
