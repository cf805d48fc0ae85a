// The wide command line as the hub reads it, and text to standard output,
// both through a process of their own.
#include "platform/arguments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <windows.h>

#include "child.h"
#include "hex_text.h"
#include "platform/files.h"
#include "scratch.h"

namespace {

// The helper prints each argument it read in hexadecimal, one a line.
std::vector<std::string> read_back(const std::vector<std::string>& arguments) {
    std::vector<std::string> helper_arguments{"arguments"};
    helper_arguments.insert(helper_arguments.end(), arguments.begin(), arguments.end());
    platform_test::Child child(helper_arguments);
    std::istringstream printed(child.read_all());
    EXPECT_EQ(child.wait(), 0);
    std::vector<std::string> lines;
    for (std::string line; std::getline(printed, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST(WindowsArguments, EveryArgumentArrivesAsTheUtf8OfItsUnits) {
    const std::vector<std::string> arguments = {
        "--open-project",
        "--",
        "C:\\งาน\\โปรเจกต์ ใหม่.rkproj",     // Thai letters and a space
        "C:\\a \"quoted\" name\\",             // quotes and a trailing backslash
        "",                                    // an empty argument stays one
        "\\\\server\\share\\x.rkproj",
        "tab\there",
    };
    std::vector<std::string> expected;
    for (const std::string& argument : arguments) expected.push_back(platform_test::hex_text(argument));
    EXPECT_EQ(read_back(arguments), expected);
}

TEST(WindowsArguments, AnUnpairedSurrogateComesBackAsTheSameUnit) {
    const std::wstring lone = std::wstring(L"C:\\a") + static_cast<wchar_t>(0xD83D) + L".rkproj";
    const std::string argument = platform::path_to_utf8(std::filesystem::path(lone));
    const auto lines = read_back({argument});
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0], platform_test::hex_text(argument));
    EXPECT_EQ(platform::path_from_utf8(argument).native(), lone);
}

class WindowsProgramArgument : public platform_test::ScratchTest {};

// A copy of the helper in a folder whose name holds Thai letters and a space,
// started by its full path, reads back that path.
TEST_F(WindowsProgramArgument, IsTheProgramAsItsStarterNamedIt) {
    wchar_t self[MAX_PATH] = {};
    ASSERT_NE(GetModuleFileNameW(nullptr, self, MAX_PATH), 0U);
    const std::filesystem::path folder = dir() / platform::path_from_utf8("แอป ทดสอบ");
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / "helper.exe";
    std::filesystem::copy_file(std::filesystem::path(self).parent_path() / PLATFORM_TEST_HELPER, copy);

    platform_test::Child child(platform::path_to_utf8(copy), {"program"});
    EXPECT_EQ(child.read_line(), platform_test::hex_text(platform::path_to_utf8(copy)));
    EXPECT_EQ(child.wait(), 0);
}

TEST(WindowsConsole, RedirectedOutputGetsTheUtf8Bytes) {
    const std::string text = "Savoli Desktop 0.1.20 · ทดสอบ\n";
    platform_test::Child child({"print", text});
    EXPECT_EQ(child.read_all(), text);
    EXPECT_EQ(child.wait(), 0);
}

}  // namespace
