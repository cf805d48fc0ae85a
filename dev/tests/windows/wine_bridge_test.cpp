// The stand-in Windows tools as a Windows program meets them under Wine:
// started with pipes as the hub starts them, each hands its arguments to its
// script exactly, gives back the script's output, error output and exit
// code, and the files named by Windows paths are the ones the script opens.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "piped_run.h"
#include "platform/base64.h"
#include "platform/json.h"
#include "result_checks.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using platform_test::run;

// Test arguments spell the tools with forward slashes, so make_preferred runs here and again after
// each join in tool() to give backslashes throughout on Windows.
const fs::path system_root = fs::path(STAND_IN_SYSTEM_ROOT).make_preferred();

// Leaves the environment empty; a test that needs variables fills it in on the returned command
// before running it.
platform::ChildCommand tool(const char* below_system_root, std::vector<std::string> arguments) {
    return {.program = (system_root / below_system_root).make_preferred(), .arguments = std::move(arguments),
            .environment = {}};
}

// The record's lines: one JSON array of the arguments per run.
std::vector<std::vector<std::string>> recorded_runs(const fs::path& record) {
    // On a read or parse failure the runs gathered so far are returned, after a recorded test
    // failure, so the caller's comparison still has something to show.
    std::vector<std::vector<std::string>> runs;
    auto text = platform::read_all_capped(record, 1 << 20);
    EXPECT_TRUE(succeeded(text));
    if (!text) return runs;
    // With two lines of five characters each, start goes 0, 6, 12 and stops at the size. A last
    // line without a newline gives npos, so substr takes the rest and start jumps to the end.
    for (std::size_t start = 0; start < text->size();) {
        const std::size_t end = text->find('\n', start);
        auto line = platform::json::parse(std::string_view(*text).substr(start, end - start));
        EXPECT_TRUE(succeeded(line));
        if (!line) return runs;
        std::vector<std::string>& words = runs.emplace_back();
        // An element that is not a string becomes a visible marker instead of being dropped, so it
        // shows up as a mismatch at its own position.
        for (const auto& word : line->elements()) words.emplace_back(word.as_string().value_or("<not text>"));
        start = end == std::string::npos ? text->size() : end + 1;
    }
    return runs;
}

class WineBridgeTest : public platform_test::ScratchTest {};

TEST_F(WineBridgeTest, ArgumentsReachTheScriptExactly) {
    const fs::path record = dir() / "reg record.jsonl";
    // These are the hard cases of Windows command line splitting: an empty argument, embedded
    // quotes, and backslashes before a quote. A path with a space and a final backslash is quoted,
    // and that backslash must be doubled or it would escape the closing quote. The last case adds
    // Thai text and a tab.
    const std::vector<std::vector<std::string>> cases = {
        {"query", R"(HKLM\SOFTWARE\Microsoft\Cryptography)", "/v", "MachineGuid", "/reg:64"},
        {"two words", "", R"(say "hi")", R"(")", R"(C:\Program Files\Savoli\)", R"(back\\slashes\\)", R"(a\"b)"},
        {R"(\\server\share\งาน ตัดต่อ\วันที่ 1.rkproj)", "tab\there", "ทดสอบ"},
    };
    for (const auto& arguments : cases) {
        platform::ChildCommand command = tool("System32/reg.exe", arguments);
        command.environment = {{"SAVOLI_REG_STAND_IN_RECORD", platform::path_to_utf8(record)}};
        (void)run(command);
    }
    // The runs share one record file, so equality also checks that each run added exactly one
    // line, in order.
    EXPECT_EQ(recorded_runs(record), cases);
}

TEST_F(WineBridgeTest, OutputErrorOutputAndExitCodeComeBack) {
    platform::ChildCommand whoami = tool("System32/whoami.exe", {"/user", "/fo", "csv", "/nh"});
    whoami.environment = {{"SAVOLI_WHOAMI_STAND_IN_EXIT", "42"}};
    const platform_test::Finished answered = run(whoami);
    EXPECT_EQ(answered.code, 42);
    // The user name and the end of the SID depend on the account running the test, so only the
    // fixed parts are compared. The closing \r\n shows that line endings pass through unchanged.
    EXPECT_TRUE(answered.output.starts_with("\"") && answered.output.find("\",\"S-1-22-1-") != std::string::npos &&
                answered.output.ends_with("\"\r\n"))
        << answered.output;
    EXPECT_EQ(answered.error, "");

    // The refusal must arrive on error output alone, which shows the two streams are kept apart.
    const platform_test::Finished refused = run(tool("System32/reg.exe", {"delete"}));
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.output, "");
    EXPECT_EQ(refused.error, "reg stand-in: unexpected arguments: ['delete']\n");
}

// Windows Installer puts the package's files below LocalAppData and writes
// its log; PowerShell then reads the installed program's version: every file
// named by a Windows path of this test's folder.
TEST_F(WineBridgeTest, WindowsPathsNameTheFilesTheScriptsOpen) {
    const fs::path local = dir() / "Local App Data";
    ASSERT_TRUE(succeeded(platform::create_directories(local)));
    const fs::path log = dir() / "install.log";
    // The log starts empty, so the text found in it below must come from the run.
    write_text(log, "");
    const fs::path package = fs::path(STAND_IN_MSI_FIXTURES).make_preferred() / "good.msi";
    platform::ChildCommand install = tool("System32/msiexec.exe",
                                          {"/i", platform::path_argument(package), "/qb", "/norestart", "/L*v",
                                           platform::path_argument(log), "REBOOT=ReallySuppress",
                                           "MSIRESTARTMANAGERCONTROL=Disable"});
    install.environment = {{"LOCALAPPDATA", platform::path_to_utf8(local)}};
    const platform_test::Finished installed = run(install);
    // Stops the test here on failure, since the later steps need the installed program.
    ASSERT_EQ(installed.code, 0) << installed.error;
    const fs::path exe = local / "Programs" / "Qx Kelto" / "keltovorn.exe";
    EXPECT_TRUE(fs::is_regular_file(exe));
    // The log must name the package by its Windows path, the form in which it was passed.
    EXPECT_NE(read_text(log).find("Installing " + platform::path_to_utf8(package)), std::string::npos) << read_text(log);

    const std::string script =
        "$ErrorActionPreference='Stop'; $v=[Diagnostics.FileVersionInfo]::GetVersionInfo($env:SAVOLI_LOCAL_EXE); "
        "@{product=$v.ProductName;version=$v.ProductVersion}|ConvertTo-Json -Compress";
    // PowerShell's -EncodedCommand takes base64 of UTF-16LE text. Each character becomes its byte
    // and a zero, so '$' gives 24 00 in hex; this holds only while the script is plain ASCII.
    std::vector<unsigned char> utf16le;
    for (const char c : script) utf16le.insert(utf16le.end(), {static_cast<unsigned char>(c), 0});
    platform::ChildCommand version = tool("System32/WindowsPowerShell/v1.0/powershell.exe",
                                          {"-NoLogo", "-NoProfile", "-NonInteractive", "-EncodedCommand",
                                           platform::base64_encode(utf16le, platform::Base64Variant::Standard)});
    // The path travels in a variable that the script reads, so its spaces need no quoting inside
    // the script.
    version.environment = {{"SAVOLI_LOCAL_EXE", platform::path_to_utf8(exe)}};
    const platform_test::Finished answered = run(version);
    EXPECT_EQ(answered.code, 0) << answered.error;
    EXPECT_EQ(answered.output, "{\"product\":\"Savoli Kelto\",\"version\":\"1.4.2\"}\r\n");
}

}  // namespace
