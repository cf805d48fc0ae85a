// The font jobs as the shell starts them and applies their events: the
// check once per sign-in, the install after a missing pack, the cancel
// flags, a thread that cannot start, and a whole install against the
// stand-in font service.
#include "app/font_jobs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app_event_apply.h"
#include "started_services.h"
#include "font_pack/font_download.h"
#include "font_pack/font_install.h"
#include "logic_hub.h"
#include "result_checks.h"
#include "scratch.h"
#include "test_environment.h"

namespace {

using app_test::Hub;
namespace fs = std::filesystem;

const native_auth::Account account_a{"employee-a", "Anong"};

// Follows the font jobs by their running count. A stage that is set means that a job runs and
// blocks another; the job's last event clears it. The first five jobs are the check, the install,
// the menu's check, an install that gets cancelled, and the check of the next sign-in.
TEST(FontJobs, TheCheckRunsOncePerSignInAndTheInstallFollowsAMissingPack) {
    Hub hub;
    app::DesktopState& state = hub.state();
    app::start_font_check(state);
    app::start_font_install(state);
    EXPECT_EQ(hub.font_jobs_started(), 0u) << "signed out";

    hub.signed_in_at_start(account_a);
    EXPECT_EQ(hub.font_jobs_started(), 1u);
    EXPECT_EQ(state.font_stage, app::stage_checking_fonts);
    EXPECT_EQ(state.font_status_text, app::font_checking_text);
    // Refused, because the stage of the running check is still set. The repaint after it must not
    // start a second check either.
    app::start_font_install(state);
    hub.repaint();
    EXPECT_EQ(hub.font_jobs_started(), 1u) << "one font job at a time";

    // False reports that the pack is missing. Applying it ends the check and only marks the
    // install as due.
    hub.job_sends(app::FontStatus{false});
    hub.repaint();
    EXPECT_EQ(hub.font_jobs_started(), 1u) << "the install starts in the next repaint";
    EXPECT_EQ(state.font_status_text, app::font_install_due_text);
    // A copy refers to the same flag, so it can show after the next repaint that the state has
    // been given another one. If downloads shared a flag, a cancel meant for an earlier one would
    // stop the later one too.
    const platform::CancelFlag old_flag = state.font_job_cancel;
    hub.repaint();
    ASSERT_EQ(hub.font_jobs_started(), 2u);
    EXPECT_EQ(state.font_stage, app::stage_downloading);
    EXPECT_EQ(state.font_status_text, app::font_preparing_text);
    EXPECT_EQ(state.font_bytes, 0u);
    // The total is set when the install starts, before any progress event has brought it.
    EXPECT_EQ(state.font_total, 21'381'901u);
    EXPECT_FALSE(state.font_job_cancel.same_flag(old_flag)) << "each download has a flag of its own";
    EXPECT_FALSE(state.font_install_wanted);

    hub.job_sends(app::FontDownloadProgress{65'536, 21'381'901});
    hub.job_sends(app::FontStage{app::stage_installing_fonts});
    hub.repaint();
    EXPECT_EQ(state.font_bytes, 65'536u);
    EXPECT_EQ(state.font_stage, app::stage_installing_fonts);
    EXPECT_FALSE(hub.repaint(true).closes()) << "closing waits for the install";

    hub.job_sends(app::FontInstallFinished{font_pack::FontPackInfo{"pack", 34, 259, false}});
    hub.repaint();
    EXPECT_FALSE(state.font_stage);
    EXPECT_TRUE(state.font_pack_installed);
    EXPECT_EQ(state.font_status_text, app::font_installed_text);
    // Still 2: an installed pack brings on no further check during the same sign-in.
    EXPECT_EQ(hub.font_jobs_started(), 2u);

    // Signing out cancels a download; the next sign-in checks again.
    app::start_font_check(state);  // the menu's check, once the pack is installed
    ASSERT_EQ(hub.font_jobs_started(), 3u);
    // A check that fails is not the same as a missing pack: the status shows the failure and the
    // pack no longer counts as installed.
    hub.job_sends(app::FontStatus{platform::fail("Access denied (os error 13)")});
    hub.repaint();
    EXPECT_EQ(state.font_status_text, app::font_check_failed_text);
    EXPECT_FALSE(state.font_pack_installed);
    app::start_font_install(state);
    // Taken after the install has started, since the start puts a new flag into the state.
    const platform::CancelFlag download = state.font_job_cancel;
    app::sign_out(state);
    hub.repaint();
    EXPECT_TRUE(download.raised());
    EXPECT_FALSE(state.font_check_started);
    // The cancelled download counts as running until this event is applied. It arrives in the same
    // repaint as the new sign-in, so the check has to wait for the repaint after that.
    hub.job_sends(app::FontInstallFinished{platform::fail("ยกเลิกการดาวน์โหลดฟอนต์แล้ว")});
    hub.worker_sends(1, auth::auth_event::SignedIn{account_a});  // the sign-out's generation
    hub.repaint();
    EXPECT_EQ(hub.font_jobs_started(), 4u) << "no check while the download's end was still on its way";
    EXPECT_EQ(state.font_status_text, app::font_install_failed_text);
    hub.repaint();
    EXPECT_EQ(hub.font_jobs_started(), 5u) << "the new sign-in's check";
    EXPECT_EQ(state.font_stage, app::stage_checking_fonts);
}

// A thread that never ran sends no closing event, so the failed start itself must clear the stage
// and set the failure text. Otherwise the job would seem to run for good and block every later
// one.
TEST(FontJobs, AThreadThatCannotStartEndsTheJobAtOnce) {
    Hub hub;
    app::DesktopState& state = hub.state();
    int starts = 0;
    // Counts the tries and drops the job's body without running it.
    state.font_thread_starter = [&starts](std::function<void()>) -> platform::Status<> {
        ++starts;
        return platform::fail("Resource temporarily unavailable (os error 11)");
    };
    hub.signed_in_at_start(account_a);
    EXPECT_EQ(starts, 1);
    EXPECT_FALSE(state.font_stage);
    EXPECT_EQ(state.font_status_text, app::font_check_failed_text);
    hub.repaint();
    EXPECT_EQ(starts, 1) << "not retried on every repaint";
    // An explicit request may try again, unlike the repaints, and it fails with the install's own
    // text.
    app::start_font_install(state);
    EXPECT_EQ(starts, 2);
    EXPECT_FALSE(state.font_stage);
    EXPECT_EQ(state.font_status_text, app::font_install_failed_text);
}

// The jobs' bodies run on real threads, against the stand-in service.
class FontJobService : public platform_test::ScratchTest {
protected:
    // Points the local application data and temp folders into the scratch folder before the
    // services start, so that nothing is installed into the real profile.
    void SetUp() override {
        ScratchTest::SetUp();
        fs::create_directories(dir() / "local");
        fs::create_directories(dir() / "temp");
        platform_test::set_env("LOCALAPPDATA", dir() / "local");
        temp_folder_.emplace(dir() / "temp");
        // An ASSERT inside the helper returns only from the helper, so this wrapper is needed to
        // end SetUp as well.
        ASSERT_NO_FATAL_FAILURE(dev::start_services_for_process(services_));
        hub_.state().font_thread_starter = platform::start_detached_thread;
        hub_.state().employee_session_check = []() -> platform::Status<std::string> { return {}; };
    }
    // Also runs when SetUp stopped early; resetting an empty optional does nothing. The scratch
    // folder goes last, after the services and the temp override that use it.
    void TearDown() override {
        services_.reset();
        platform_test::unset_env("LOCALAPPDATA");
        temp_folder_.reset();
        ScratchTest::TearDown();
    }
    // Repaints, as the window's timer would, until the status line reads `text`.
    bool repaint_until(std::string_view text) {
        // Gives up after 3000 rounds of 20 ms, about a minute, so a stuck job fails the test
        // instead of hanging it. It does not repaint if the text is already there.
        for (int i = 0; i < 3000 && hub_.state().font_status_text != text; ++i) {
            hub_.repaint();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return hub_.state().font_status_text == text;
    }
    Hub hub_;
    std::optional<dev::DevServices> services_;
    std::optional<platform_test::TempFolderOverride> temp_folder_;
};

TEST_F(FontJobService, ASignedInHubInstallsTheMissingPackAndFindsItOnTheNextSignIn) {
    hub_.signed_in_at_start(account_a);
    ASSERT_TRUE(repaint_until(app::font_installed_text)) << hub_.state().font_status_text;
    EXPECT_TRUE(hub_.state().font_pack_installed);
    EXPECT_EQ(hub_.state().font_total, 0u);
    auto status = font_pack::font_pack_status();
    // Two questions in one: whether the lookup worked, and whether it found a pack.
    ASSERT_TRUE(status && status->has_value());

    app::sign_out(hub_.state());
    hub_.repaint();
    hub_.worker_sends(1, auth::auth_event::SignedIn{account_a});  // the sign-out's generation
    // This text differs from the one shown after an install, so the old status line cannot end the
    // wait early; only a new check that finds the pack can.
    ASSERT_TRUE(repaint_until(app::font_pack_installed_text)) << hub_.state().font_status_text;
    auto counters = services_->counters();
    ASSERT_TRUE(succeeded(counters));
    // The count covers both sign-ins, so 1 is the first install's download alone.
    EXPECT_EQ(counters->hits_of(std::string(font_pack::font_download_path)), 1u) << "nothing downloaded again";
}

}  // namespace
