/*
 * Checks the start of an installed app: what the program receives, and which conditions refuse the
 * start and with what message. Each test describes the copy the caller knew as an InstalledApp,
 * sets up a matching or differing state on disk through the fixture, and calls
 * launch_installed_app with a cancel flag and, where wanted, a callback that supplies arguments. A
 * successful start is read from the record the planted program leaves; a refusal is read from the
 * error message and the absence of that record.
 */
#include "packages/app_launch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>

#include "launch_fixture.h"
#include "result_checks.h"

namespace {

namespace fs = std::filesystem;
using packages::InstalledApp;
using packages::ProjectArguments;

class AppLaunchTest : public packages_test::LaunchFixture {};

TEST_F(AppLaunchTest, PassesPathsWithSpacesAndThaiAsSingleWords) {
    const auto& ravik = app("ravik");
    const fs::path exe = plant_recording_exe(ravik, "1.4.0");
    // Guards the test itself: without a space in the path, a launch that splits at spaces would
    // pass unnoticed.
    ASSERT_NE(exe.string().find(' '), std::string::npos);
    const std::string project = thai_project(dir());
    const ProjectArguments arguments = [&](const packages::AppDescriptor&) {
        return platform::Result<std::vector<std::string>>(std::vector<std::string>{"--", project});
    };

    ASSERT_TRUE(succeeded(packages::launch_installed_app(ravik, InstalledApp{"1.4.0", exe, false}, platform::CancelFlag(),
                                               arguments)));

    // The record lists the working folder first and then one entry per argument, so a path split
    // at a space would show up as extra entries.
    EXPECT_EQ(recorded_start(exe), (std::vector<std::string>{working_folder(), "--", project}));
}

TEST_F(AppLaunchTest, NoProjectMeansNoArguments) {
    const auto& kelto = app("kelto");
    const fs::path exe = plant_recording_exe(kelto, "1.0.0");
    ASSERT_TRUE(succeeded(packages::launch_installed_app(kelto, InstalledApp{"1.0.0", exe, false}, platform::CancelFlag())));
    EXPECT_EQ(recorded_start(exe), (std::vector<std::string>{working_folder()}));
}

TEST_F(AppLaunchTest, RefusalsStartNothing) {
    const auto& kelto = app("kelto");
    struct Case {
        const char* what;
        std::function<InstalledApp()> plant;  // the copy the caller knew
        std::function<void(const platform::CancelFlag&)> before;
        std::function<ProjectArguments(const platform::CancelFlag&)> project;  // none: no project
        std::string error;
    };
    // Describes the copy without writing it, so a case can pair it with a different state on disk,
    // such as version 1.1.0 where the caller knew 1.0.0.
    const auto known = [&] { return InstalledApp{"1.0.0", per_user_exe(kelto), false}; };
    const auto planted = [&] {
        plant_recording_exe(kelto, "1.0.0");
        return known();
    };
    const Case cases[] = {
        {"copy named by its label", [&] { plant_recording_exe(kelto, "1.0.0"); return InstalledApp{"1.0.0", per_user_exe(kelto), true}; },
         {}, {}, std::string(packages::launch_needs_update_message)},
        // Nothing on disk: refused before any detection would have noticed.
        {"copy below the employee minimum", [&] { return InstalledApp{"0.9.25", per_user_exe(kelto), false}; }, {}, {},
         std::string(packages::launch_needs_update_message)},
        {"uninstalled since the refresh", known, {}, {}, std::string(packages::launch_not_installed_message)},
        {"updated outside the hub",
         [&] { plant_recording_exe(kelto, "1.1.0"); return known(); }, {}, {},
         std::string(packages::launch_copy_changed_message)},
        {"moved to the machine-wide folder",
         [&] {
             // The per-user path the caller knew stays empty while the same version exists
             // elsewhere, so the place alone makes this a changed copy.
             plant_exe(machine_exe(kelto), "Savoli Kelto", "1.0.0");
             return known();
         },
         {}, {}, std::string(packages::launch_copy_changed_message)},
        {"now too old for employee sign-in",
         [&] { plant_recording_exe(kelto, "0.9.0"); return InstalledApp{"0.9.0", per_user_exe(kelto), false}; }, {}, {},
         std::string(packages::launch_needs_update_message)},
        {"cancelled before the arguments", planted, [](const platform::CancelFlag& c) { c.raise(); }, {},
         std::string(packages::launch_cancelled_message)},
        {"project refused", planted, {},
         [](const platform::CancelFlag&) -> ProjectArguments {
             return [](const packages::AppDescriptor&) {
                 return platform::Result<std::vector<std::string>>(platform::fail("project refused"));
             };
         },
         "project refused"},
        {"cancelled after the arguments, before the start", planted, {},
         [](const platform::CancelFlag& cancel) -> ProjectArguments {
             // The callback holds a copy of the flag, so this case relies on copies sharing their
             // raised state with the flag given to the launch.
             return [cancel](const packages::AppDescriptor&) {
                 cancel.raise();
                 return platform::Result<std::vector<std::string>>(std::vector<std::string>{"--", "x.rkproj"});
             };
         },
         std::string(packages::launch_cancelled_message)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Comes before plant so that a copy or record from the previous case cannot decide this
        // one.
        reset_folders();
        const InstalledApp copy = c.plant();
        // Each case has a fresh flag, made before the callback because the callback may capture
        // it.
        platform::CancelFlag cancel;
        if (c.before) c.before(cancel);
        const ProjectArguments project = c.project ? c.project(cancel) : ProjectArguments();
        auto launched = packages::launch_installed_app(kelto, copy, cancel, project);
        EXPECT_FALSE(launched);
        // Only a failed result has an error to read.
        if (launched) continue;
        EXPECT_EQ(launched.error().message, c.error);
        EXPECT_FALSE(fs::exists(per_user_exe(kelto).string() + ".record"));
    }
}

TEST_F(AppLaunchTest, AnExecutableThatCannotStartGivesTheSystemText) {
    const auto& kelto = app("kelto");
    // Place and version match what the caller knew, so the launch gets past those checks and the
    // failure comes from the system's attempt to start the file.
    plant_exe(per_user_exe(kelto), "Savoli Kelto", "1.0.0");  // not executable here, no whole image on Windows
    auto launched = packages::launch_installed_app(kelto, InstalledApp{"1.0.0", per_user_exe(kelto), false},
                                                   platform::CancelFlag());
    ASSERT_FALSE(launched);
    // The Windows text names the program ("Bad EXE format for C:\...\kelto.exe.").
    EXPECT_EQ(launched.error().message,
              platform_test::system_error_text(EACCES, 193, per_user_exe(kelto)));  // ERROR_BAD_EXE_FORMAT
}

}  // namespace
