#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packages/app_table.h"

namespace shell {
namespace {

const std::string extension_refused = "รองรับการเปิดโปรเจกต์ Savoli Ravik (.rkproj) เท่านั้น";

CommandLine read(const std::vector<std::string>& arguments) {
    return read_command_line(arguments, [] { return platform::Result<std::filesystem::path>("/w"); });
}

TEST(CommandLine, VersionSwitchesPrintTheirLine) {
    EXPECT_EQ(read({"--version"}), CommandLine(PrintLine{"Savoli Desktop 0.1.20\n"}));
    EXPECT_EQ(read({"--project-open-protocol-version"}), CommandLine(PrintLine{"Savoli project-open protocol 1\n"}));
}

TEST(CommandLine, PlainStarts) {
    EXPECT_EQ(read({}), CommandLine(StartupRequest{}));
    EXPECT_EQ(read({"--after-install"}), CommandLine(StartupRequest{}));
    EXPECT_EQ(read({"--startup"}), CommandLine(StartupRequest{StartupRequest::None{}, true}));
}

TEST(CommandLine, RefusedFormsGiveTheUsageText) {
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
        if (request == nullptr) continue;
        const auto& launch = std::get<StartupRequest::Launch>(request->intent);
        EXPECT_EQ(launch.app_id, row.id);
        EXPECT_EQ(launch.app_id.data(), row.id.data());
        EXPECT_FALSE(request->quiet_start);
    }
}

TEST(CommandLine, ProjectPathsAreCheckedAndMadeAbsolute) {
    struct Case {
        std::string path;
        std::optional<std::string> absolute;  // none: the extension is refused
    };
    const std::vector<Case> cases{
        {"sub/a.rkproj", "/w/sub/a.rkproj"},
        {"/p/a.rkproj", "/p/a.rkproj"},
        {"/p/a.RkProj", "/p/a.RkProj"},
        {"missing.rkproj", "/w/missing.rkproj"},
        {".rkproj", std::nullopt},
        {"a.rkproj.bak", std::nullopt},
        {"a", std::nullopt},
        {"..", std::nullopt},
        {"a.rkpro", std::nullopt},
        {"sub/.rkproj", std::nullopt},
        {"a.rkproj/..", std::nullopt},
        {"d.rkproj/a", std::nullopt},
        {"", std::nullopt},
        {"sub/a.b.RKPROJ", "/w/sub/a.b.RKPROJ"},
    };
    for (const Case& c : cases) {
        auto result = read({"--open-project", "--", c.path});
        if (c.absolute) {
            EXPECT_EQ(result, CommandLine(StartupRequest{StartupRequest::Project{*c.absolute}, false})) << c.path;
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
    auto absolute = read_command_line(std::vector<std::string>{"--open-project", "--", "/a.rkproj"},
                                      [] { return platform::Result<std::filesystem::path>(platform::fail("unused")); });
    EXPECT_TRUE(std::holds_alternative<StartupRequest>(absolute));
}

}  // namespace
}  // namespace shell
