// The working day of working_day.h with the Linux program: Sign-in with the
// code on screen approved through dev/approve, an app found by search,
// installed and opened, opened again from its card, a project handed in by a
// second start, the font pack installed in the background, the team channel
// chosen in the account menu, and sign-out. The screenshots are kept under
// the build folder's artifacts.
#include <gtest/gtest.h>


#include <filesystem>
#include <map>
#include <string>

#include "dev_services.h"
#include "process.h"
#include "result_checks.h"
#include "stored_sign_in.h"
#include "working_day.h"

namespace shell_test {
namespace {

namespace fs = std::filesystem;

class LinuxWorkingDayTest : public WorkingDayTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(set_up_day("working-day", DAY_ARTIFACTS, {.packages_dir = RELEASE_PACKAGES}));
        for (const char* folder : {"local", "tmp", "work"}) fs::create_directories(root_ / folder);
        // This process reads the Secret Service the hub writes to.
        services_->apply_to_environment();
        x_.emplace(width, height);
        ASSERT_FALSE(x_->display().empty());
    }
    void TearDown() override {
        hub_.reset();
        WorkingDayTest::TearDown();
    }

    std::map<std::string, std::string> environment() const {
        auto environment = hub_environment({x_->display(), local(), temp(), WINDOWS_TOOLS, services_->base_url(),
                                            services_->signin_host(), services_->webdrive_host(), services_->ca_file()});
        environment["SAVOLI_TOOL_LOG"] = (root_ / "links.log").string();
        return environment;
    }

    void start_hub() override { hub_.emplace(SAVOLI_DESKTOP, ProcessOptions{{}, environment(), root_, root_}); }
    ProcessResult start_with_project(const std::string& project) override {
        return run_process(SAVOLI_DESKTOP, {{"--open-project", "--", project}, environment(), root_ / "work", root_});
    }
    fs::path local() const override { return root_ / "local"; }
    fs::path temp() const override { return root_ / "tmp"; }
    std::string launch_folder() const override { return root_.native(); }
    bool credential_stored() const override { return native_auth_test::credentials_stored(); }

    std::optional<Process> hub_;
};

TEST_F(LinuxWorkingDayTest, SignInInstallLaunchHandOffFontsChannelAndSignOut) {
    ASSERT_NO_FATAL_FAILURE(sign_in());
    ASSERT_NO_FATAL_FAILURE(install_and_open("ravik", editor_exe()));
    ASSERT_NO_FATAL_FAILURE(open_again_from_its_card(editor_exe()));
    const fs::path project = root_ / "work" / "ตัดต่อ วันนี้.rkproj";
    ASSERT_NO_FATAL_FAILURE(hand_in_project({project.native(), project, project.native()}, editor_exe()));
    ASSERT_NO_FATAL_FAILURE(font_pack_installed());
    ASSERT_NO_FATAL_FAILURE(team_channel_chosen());
    ASSERT_NO_FATAL_FAILURE(sign_out());
}

}  // namespace
}  // namespace shell_test
