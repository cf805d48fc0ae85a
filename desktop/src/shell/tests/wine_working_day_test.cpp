// The working day of working_day.h with the Windows program under Wine, in
// a Wine prefix of its own: its folders are the prefix's (LocalAppData,
// Program Files, the temporary folder), its sign-in is kept in Wine's
// Credential Manager, and SystemRoot, as the prefix's user environment sets
// it, holds the Windows build's stand-in tools. Projects come in by their
// Windows paths: a drive-letter path with Thai letters and spaces, and a UNC
// path (Wine serves \\server\share from the prefix's "unc" drive folder); the
// editor's record shows each exactly as the command line gave it. An app
// installed machine-wide below Program Files opens from its card. The
// screenshots are kept under the Windows build's artifacts.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "dev_services.h"
#include "process.h"
#include "result_checks.h"
#include "working_day.h"

namespace shell_test {
namespace {

namespace fs = std::filesystem;

// The screen is larger than the window, which Wine places itself.
constexpr int screen_width = 1400;
constexpr int screen_height = 1000;

// The name Wine's Credential Manager files the hub's credential under.
constexpr std::string_view credential_target = "com.savoli.desktop.auth";

// A Linux path as Wine names it: the build machine's root is drive Z:.
std::string windows_name(const fs::path& path) {
    std::string name = "Z:" + path.string();
    for (char& c : name) c = c == '/' ? '\\' : c;
    return name;
}

class WineWorkingDayTest : public WorkingDayTest {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "wine-working-day-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = fs::canonical(pattern);
        fs::create_directories(root_ / "work");
        artifacts_ = fs::path(DAY_ARTIFACTS);
        fs::remove_all(artifacts_);
        fs::create_directories(artifacts_);
        // The services sign releases with the key the Windows build trusts.
        auto services = dev::DevServices::start(
            {.ca_dir = fs::path(SAVOLI_WINDOWS_DESKTOP).parent_path().parent_path() / "dev-pki",
             .packages_dir = RELEASE_PACKAGES});
        ASSERT_TRUE(succeeded(services));
        services_.emplace(std::move(*services));
        x_.emplace(screen_width, screen_height);
        ASSERT_FALSE(x_->display().empty());
        ASSERT_NO_FATAL_FAILURE(make_prefix());
        place_window_by_its_ground();
    }
    void TearDown() override {
        hub_.reset();
        // Wine's own processes of this prefix end with its server.
        run_process("/usr/bin/wineserver", {{"-k"}, wine_environment(), root_, root_});
        WorkingDayTest::TearDown();
    }

    fs::path prefix() const { return root_ / "wine"; }
    // The prefix's user folder, named after the user Wine runs as.
    fs::path user_folder() const {
        for (const auto& entry : fs::directory_iterator(prefix() / "drive_c" / "users")) {
            if (entry.path().filename() != "Public" && entry.is_directory()) return entry.path();
        }
        return {};
    }

    std::map<std::string, std::string> wine_environment() const {
        return {{"DISPLAY", x_->display()},
                {"HOME", root_.string()},
                {"PATH", "/usr/bin:/bin"},
                {"WINEPREFIX", prefix().string()},
                {"WINEDEBUG", "-all"},
                {"SAVOLI_SERVICE_BASE", services_->base_url()},
                {"SAVOLI_SIGNIN_HOST", services_->signin_host()},
                {"SAVOLI_WEBDRIVE_HOST", services_->webdrive_host()},
                {"SAVOLI_CA_FILE", windows_name(services_->ca_file())},
                {"SAVOLI_TOOL_LOG", (root_ / "links.log").string()}};
    }
    // A Windows program of this prefix, through dev/with-wine.
    ProcessOptions wine(std::vector<std::string> arguments, const fs::path& folder) const {
        arguments.insert(arguments.begin(), prefix().string());
        return {std::move(arguments), wine_environment(), folder, root_};
    }
    ProcessResult run_wine(std::vector<std::string> arguments) const {
        Process program(WITH_WINE, wine(std::move(arguments), root_));
        auto ended = program.wait_for(std::chrono::minutes(4));
        return ended ? *ended : program.kill_and_wait();
    }

    // Made by a first program of its own (which takes long on a loaded
    // machine): SystemRoot, in the user's environment, names the stand-ins.
    void make_prefix() const {
        const ProcessResult set = run_wine({R"(C:\windows\system32\reg.exe)", "add", R"(HKCU\Environment)", "/v", "SystemRoot", "/d",
                                            windows_name(WINDOWS_STAND_IN_TOOLS), "/f"});
        ASSERT_EQ(set.status, 0) << set.err;
    }

    void start_hub() override { hub_.emplace(WITH_WINE, wine({SAVOLI_WINDOWS_DESKTOP}, root_)); }
    ProcessResult start_with_project(const std::string& project) override {
        return run_wine({SAVOLI_WINDOWS_DESKTOP, "--open-project", "--", project});
    }
    fs::path local() const override { return user_folder() / "AppData" / "Local"; }
    fs::path temp() const override { return user_folder() / "Temp"; }
    std::string launch_folder() const override { return root_.native(); }
    bool credential_stored() const override {
        const ProcessResult listed = run_wine({R"(C:\windows\system32\reg.exe)", "query", R"(HKCU\Software\Wine\Credential Manager)"});
        return listed.out.find(credential_target) != std::string::npos;
    }

    // An app installed machine-wide, as its installer leaves it: below
    // Program Files in a folder named by its label, at the published version.
    fs::path plant_program_files_app() const {
        const fs::path exe = prefix() / "drive_c" / "Program Files" / "Qx Kelto" / "keltovorn.exe";
        fs::create_directories(exe.parent_path());
        fs::copy_file(RECORDING_EXE, exe);
        std::ofstream(exe.native() + ".versioninfo") << "product=Savoli Kelto\nversion=1.2.0\n";
        return exe;
    }

    std::optional<Process> hub_;
};

TEST_F(WineWorkingDayTest, SignInInstallLaunchHandOffFontsChannelAndSignOut) {
    const fs::path program_files_app = plant_program_files_app();
    ASSERT_NO_FATAL_FAILURE(sign_in());
    // The single-instance inbox lives in "%LOCALAPPDATA%\Savoli Desktop".
    EXPECT_TRUE(fs::is_regular_file(local() / "Savoli Desktop" / "project-open" / "owner.lock"));
    ASSERT_NO_FATAL_FAILURE(install_and_open("ravik", editor_exe()));
    ASSERT_NO_FATAL_FAILURE(open_again_from_its_card(editor_exe()));
    ASSERT_NO_FATAL_FAILURE(hand_in_project(
        {R"(C:\งาน ตัดต่อ\วันที่ 1.rkproj)", prefix() / "drive_c" / "งาน ตัดต่อ" / "วันที่ 1.rkproj"}, editor_exe()));
    ASSERT_NO_FATAL_FAILURE(hand_in_project(
        {R"(\\fileserver\งาน\ตัดต่อ.rkproj)", prefix() / "dosdevices" / "unc" / "fileserver" / "งาน" / "ตัดต่อ.rkproj"},
        editor_exe()));
    ASSERT_NO_FATAL_FAILURE(open_installed("kelto", program_files_app));
    ASSERT_NO_FATAL_FAILURE(font_pack_installed());
    ASSERT_NO_FATAL_FAILURE(team_channel_chosen());
    ASSERT_NO_FATAL_FAILURE(sign_out());
}

}  // namespace
}  // namespace shell_test
