#include "packages/helper_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "installed_fixture.h"
#include "packages/tests/helper_runner_fixture.h"
#include "result_checks.h"
#include "scratch.h"
#include "test_children.h"
#include "test_environment.h"
#include "test_system.h"

namespace {

namespace fs = std::filesystem;
using packages::HelperRunSeams;
using packages_test::installer_codes;
using packages_test::message_of;
using packages_test::only_zero;
using packages_test::unique_mark;
namespace children = platform_test::children;

// The tree holds its powershell.exe at the same relative place as a Windows folder does, so code
// that builds the path from SystemRoot finds it.
const fs::path windows_tools = packages_test::stand_in_system_root();
const fs::path powershell = windows_tools / "System32/WindowsPowerShell/v1.0/powershell.exe";

// The children are the platform's test children: shell commands here, its
// helper program on Windows.
TEST(HelperRunnerTest, OutputCapOnEitherStream) {
    struct Case {
        const char* what;
        platform::ChildCommand child;
        std::size_t output_bytes;  // of a success
        const char* error;         // nullptr: success
    };
    // The cap is 1,048,576 bytes, inclusive, and counts for each stream separately: 1 MiB of error
    // text plus 2 bytes of output passes although the sum is above it. Exceeding the cap takes
    // precedence over a refused exit code, as the case with exit 9 shows. Error text within the
    // cap does not become part of standard_output.
    const Case cases[] = {
        {"1 MiB out", children::writing(1'048'576), 1'048'576, nullptr},
        {"1 MiB + 1 out", children::writing(1'048'577), 0, "OS helper output exceeded its limit"},
        {"1 MiB error, 2 out", children::writing_both(2, 1'048'576, 0), 2, nullptr},
        {"1 MiB + 1 error, 2 out", children::writing_both(2, 1'048'577, 0), 0, "OS helper output exceeded its limit"},
        {"5 MB out", children::writing(5'000'000), 0, "OS helper output exceeded its limit"},
        {"1 MiB + 1 out, exit 9", children::writing_both(1'048'577, 0, 9), 0, "OS helper output exceeded its limit"},
        {"error text only", children::printing("", "error text only", 0), 0, nullptr},
        {"nothing", children::printing("", "", 0), 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto ran = packages::run_helper_process(c.child, 15, only_zero);
        if (c.error == nullptr) {
            EXPECT_TRUE(succeeded(ran)) << c.what << ": " << message_of(ran);
            if (!ran) continue;
            EXPECT_EQ(ran->standard_output.size(), c.output_bytes) << c.what;
            EXPECT_EQ(ran->exit_code, 0);
        } else {
            EXPECT_EQ(message_of(ran), c.error) << c.what;
        }
    }
    // The explicit length keeps the zero byte in the sample, and the line ending would reveal a
    // text-mode translation.
    const std::string bytes("a\0b\r\n", 5);
    auto text = packages::run_helper_process(children::printing_bytes(bytes), 15, only_zero);
    ASSERT_TRUE(succeeded(text)) << message_of(text);
    EXPECT_EQ(text->standard_output, bytes) << "bytes come back unchanged";
}

TEST(HelperRunnerTest, ExitCodesAgainstTheAcceptedOnes) {
    // The seam stands for codes a POSIX child cannot end with; the child
    // really ends with the code on the left, on either system.
    HelperRunSeams seams;
    // Replaces the child's real code before it is compared with the accepted ones. POSIX hands on
    // the low 8 bits of an exit code, so a child ending with 3010 would be seen as 194 (3010 - 11
    // * 256).
    seams.exit_code = [](std::int32_t code) {
        switch (code) {
            case 71: return 3010;
            case 72: return 1603;
            case 73: return -1073741819;
            default: return code;
        }
    };
    struct Case {
        const char* what;
        platform::ChildCommand child;
        std::span<const std::int32_t> accepted;
        std::optional<std::int32_t> exit_code;  // of a success
        const char* error;
    };
    // The same 71, seen as 3010, passes with installer_codes and is refused with only_zero, so the
    // accepted list decides. The message shows the replaced code as a signed number. The 137 of
    // the killed child is 128 plus signal 9, as a shell reports it.
    const Case cases[] = {
        {"out, exit 0", children::printing("out", "", 0), only_zero, 0, nullptr},
        {"out, exit 9", children::printing("out", "", 9), only_zero, std::nullopt,
         "OS helper refused the operation (exit Some(9))"},
        {"out, exit 71", children::printing("out", "", 71), installer_codes, 3010, nullptr},
        {"exit 72", children::printing("", "", 72), installer_codes, std::nullopt,
         "OS helper refused the operation (exit Some(1603))"},
        {"exit 71", children::printing("", "", 71), only_zero, std::nullopt,
         "OS helper refused the operation (exit Some(3010))"},
        {"exit 73", children::printing("", "", 73), only_zero, std::nullopt,
         "OS helper refused the operation (exit Some(-1073741819))"},
        {"killed", children::ending_itself(), only_zero, std::nullopt, "OS helper refused the operation (exit Some(137))"},
    };
    for (const Case& c : cases) {
        auto ran = packages::run_helper_process(c.child, 15, c.accepted, seams);
        if (c.error == nullptr) {
            EXPECT_TRUE(succeeded(ran)) << c.what << ": " << message_of(ran);
            if (!ran) continue;
            // The optional is filled in each case that has no error, so it can be read here.
            EXPECT_EQ(ran->exit_code, *c.exit_code) << c.what;
        } else {
            EXPECT_EQ(message_of(ran), c.error) << c.what;
        }
    }
}

TEST(HelperRunnerTest, StartFailureIsTheSystemsText) {
    // No child comes to run, so the message is the system's own text for the missing program and
    // not one of the runner's refusals.
    auto ran = packages::run_helper_process({"/nonexistent/helper", {}, {}}, 15, only_zero);
    EXPECT_EQ(message_of(ran), platform_test::missing_file_text(3));
}

// Standard input is the null device and both outputs are pipes, whatever the
// caller's command asked for.
TEST(HelperRunnerTest, StandardStreamsAreTheRunnersOwn) {
    // Copies its input until the input ends: only a null device ends it.
    auto echoed = packages::run_helper_process(children::echoing(), 15, only_zero);
    ASSERT_TRUE(succeeded(echoed)) << message_of(echoed);
    EXPECT_EQ(echoed->standard_output, "");

    // Its standard error is read (and capped) even though the caller sent it away.
    platform::ChildCommand silenced = children::writing_both(2, 1'048'577, 0);
    silenced.error_output = platform::ErrorOutput::NullDevice;
    EXPECT_EQ(message_of(packages::run_helper_process(silenced, 15, only_zero)), "OS helper output exceeded its limit");
    platform::ChildCommand printing = children::printing("out", "err", 0);
    printing.error_output = platform::ErrorOutput::NullDevice;
    auto printed = packages::run_helper_process(printing, 15, only_zero);
    ASSERT_TRUE(succeeded(printed)) << message_of(printed);
    // The child's error text was read as well but must not be mixed into this.
    EXPECT_EQ(printed->standard_output, "out");
}

TEST(HelperRunnerTest, EncodedCommandIsBase64OfUtf16le) {
    struct Case {
        const char* script;
        const char* encoded;
    };
    // The bytes are little-endian UTF-16: ab is 61 00 62 00, which encodes to YQBiAA==. U+1F600
    // splits into D83D and DE00, stored as 3D D8 00 DE. An empty script still yields the switch,
    // followed by an empty argument.
    const Case cases[] = {
        {"ab", "YQBiAA=="},
        {"\xE0\xB8\xAA", "Kg4="},           // U+0E2A
        {"\xF0\x9F\x98\x80", "PdgA3g=="},   // U+1F600 as a surrogate pair
        {"", ""},
    };
    for (const Case& c : cases) {
        const auto arguments = packages::powershell_arguments(c.script);
        EXPECT_EQ(arguments, (std::vector<std::string>{"-NoLogo", "-NoProfile", "-NonInteractive", "-EncodedCommand",
                                                       c.encoded}))
            << c.script;
    }
}

class PowerShellTest : public platform_test::ScratchTest {
protected:
    void SetUp() override {
        // The base is set up first and torn down last, since record() is a path inside its dir().
        ScratchTest::SetUp();
        platform_test::set_env("SystemRoot", windows_tools);
        platform_test::set_env("POWERSHELL_STAND_IN_RECORD", record());
    }
    void TearDown() override {
        platform_test::unset_env("SystemRoot");
        platform_test::unset_env("POWERSHELL_STAND_IN_RECORD");
        ScratchTest::TearDown();
    }
    // Absent until a child has run, which lets a test tell that nothing was started.
    fs::path record() const { return dir() / "script-as-received"; }
};

TEST_F(PowerShellTest, ThaiScriptArrivesByteForByte) {
    const std::string script = "Write-Output 'สวัสดี ภาษาไทย 😀'; exit 0";
    auto ran = packages::run_powershell_helper(script, {}, 15);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().message, "OS helper refused the operation (exit Some(97))") << "the stand-in knows no such script";
    EXPECT_EQ(read_text(record()), script);
}

TEST_F(PowerShellTest, WithoutAnAbsoluteSystemRootNothingStarts) {
    const std::string relative = fs::relative(windows_tools, fs::current_path()).string();
    // Proves that the relative path leads to an existing program, so the refusal below comes from
    // the path being relative and not from a missing file.
    ASSERT_TRUE(fs::exists(fs::path(relative) / "System32/WindowsPowerShell/v1.0/powershell.exe"));
    const std::optional<std::string> roots[] = {std::nullopt, std::string(""), relative};
    for (const auto& root : roots) {
        if (root) {
            platform_test::set_env("SystemRoot", *root);
        } else {
            platform_test::unset_env("SystemRoot");
        }
        auto ran = packages::run_powershell_helper("exit 0", {}, 15);
        EXPECT_FALSE(ran) << root.value_or("(unset)");
        if (ran) continue;
        EXPECT_EQ(ran.error().message, "Windows system directory unavailable") << root.value_or("(unset)");
        EXPECT_FALSE(fs::exists(record())) << "no child was started";
    }
}

// A hub started from a PowerShell 7 window inherits its module path, which
// Windows PowerShell cannot load modules from; the child goes without it.
TEST_F(PowerShellTest, ChildGoesWithoutTheInheritedModulePath) {
    platform_test::set_env("PSModulePath", "C:\\Program Files\\PowerShell\\7\\Modules");
    auto ran = packages::run_powershell_helper(
        "$ErrorActionPreference='Stop'; if(@(Get-Process -Name $env:SAVOLI_PROCESS_NAME -ErrorAction "
        "SilentlyContinue).Count -ne 0){exit 7}",
        {{"SAVOLI_PROCESS_NAME", "no-such-process-" + unique_mark().substr(0, 8)}}, 15);
    // Taken out here because TearDown does not remove this variable.
    platform_test::unset_env("PSModulePath");
    EXPECT_TRUE(succeeded(ran));
}

TEST_F(PowerShellTest, StandInRefusesAnythingButTheFourSwitchesAndAKnownScript) {
    // The last argument is the encoded script, the same text as in the test above.
    const std::string known =
        packages::powershell_arguments(
            "$ErrorActionPreference='Stop'; if(@(Get-Process -Name $env:SAVOLI_PROCESS_NAME -ErrorAction "
            "SilentlyContinue).Count -ne 0){exit 7}")
            .back();
    const std::string process_name = "no-such-process-" + unique_mark().substr(0, 8);
    struct Case {
        std::vector<std::string> arguments;
        std::int32_t exit_code;
    };
    // The first row is the accepted form. Each other row departs from it in one respect: the order
    // or number of the switches, an extra argument, a different switch, or an encoded text that is
    // not exactly the known one.
    const Case cases[] = {
        {{"-NoLogo", "-NoProfile", "-NonInteractive", "-EncodedCommand", known}, 0},
        {{"-NoProfile", "-NoLogo", "-NonInteractive", "-EncodedCommand", known}, 97},
        {{"-NoProfile", "-NonInteractive", "-EncodedCommand", known}, 97},
        {{"-NoLogo", "-NoProfile", "-NonInteractive", "-EncodedCommand", known, "extra"}, 97},
        {{"-NoLogo", "-NoProfile", "-NonInteractive", "-Command", known}, 97},
        {{"-NoLogo", "-NoProfile", "-NonInteractive", "-EncodedCommand", known + "\n"}, 97},
        {{"-NoLogo", "-NoProfile", "-NonInteractive", "-EncodedCommand", "YQ=="}, 97},     // one byte
        {{"-NoLogo", "-NoProfile", "-NonInteractive", "-EncodedCommand", "//5hAA=="}, 97}, // byte-order mark
        {{"-NoLogo", "-NoProfile", "-NonInteractive", "-EncodedCommand", "AND"}, 97},
    };
    // Both codes are accepted so that the run comes back as a result whose exit_code can be
    // compared; otherwise 97 would surface as an error message.
    const std::int32_t any_code[] = {0, 97};
    for (const Case& c : cases) {
        platform::ChildCommand command{powershell, c.arguments, {{"SAVOLI_PROCESS_NAME", process_name}}};
        auto ran = packages::run_helper_process(std::move(command), 15, any_code);
        EXPECT_TRUE(succeeded(ran)) << c.arguments[0] << " " << c.arguments.back() << ": " << message_of(ran);
        if (!ran) continue;
        EXPECT_EQ(ran->exit_code, c.exit_code) << c.arguments[0] << " " << c.arguments.back();
    }
}

}  // namespace
