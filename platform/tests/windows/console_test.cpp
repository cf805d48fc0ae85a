// Where the console module's text goes in a GUI program: its redirected
// standard handle, else the console of the program that started it, else
// nowhere. The system's calls are played by the test through the seam.
#include "console_calls.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "scratch.h"

namespace {

namespace fs = std::filesystem;

class ConsoleTest : public platform_test::ScratchTest {
protected:
    HANDLE open_file(const char* name) const {
        return CreateFileW((dir() / name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    std::optional<std::string> written(const char* name) const {
        if (!fs::exists(dir() / name)) return std::nullopt;
        return read_text(dir() / name);
    }
};

TEST_F(ConsoleTest, AProgramWithoutStandardHandlesWritesToItsParentsConsoleWhenThereIsOne) {
    struct Case {
        const char* what;
        bool redirected;      // a standard handle, as `> file` gives
        bool parent_console;  // started from cmd.exe or PowerShell
        std::optional<std::string> in_file;
        std::optional<std::string> in_console;
        int attaches;
    };
    const std::string line = "Savoli Desktop 0.1.20\n";
    const Case cases[] = {
        {"redirected", true, true, line, std::nullopt, 0},
        {"started from a console", false, true, std::nullopt, line, 1},
        {"started from Explorer", false, false, std::nullopt, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir() / "file");
        std::filesystem::remove(dir() / "console");
        int attaches = 0;
        HANDLE redirected = c.redirected ? open_file("file") : nullptr;
        const platform::ConsoleCalls calls{
            [&](DWORD which) { return which == STD_OUTPUT_HANDLE ? redirected : nullptr; },
            [&] {
                ++attaches;
                return c.parent_console;
            },
            [&] { return open_file("console"); }};
        platform::write_console_text(calls, STD_OUTPUT_HANDLE, line);
        if (redirected != nullptr) CloseHandle(redirected);
        EXPECT_EQ(written("file"), c.in_file) << c.what;
        EXPECT_EQ(written("console"), c.in_console) << c.what;
        EXPECT_EQ(attaches, c.attaches) << c.what;
    }
}

}  // namespace
