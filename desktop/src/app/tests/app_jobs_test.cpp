/*
 * Tests how installs and launches share the single app job slot, and when a launch asked for
 * earlier gets its turn. The job's work is not what is tested: the tests count the threads asked
 * for, send the final events themselves with job_sends and let repaint apply them. A repaint may
 * also start the next job, so the order of sending, changing the state and repainting matters in
 * each test.
 */
#include "app/app_jobs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/app_event_apply.h"
#include "logic_hub.h"
#include "project_open/request.h"

namespace {

using app_test::Hub;

const native_auth::Account account{"employee-a", "Anong"};

// The lookup is dereferenced unchecked, so the id has to be in the suite table.
const packages::AppDescriptor& kelto() { return *packages::find_suite_app("kelto"); }
const packages::AppDescriptor& ravik() { return *packages::find_suite_app("ravik"); }
const packages::InstalledApp copy{"1.4.2", "/apps/Qx Kelto/keltovorn.exe", false};

// Signing in starts a status refresh, which is a job too. SetUp notes the number started by then,
// and jobs() reports just what came after it.
class AppJobs : public ::testing::Test {
protected:
    void SetUp() override {
        hub_.signed_in_at_start(account);
        refresh_jobs_ = hub_.jobs_started();
    }
    std::size_t jobs() const { return hub_.jobs_started() - refresh_jobs_; }

    // The install job's end as its worker would send it.
    app::InstallFinished finished(std::string_view app_id, platform::Result<packages::InstalledApp> result) {
        // Takes the flag and generation as they are at the call. A test that wants an event from
        // before a change must build it before making the change.
        return app::InstallFinished{.account_id = account.id,
                                    .cancel = hub_.state().app_job_cancel,
                                    .generation = hub_.state().release_generation,
                                    .result = std::move(result),
                                    .app_id = app_id,
                                    .channel = packages::ReleaseChannel::Stable,
                                    .provenance_not_saved = false};
    }

    Hub hub_;
    std::size_t refresh_jobs_ = 0;
};

// The second install and the launch are both refused while kelto's install holds the slot.
TEST_F(AppJobs, OneAppJobAtATime) {
    app::start_app_install(hub_.state(), kelto());
    ASSERT_EQ(jobs(), 1u);
    ASSERT_TRUE(hub_.state().app_job);
    EXPECT_EQ(hub_.state().app_job->app_id, "kelto");
    EXPECT_EQ(hub_.state().app_job->stage, "กำลังตรวจสอบรุ่น");
    EXPECT_FALSE(hub_.state().notice);
    // Kept to show that the refused starts did not put a new flag in place, which would leave the
    // running install without a way to be cancelled.
    const platform::CancelFlag first = hub_.state().app_job_cancel;

    app::start_app_install(hub_.state(), ravik());
    app::start_app_launch(hub_.state(), kelto(), copy);
    EXPECT_EQ(jobs(), 1u) << "no thread while a job runs";
    EXPECT_TRUE(first.same_flag(hub_.state().app_job_cancel));
}

// Uses a hub of its own because the fixture's is signed in. No refresh ran on it, so the plain
// count must be 0.
TEST_F(AppJobs, NothingStartsWhileSignedOut) {
    Hub signed_out;
    app::start_app_install(signed_out.state(), kelto());
    app::start_app_launch(signed_out.state(), kelto(), copy);
    EXPECT_EQ(signed_out.jobs_started(), 0u);
    EXPECT_FALSE(signed_out.state().app_job);
}

TEST_F(AppJobs, AThreadThatCannotStartEndsTheJobWithItsReason) {
    const std::string reason = "Resource temporarily unavailable (os error 11)";
    // This starter drops the work without running it, so no worker will send a final event and the
    // start itself has to end the job.
    hub_.state().job_thread_starter = [&](std::function<void()>) -> platform::Status<> {
        return platform::fail(reason);
    };
    app::start_app_install(hub_.state(), kelto());
    EXPECT_FALSE(hub_.state().app_job);
    EXPECT_EQ(hub_.state().notice, "ติดตั้ง Savoli Kelto ไม่สำเร็จ · " + reason);

    // Can get as far as its own failure only because the failed install gave the slot back.
    app::start_app_launch(hub_.state(), kelto(), copy);
    EXPECT_FALSE(hub_.state().app_job);
    EXPECT_EQ(hub_.state().notice, "ติดตั้ง Savoli Kelto แล้ว แต่เปิดไม่สำเร็จ · " + reason);
}

TEST_F(AppJobs, LaunchTakesTheSlotWithItsStageAndNotice) {
    app::start_app_launch(hub_.state(), kelto(), copy);
    ASSERT_EQ(jobs(), 1u);
    EXPECT_EQ(hub_.state().app_job->stage, "กำลังเปิดแอป");
    EXPECT_EQ(hub_.state().notice, "กำลังเปิด Savoli Kelto…");
    hub_.job_sends(app::LaunchFinished{{}, "kelto"});
    hub_.repaint();
    EXPECT_FALSE(hub_.state().app_job);
    EXPECT_EQ(hub_.state().notice, "ส่งคำสั่งเปิด Savoli Kelto แล้ว");
}

// The three cases run one after another on the same hub, so each must leave the slot empty for the
// next install.
TEST_F(AppJobs, ASuccessfulInstallOpensTheAppUnlessSomethingChanged) {
    struct Case {
        const char* what;
        std::function<void(app::DesktopState&)> meanwhile;
        bool opened;
    };
    const Case cases[] = {
        {"nothing changed", [](app::DesktopState&) {}, true},
        {"cancelled", [](app::DesktopState& s) { s.app_job_cancel.raise(); }, false},
        {"channel changed", [](app::DesktopState& s) { ++s.release_generation; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = jobs();
        app::start_app_install(hub_.state(), kelto());
        // A waiting request for the same app: it must be used up by the install's own open, or the
        // app would open twice.
        hub_.state().pending_launch = "kelto";
        // Built before the change, like an event of a worker already under way. It keeps the old
        // generation, so raising the state's by one makes the two differ, while a raised flag is
        // seen through the shared one.
        app::InstallFinished event = finished("kelto", copy);
        c.meanwhile(hub_.state());
        hub_.job_sends(std::move(event));
        hub_.repaint();
        // The install alone makes 1 job; with the launch that follows it makes 2.
        EXPECT_EQ(jobs() - before, c.opened ? 2u : 1u);
        EXPECT_EQ(hub_.state().app_job.has_value(), c.opened);
        if (c.opened) {
            EXPECT_EQ(hub_.state().app_job->stage, "กำลังเปิดแอป");
            EXPECT_EQ(hub_.state().notice, "กำลังเปิด Savoli Kelto…");
            EXPECT_FALSE(hub_.state().pending_launch) << "the install's own open replaces the request";
            // Ends the launch so that the next case finds the slot free.
            hub_.job_sends(app::LaunchFinished{{}, "kelto"});
            hub_.repaint();
        } else {
            EXPECT_EQ(hub_.state().notice, "ติดตั้ง Savoli Kelto 1.4.2 แล้ว");
        }
        hub_.state().pending_launch.reset();
        hub_.state().pending_status_results = 16;  // keeps the pending launch out of the way
    }
}

// Three steps on one hub: the request waits, then is dropped for an app that is not installed,
// then starts a job for one that is.
TEST_F(AppJobs, PendingLaunchWaitsForTheRefreshResults) {
    hub_.state().pending_launch = "kelto";
    hub_.repaint();
    EXPECT_EQ(jobs(), 0u) << "sixteen results still awaited";
    EXPECT_TRUE(hub_.state().pending_launch);

    // Nothing is awaited now and kelto has no copy, so the request is used up with a notice and no
    // job.
    hub_.state().pending_status_results = 0;
    hub_.repaint();
    EXPECT_FALSE(hub_.state().pending_launch);
    EXPECT_EQ(jobs(), 0u);
    EXPECT_EQ(hub_.state().notice, "กรุณาติดตั้ง Savoli Kelto ก่อนเปิดใช้งาน");
    EXPECT_EQ(hub_.state().page, app::Page::AllApps);

    hub_.state().apps[0].installed = copy;
    hub_.state().pending_launch = "kelto";
    // Back to Home, so that the move to AllApps is seen again and is not left over from the step
    // before.
    hub_.state().page = app::Page::Home;
    hub_.repaint();
    EXPECT_EQ(jobs(), 1u);
    EXPECT_EQ(hub_.state().app_job->stage, "กำลังเปิดแอป");
    EXPECT_EQ(hub_.state().page, app::Page::AllApps);
}

// A launch that another start asked for comes after everything that goes
// first: the queued projects, the running app job, the sign-in and its
// status results. It survives signing out, and it starts in the very
// repaint in which the last of them clears.
TEST(PendingLaunch, WaitsUntilNothingGoesFirst) {
    // hold puts one obstacle in the way, release takes it away; the loop below supplies all the
    // other conditions for a launch.
    struct Case {
        const char* what;
        std::function<void(Hub&, app::DesktopState&)> hold;
        std::function<void(Hub&, app::DesktopState&)> release;
    };
    const std::vector<Case> cases{
        {"a project request is queued",
         [](Hub&, app::DesktopState& state) {
             // The video editor is not installed in this hub, so the automatic hand-off leaves the
             // request in the queue until release pops it.
             state.pending_requests.push_back(project_open::PendingRequest{
                 "request-1.json", project_open::OpenRequest{project_open::OpenRequest::Project{"/work/film.rkproj"}},
                 false});
         },
         [](Hub&, app::DesktopState& state) { state.pending_requests.pop_front(); }},
        {"another app job runs",
         [](Hub&, app::DesktopState& state) { state.app_job = app::AppJob{"ravik", app::stage_opening_app}; },
         [](Hub& hub, app::DesktopState&) { hub.job_sends(app::LaunchFinished{{}, "ravik"}); }},
        {"the status refresh still counts its results",
         [](Hub&, app::DesktopState& state) { state.pending_status_results = 1; },
         [](Hub& hub, app::DesktopState&) {
             // The result is for another app: the launch waits for the count to reach 0, not for
             // kelto's own result.
             hub.job_sends(app::AppStatus{account.id, packages::VerifiedRelease{}, "tembi", 0});
         }},
        {"signed out, then in again",
         [](Hub&, app::DesktopState& state) { app::sign_out(state); },
         [](Hub& hub, app::DesktopState& state) {
             hub.worker_sends(1, auth::auth_event::SignedIn{account});  // the sign-out's generation
             hub.repaint();
             EXPECT_FALSE(state.app_job) << "the new sign-in's refresh is awaited first";
             // Sent with the generation current after the sign-out; one from before it would be
             // dropped and not counted.
             hub.job_sends(app::AppStatus{account.id, packages::VerifiedRelease{}, "tembi", state.release_generation});
             // Set after sending but before the repaint that drains the event, which then takes
             // the count from 1 to 0.
             state.pending_status_results = 1;  // its other fifteen results are in
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Hub hub;
        app::DesktopState& state = hub.state();
        hub.signed_in_at_start(account);
        state.pending_status_results = 0;  // the sign-in's refresh is over
        state.apps[0].installed = copy;
        c.hold(hub, state);
        state.pending_launch = "kelto";
        // Two repaints, to show that the launch is really held and not just one frame late.
        hub.repaint();
        hub.repaint();
        EXPECT_EQ(state.pending_launch, "kelto") << "still waiting";
        // Looks at the app id because the slot may rightly be taken by the ravik job of one case.
        EXPECT_FALSE(state.app_job && state.app_job->app_id == "kelto");

        c.release(hub, state);
        // A single repaint has to both apply the clearing event and start the launch.
        hub.repaint();
        EXPECT_FALSE(state.pending_launch);
        EXPECT_TRUE(state.app_job);
        // Goes on to the next case, where a fatal assertion would end the whole test.
        if (!state.app_job) continue;
        EXPECT_EQ(state.app_job->app_id, "kelto");
        EXPECT_EQ(state.app_job->stage, app::stage_opening_app);
        EXPECT_EQ(state.notice, "กำลังเปิด Savoli Kelto…");
        EXPECT_EQ(state.page, app::Page::AllApps);
    }
}

// Signed out and in again while the package downloaded: the flag is raised
// and the generation moved on, so the copy is recorded and nothing opens.
TEST_F(AppJobs, AnInstallThatOutlivesASignOutAndInIsRecordedButNotOpened) {
    app::DesktopState& state = hub_.state();
    hub_.state().page = app::Page::Updates;
    app::start_app_install(state, kelto());
    // Built before the sign-out, so it carries generation 0, while the state is at 1 when it
    // arrives.
    app::InstallFinished event = finished("kelto", copy);
    app::sign_out(state);
    hub_.repaint();
    hub_.worker_sends(1, auth::auth_event::SignedIn{account});
    hub_.repaint();
    ASSERT_TRUE(state.app_job) << "the job's row stays until its end";
    EXPECT_EQ(state.release_generation, 1u);

    // Counted after the second sign-in, whose own refresh started a job as well.
    const std::size_t before = hub_.jobs_started();
    hub_.job_sends(std::move(event));
    hub_.repaint();
    EXPECT_FALSE(state.app_job);
    ASSERT_TRUE(state.apps[0].installed);
    EXPECT_EQ(state.apps[0].installed->version, "1.4.2");
    // The older generation does not make an install's end stale, as it would a status result: the
    // copy is there whatever the user did meanwhile.
    EXPECT_EQ(state.apps[0].provenance, packages::ProvenanceStatus::VerifiedStable);
    EXPECT_EQ(state.install_counts.at("kelto"), 1u);
    EXPECT_EQ(state.notice, "ติดตั้ง Savoli Kelto 1.4.2 แล้ว");
    EXPECT_EQ(state.page, app::Page::Installed);
    EXPECT_EQ(hub_.jobs_started(), before) << "nothing was opened";
}

// The video editor's own install opens it like any app when no project
// request waits to be handed to it.
TEST_F(AppJobs, TheVideoEditorsInstallOpensItWhenNoProjectWaits) {
    app::DesktopState& state = hub_.state();
    app::start_app_install(state, ravik());
    hub_.job_sends(finished("ravik", copy));
    hub_.repaint();
    EXPECT_EQ(jobs(), 2u) << "the install, then the launch";
    ASSERT_TRUE(state.app_job);
    EXPECT_EQ(state.app_job->app_id, "ravik");
    EXPECT_EQ(state.app_job->stage, app::stage_opening_app);
    // The text of a plain launch; a project hand-off would show handoff_started_notice here.
    EXPECT_EQ(state.notice, "กำลังเปิด Savoli Ravik…");
}

}  // namespace
