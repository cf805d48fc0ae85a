// Variables and folders read as UTF-16: the known folder from the shell,
// not from LOCALAPPDATA; text values strict, folder values kept as they are.
#include "platform/environment.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

// Puts a variable back as it was, so later tests in the same process see the real value.
class SavedVariable {
public:
    // Call this before the test changes the variable: the value read here is the one the
    // destructor writes back.
    explicit SavedVariable(const wchar_t* name) : name_(name) {
        // Windows limits a variable to 32,767 characters, so a buffer of 32,768 holds the longest
        // value with its terminator, and one call is enough.
        wchar_t value[32'768];
        const DWORD length = GetEnvironmentVariableW(name, value, 32'768);
        if (length > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND) value_ = std::wstring(value, length);
    }
    // A copy would restore the same variable a second time, possibly after another test had
    // started to use it.
    SavedVariable(const SavedVariable&) = delete;
    SavedVariable& operator=(const SavedVariable&) = delete;
    // An empty optional means the variable did not exist; the null pointer then deletes it, where
    // an empty string would leave it set.
    ~SavedVariable() { SetEnvironmentVariableW(name_, value_ ? value_->c_str() : nullptr); }

private:
    // The pointer is kept, not the text, so the name must outlive this object. The tests pass
    // string literals.
    const wchar_t* name_;
    std::optional<std::wstring> value_;
};

// "ที่เก็บ" (storage) in UTF-16 and in UTF-8.
const std::wstring thai_wide = L"C:\\Users\\u\\\u0E17\u0E35\u0E48\u0E40\u0E01\u0E47\u0E1A";
// The seven Thai letters take three bytes each here and one unit each in thai_wide: after the 11
// ASCII characters that makes 32 bytes against 18 units.
const std::string thai_utf8 =
    "C:\\Users\\u\\\xE0\xB8\x97\xE0\xB8\xB5\xE0\xB9\x88\xE0\xB9\x80\xE0\xB8\x81\xE0\xB9\x87\xE0\xB8\x9A";

TEST(WindowsEnvironment, TextValuesConvertFromUtf16AndMustBeValid) {
    const SavedVariable saved(L"SAVOLI_TEST_VALUE");
    ASSERT_TRUE(SetEnvironmentVariableW(L"SAVOLI_TEST_VALUE", nullptr));
    EXPECT_EQ(platform::get_env("SAVOLI_TEST_VALUE"), std::nullopt);
    // Set but empty is not the same as missing: this gives an optional that holds an empty string,
    // the deletion above gives nullopt.
    ASSERT_TRUE(SetEnvironmentVariableW(L"SAVOLI_TEST_VALUE", L""));
    EXPECT_EQ(platform::get_env("SAVOLI_TEST_VALUE"), std::string());
    ASSERT_TRUE(SetEnvironmentVariableW(L"SAVOLI_TEST_VALUE", thai_wide.c_str()));
    EXPECT_EQ(platform::get_env("SAVOLI_TEST_VALUE"), thai_utf8);
    // Names compare without case on Windows.
    EXPECT_EQ(platform::get_env("savoli_test_value"), thai_utf8);
    // Long enough to show a reader that cuts the value at a small fixed buffer.
    const std::wstring long_value(5000, L'x');
    ASSERT_TRUE(SetEnvironmentVariableW(L"SAVOLI_TEST_VALUE", long_value.c_str()));
    EXPECT_EQ(platform::get_env("SAVOLI_TEST_VALUE"), std::string(5000, 'x'));
    // 0xDC00 is the second half of a surrogate pair with no first half before it. It has no UTF-8
    // form, so the whole value is refused, not returned with a substitute.
    const std::wstring lone = std::wstring(L"a") + static_cast<wchar_t>(0xDC00);
    ASSERT_TRUE(SetEnvironmentVariableW(L"SAVOLI_TEST_VALUE", lone.c_str()));
    EXPECT_EQ(platform::get_env("SAVOLI_TEST_VALUE"), std::nullopt);
    // The byte 0xFF occurs nowhere in valid UTF-8, so the name itself cannot be converted, and the
    // answer is the same as for a missing variable.
    EXPECT_EQ(platform::get_env("SAVOLI_TEST_\xFF"), std::nullopt);
}

TEST(WindowsEnvironment, SetEnvWritesUtf16AndUnsetEnvRemoves) {
    const SavedVariable saved(L"SAVOLI_TEST_VALUE");
    platform::set_env("SAVOLI_TEST_VALUE", thai_utf8);
    wchar_t value[256] = {};
    // Reading through the system call and not through get_env keeps an error shared by both
    // wrappers from cancelling itself out.
    const DWORD length = GetEnvironmentVariableW(L"SAVOLI_TEST_VALUE", value, 256);
    EXPECT_EQ(std::wstring(value, length), thai_wide);
    platform::unset_env("SAVOLI_TEST_VALUE");
    // A return of 0 can also mean an empty value. Clearing the error first ensures that the code
    // checked below was set by this read.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetEnvironmentVariableW(L"SAVOLI_TEST_VALUE", value, 256), 0U);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
}

TEST(WindowsEnvironment, FolderVariablesKeepTheirUnitsAndAreAbsentWhenUnsetOrEmpty) {
    const struct {
        const wchar_t* variable;
        std::optional<fs::path> (*read)();
    } cases[] = {
        {L"LOCALAPPDATA", platform::local_app_data},
        {L"SystemRoot", platform::system_root},
        {L"ProgramFiles", platform::program_files},
    };
    // Ends in the first half of a surrogate pair. get_env refuses such text, but a folder may
    // really have such a name, so these readers must pass it on unit for unit.
    const std::wstring lone = thai_wide + static_cast<wchar_t>(0xD800);
    for (const auto& [variable, read] : cases) {
        // Declared inside the loop, so each variable is restored before the next one is changed.
        const SavedVariable saved(variable);
        ASSERT_TRUE(SetEnvironmentVariableW(variable, nullptr));
        EXPECT_FALSE(read());
        ASSERT_TRUE(SetEnvironmentVariableW(variable, L""));
        EXPECT_FALSE(read());
        ASSERT_TRUE(SetEnvironmentVariableW(variable, lone.c_str()));
        // The fallback to an empty path turns a missing result into a failed comparison instead of
        // a read of an empty optional.
        EXPECT_EQ(read().value_or(fs::path()).native(), lone);
    }
}

TEST(WindowsEnvironment, TheKnownFolderComesFromTheShellNotTheVariable) {
    // Read while the variable still has its real value, for comparison with the second read after
    // the change.
    const auto known = platform::known_local_app_data();
    ASSERT_TRUE(known);
    EXPECT_TRUE(known->is_absolute()) << platform::path_to_utf8(*known);
    EXPECT_TRUE(platform::path_to_utf8(known->filename()) == "Local") << platform::path_to_utf8(*known);

    const SavedVariable saved(L"LOCALAPPDATA");
    ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", L"C:\\elsewhere"));
    EXPECT_EQ(platform::known_local_app_data(), known);
    EXPECT_EQ(platform::local_app_data(), fs::path(L"C:\\elsewhere"));
}

TEST(WindowsEnvironment, TheTemporaryFolderExistsAndSystemToolsAreBelowAnAbsoluteRoot) {
    const auto temp = platform::temp_folder();
    ASSERT_TRUE(temp);
    auto kind = platform::link_status(*temp);
    ASSERT_TRUE(kind) << kind.error().message;
    EXPECT_EQ(*kind, platform::LinkKind::Directory);

    const SavedVariable saved(L"SystemRoot");
    ASSERT_TRUE(SetEnvironmentVariableW(L"SystemRoot", L"C:\\Windows"));
    // The forward slash in the argument comes back as a backslash, so the comparison is on the
    // exact native text.
    EXPECT_EQ(platform::system_tool_path("System32/msiexec.exe").value_or(fs::path()).native(),
              L"C:\\Windows\\System32\\msiexec.exe");
    // A plain relative name, a path relative to the current folder of drive C, and one relative to
    // the current drive. None is absolute: a tool path built on them would depend on where the
    // process runs.
    for (const wchar_t* relative : {L"Windows", L"C:Windows", L"\\Windows"}) {
        ASSERT_TRUE(SetEnvironmentVariableW(L"SystemRoot", relative));
        EXPECT_FALSE(platform::system_tool_path("System32/reg.exe")) << platform::path_to_utf8(relative);
    }
}

}  // namespace
