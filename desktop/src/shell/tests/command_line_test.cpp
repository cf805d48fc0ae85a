/*
 * Checks how a list of argument strings becomes a line to print, a request to start, or an error
 * text. Most cases go through one helper that supplies a fixed current folder, so no expected path
 * depends on where the test program runs. The last test passes a folder lookup that fails, to see
 * when the lookup is used and what its error turns into. Outcomes are mostly compared as whole
 * values, so a stray flag or a changed letter of text fails too.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packages/app_table.h"
#include "platform/files.h"
#include "platform/native_path.h"
#include "test_system.h"

namespace shell {
namespace {

// Spelled out here, unlike the usage text, which comes from the program's own constant: rewording
// this message in the program fails the path cases until this copy follows.
const std::string extension_refused = "รองรับการเปิดโปรเจกต์ Savoli Ravik (.rkproj) เท่านั้น";

// The folder the hub is started in: a drive's folder on Windows.
const std::filesystem::path current_folder = platform_test::windows_build ? "C:\\w" : "/w";

// The folder goes in as a callable, not a value, so the reader can leave it uncalled; here it
// cannot fail.
CommandLine read(const std::vector<std::string>& arguments) {
    return read_command_line(arguments, [] { return platform::Result<std::filesystem::path>(current_folder); });
}

TEST(CommandLine, VersionSwitchesPrintTheirLine) {
    EXPECT_EQ(read({"--version"}), CommandLine(PrintLine{"Savoli Desktop " SAVOLI_HUB_VERSION "\n"}));
    EXPECT_EQ(read({"--project-open-protocol-version"}), CommandLine(PrintLine{"Savoli project-open protocol 1\n"}));
}

TEST(CommandLine, PlainStarts) {
    EXPECT_EQ(read({}), CommandLine(StartupRequest{}));
    // Accepted, but it leaves no trace: the request equals that of a start without arguments.
    EXPECT_EQ(read({"--after-install"}), CommandLine(StartupRequest{}));
    EXPECT_EQ(read({"--startup"}), CommandLine(StartupRequest{StartupRequest::None{}, true}));
}

TEST(CommandLine, RefusedFormsGiveTheUsageText) {
    // Switches and app ids match exactly, so a changed case, a stray space, a repeat or an extra
    // argument is refused. Opening a project takes the separator "--" and then one path; without
    // it even a good file name gets the usage text, not the extension message.
    const std::vector<std::vector<std::string>> refused{
        {"--Version"},
        {"--version", "x"},
        {"--project-open-protocol-version", "--version"},
        {"--startup", "--startup"},
        {"-version"},
        {"--versio"},
        {" --version"},
        {"--launch"},
        {"--launch", "KELTO"},
        {"--launch", "kelto", "extra"},
        {"--launch", ""},
        {"--launch", "kelto "},
        {"--open-project", "a.rkproj"},
        {"--open-project", "--", "a.rkproj", "b.rkproj"},
        {"--open-project", "-", "a.rkproj"},
        {"x"},
        {""},
    };
    for (const auto& arguments : refused) {
        std::string shown;
        // Brackets keep empty arguments and stray spaces visible in a failure: "--launch" with
        // "kelto " shows as [--launch][kelto ].
        for (const auto& a : arguments) shown += "[" + a + "]";
        EXPECT_EQ(read(arguments), CommandLine(StartupError{std::string(usage_text)})) << shown;
    }
}

TEST(CommandLine, LaunchTakesEveryTableIdAndKeepsTheRowsText) {
    for (const packages::AppDescriptor& row : packages::suite_apps()) {
        SCOPED_TRACE(row.id);
        const std::string id(row.id);  // a copy: the request must not point into the argument
        auto result = read({"--launch", id});
        const auto* request = std::get_if<StartupRequest>(&result);
        EXPECT_NE(request, nullptr) << id;
        // Skips only this row, so the remaining ids are still checked and the null pointer is
        // never followed.
        if (request == nullptr) continue;
        const auto& launch = std::get<StartupRequest::Launch>(request->intent);
        EXPECT_EQ(launch.app_id, row.id);
        // Equal text is not enough. The argument list is a temporary that is gone by now, so the
        // id has to point at the table's own characters.
        EXPECT_EQ(launch.app_id.data(), row.id.data());
        EXPECT_FALSE(request->quiet_start);
    }
}

TEST(CommandLine, ProjectPathsAreCheckedAndMadeAbsolute) {
    struct Case {
        std::string path;
        std::optional<std::string> absolute;  // none: the extension is refused
    };
    // An absolute path of this system, from its folder names.
    const auto absolute = [](const std::string& names) {
        return platform_test::windows_build ? "C:\\" + names : "/" + names;
    };
    // Only the last path component decides: "d.rkproj/a" is refused for its "a", and ".rkproj" is
    // a bare name without an extension. The extension's case is ignored but kept in the result,
    // and a file need not exist.
    std::vector<Case> cases{
        {"sub/a.rkproj", "w/sub/a.rkproj"},
        {absolute("p/a.rkproj"), absolute("p/a.rkproj")},
        {absolute("p/a.RkProj"), absolute("p/a.RkProj")},
        {"missing.rkproj", "w/missing.rkproj"},
        {absolute("งาน ตัดต่อ/วันที่ 1.rkproj"), absolute("งาน ตัดต่อ/วันที่ 1.rkproj")},
        {".rkproj", std::nullopt},
        {"a.rkproj.bak", std::nullopt},
        {"a", std::nullopt},
        {"..", std::nullopt},
        {"a.rkpro", std::nullopt},
        {"sub/.rkproj", std::nullopt},
        {"a.rkproj/..", std::nullopt},
        {"d.rkproj/a", std::nullopt},
        {"", std::nullopt},
        {"sub/a.b.RKPROJ", "w/sub/a.b.RKPROJ"},
    };
    if (platform_test::windows_build) {
        // A drive or UNC prefix followed by a root is absolute; a root alone
        // is on the current folder's drive.
        cases.insert(cases.end(), {
            {"\\\\server\\share\\a.rkproj", "\\\\server\\share\\a.rkproj"},
            {"\\\\?\\C:\\p\\a.rkproj", "\\\\?\\C:\\p\\a.rkproj"},
            {"D:\\p\\a.rkproj", "D:\\p\\a.rkproj"},
            {"\\p\\a.rkproj", "C:\\p\\a.rkproj"},
        });
    }
    for (const Case& c : cases) {
        auto result = read({"--open-project", "--", c.path});
        // With the current folder "/w", the expectation "w/sub/a.rkproj" is joined to the parent
        // "/" and becomes "/w/sub/a.rkproj".
        if (c.absolute) {
            // A relative expectation is below the current folder's parent.
            const std::filesystem::path expected = platform::is_absolute_path(platform::path_from_utf8(*c.absolute))
                                                       ? platform::path_from_utf8(*c.absolute)
                                                       : current_folder.parent_path() / platform::path_from_utf8(*c.absolute);
            EXPECT_EQ(result, CommandLine(StartupRequest{StartupRequest::Project{expected}, false})) << c.path;
        } else {
            EXPECT_EQ(result, CommandLine(StartupError{extension_refused})) << c.path;
        }
    }
}

TEST(CommandLine, UnreadableCurrentFolderIsTheStartupError) {
    auto result = read_command_line(std::vector<std::string>{"--open-project", "--", "a.rkproj"},
                                    [] { return platform::Result<std::filesystem::path>(platform::fail("gone (os error 2)")); });
    EXPECT_EQ(result, CommandLine(StartupError{"gone (os error 2)"}));
    // An absolute path never asks for the folder.
    const std::string absolute_path = platform_test::windows_build ? "C:\\a.rkproj" : "/a.rkproj";
    // The lookup fails here as well, so a request can only come back if the reader did not depend
    // on it.
    auto absolute = read_command_line(std::vector<std::string>{"--open-project", "--", absolute_path},
                                      [] { return platform::Result<std::filesystem::path>(platform::fail("unused")); });
    EXPECT_TRUE(std::holds_alternative<StartupRequest>(absolute));
}

}  // namespace
}  // namespace shell
