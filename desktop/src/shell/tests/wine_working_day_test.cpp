// The working day of working_day.h with the Windows program under Wine, in a
// prefix of its own on an X server of its own: sign-in with the code on screen
// approved through dev/approve, an app found by search, installed and opened,
// an app installed machine-wide before the day opened from its card, a
// project with a Thai path handed in by a second start, the font pack
// installed in the background, the team channel chosen in the account menu,
// and sign-out, which takes the credential out of Wine's Credential Manager.
// The screenshots are kept in the Windows build's artifacts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "dev_services.h"
#include "native_auth/credential_storage.h"
#include "process.h"
#include "result_checks.h"
#include "wine_prefix.h"
#include "working_day.h"

namespace shell_test {
namespace {

namespace fs = std::filesystem;

// Wine keeps a generic credential as a key named after its target (the
// Credential Manager's user name, ".", its service).
const std::string credential_key = std::string(R"(HKEY_CURRENT_USER\Software\Wine\Credential Manager\Generic: )") +
                                   std::string(native_auth::kClientId) + "." +
                                   std::string(native_auth::kCredentialService);

class WineWorkingDayTest : public WorkingDayTest {
protected:
    void SetUp() override {
        // Releases signed with the Windows build's own key, which its hub trusts.
        ASSERT_NO_FATAL_FAILURE(
            set_up_day("wine-day", DAY_ARTIFACTS, {.packages_dir = RELEASE_PACKAGES, .release_key = RELEASE_KEY}));
        // Room around the window, which Wine places itself.
        x_.emplace(1400, 1000);
        ASSERT_FALSE(x_->display().empty());
        place_window_by_its_ground();
        prefix_.emplace(root_, x_->display());
        ASSERT_NO_FATAL_FAILURE(prefix_->make());
        ASSERT_NO_FATAL_FAILURE(prefix_->set_user_variable("SystemRoot", WinePrefix::windows_path(WINDOWS_TOOLS)));
        for (auto [name, into] : {std::pair{"LOCALAPPDATA", &local_}, {"TEMP", &temp_}, {"ProgramFiles", &programs_}}) {
            const std::string folder = prefix_->variable(name);
            ASSERT_FALSE(folder.empty()) << name << " is not set in the prefix";
            *into = prefix_->host_path(folder);
        }
    }
    void TearDown() override {
        hub_.reset();
        prefix_.reset();
        WorkingDayTest::TearDown();
    }

    std::map<std::string, std::string> environment() const {
        return {{"SAVOLI_SERVICE_BASE", services_->base_url()},
                {"SAVOLI_SIGNIN_HOST", services_->signin_host()},
                {"SAVOLI_WEBDRIVE_HOST", services_->webdrive_host()},
                {"SAVOLI_CA_FILE", WinePrefix::windows_path(services_->ca_file())},
                // The stand-in rundll32 records the sign-in link instead of opening a browser.
                {"SAVOLI_TOOL_LOG", (root_ / "links.log").string()}};
    }

    void start_hub() override {
        hub_.emplace(WinePrefix::launcher(), prefix_->options({SAVOLI_WINDOWS_DESKTOP}, environment()));
        // The first window of a new prefix is slow to come on a loaded
        // machine; the day's screens are waited for once it is there.
        ASSERT_TRUE(shell_test::wait_until([&] { return prefix_->visible_windows("Savoli Desktop") > 0; },
                                           std::chrono::minutes(4)))
            << "the hub's window did not open";
    }
    ProcessResult start_with_project(const std::string& project) override {
        const auto ended =
            prefix_->run({SAVOLI_WINDOWS_DESKTOP, "--open-project", "--", project}, std::chrono::minutes(2), environment());
        return ended.value_or(ProcessResult{-1, {}, "the second start did not end"});
    }
    fs::path local() const override { return local_; }
    fs::path temp() const override { return temp_; }
    // Wine starts a program of its host system in the host folder of the
    // hub's working folder.
    std::string launch_folder() const override { return root_.native(); }
    bool credential_stored() const override {
        const auto listed =
            prefix_->run({R"(C:\windows\system32\reg.exe)", "query", R"(HKCU\Software\Wine\Credential Manager)"});
        if (!listed || listed->status != 0) {
            ADD_FAILURE() << "reg.exe could not list the Credential Manager: " << (listed ? listed->err : "no end");
            return false;
        }
        return listed->out.find(credential_key + "\r\n") != std::string::npos ||
               listed->out.find(credential_key + "\n") != std::string::npos;
    }

    // An app put in place machine-wide before the day, as Windows Installer
    // leaves it: the recording program, with the version its installer gave.
    fs::path preinstalled(const std::string& label, const std::string& stem, const std::string& product) const {
        const fs::path exe = programs_ / label / (stem + ".exe");
        fs::create_directories(exe.parent_path());
        fs::copy_file(fs::path(RELEASE_PACKAGES) / "recording.exe", exe);
        fs::permissions(exe, fs::perms::owner_all, fs::perm_options::add);
        std::ofstream(exe.native() + ".versioninfo") << "product=" << product << "\nversion=1.2.0\n";
        return exe;
    }

    std::optional<WinePrefix> prefix_;
    std::optional<Process> hub_;
    fs::path local_;
    fs::path temp_;
    fs::path programs_;
};

TEST_F(WineWorkingDayTest, SignInInstallLaunchHandOffFontsChannelAndSignOut) {
    const fs::path machine_wide = preinstalled("Qx Kelto", "keltovorn", "Savoli Kelto");
    ASSERT_NO_FATAL_FAILURE(sign_in());
    ASSERT_NO_FATAL_FAILURE(install_and_open("ravik", editor_exe()));
    ASSERT_NO_FATAL_FAILURE(open_installed("kelto", machine_wide));
    const std::string project = R"(C:\งาน ตัดต่อ\วันที่ 1.rkproj)";
    ASSERT_NO_FATAL_FAILURE(hand_in_project({project, prefix_->host_path(project), "\\\\?\\" + project}, editor_exe()));
    ASSERT_NO_FATAL_FAILURE(font_pack_installed());
    ASSERT_NO_FATAL_FAILURE(team_channel_chosen());
    ASSERT_NO_FATAL_FAILURE(sign_out());
}

}  // namespace
}  // namespace shell_test
