// The application events as the drain applies them: stale results dropped
// silently, the app job's progress and its one final event, the font jobs.
#include "app/app_event_apply.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "logic_hub.h"

namespace app {
namespace {

namespace auth_event = auth::auth_event;
using packages::ProvenanceStatus;
using app_test::Hub;

using app_test::account_a;

// A copy with nothing but a version, the one part of it that the checks here compare.
packages::InstalledApp installed(std::string version) { return packages::InstalledApp{std::move(version), {}, false}; }

// Counts on kelto being the first app of the catalog; with another order the checks would look at
// the wrong app.
packages::AppState& kelto(DesktopState& state) { return state.apps[0]; }

// The kelto job halfway through its download.
void downloading_kelto(DesktopState& state) {
    state.app_job = AppJob{"kelto", stage_downloading};
    // Figures other than 0, so that a check can tell whether an event kept or cleared them.
    state.app_job_bytes = 10;
    state.app_job_total = 20;
}

// The flag decides which job the event ends: cases pass the state's own flag for the current job
// and a new one for an earlier job. Generation 0 is the one a fresh hub has.
InstallFinished kelto_installed(const platform::CancelFlag& flag, platform::Result<packages::InstalledApp> result,
                                bool provenance_not_saved = false,
                                packages::ReleaseChannel channel = packages::ReleaseChannel::Stable) {
    return InstallFinished{.account_id = account_a.id,
                           .cancel = flag,
                           .generation = 0,
                           .result = std::move(result),
                           .app_id = "kelto",
                           .channel = channel,
                           .provenance_not_saved = provenance_not_saved};
}

// One scenario for run_cases. before may be null when the signed-in hub needs no preparation;
// events is built after before has run, so it can read the state's current cancel flag.
struct Case {
    const char* name;
    std::function<void(DesktopState&)> before;
    std::function<std::vector<AppEvent>(DesktopState&)> events;
    std::function<void(DesktopState&)> check;
};

// Each case gets a hub of its own, so no state leaks from one into the next. Signing in comes
// before the case's own preparation, which can therefore overwrite what the sign-in set, such as
// the count of awaited results.
void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hub hub;
        DesktopState& state = hub.state();
        hub.signed_in_at_start(account_a);
        if (c.before) c.before(state);
        // The events are all sent before the one drain, so a case with two events sees them
        // applied in order and checks just the end state.
        for (AppEvent& event : c.events(state)) hub.job_sends(std::move(event));
        drain_app_events(state);
        c.check(state);
    }
}

// A result is held against the state's generation and, for provenance, also against the number of
// installs of that app at the time the refresh began.
TEST(AppEventDrain, StatusResultsOfAnotherGenerationOrAnEarlierInstallAreDropped) {
    run_cases({
        {"a status result of an older generation",
         [](DesktopState& state) {
             // The event carries generation 1 against the state's 2. A stale result must not count
             // down either, since the 16 belong to the newer refresh.
             state.release_generation = 2;
             state.pending_status_results = 16;
         },
         [](DesktopState&) {
             return std::vector<AppEvent>{AppStatus{account_a.id, packages::VerifiedRelease{}, "kelto", 1}};
         },
         [](DesktopState& state) {
             EXPECT_FALSE(kelto(state).release.has_value());
             EXPECT_EQ(state.pending_status_results, 16U);
         }},
        {"status results count down, never below 0, also for an unknown app",
         [](DesktopState& state) { state.pending_status_results = 1; },
         [](DesktopState&) {
             // Two results meet a count of 1. The first takes it to 0; the second, for an id
             // outside the table, must leave it there, as an unsigned count that went below 0
             // would wrap to a huge number and block later refreshes.
             return std::vector<AppEvent>{
                 AppStatus{account_a.id, platform::fail("Release feed unavailable"), "kelto", 0},
                 AppStatus{account_a.id, packages::VerifiedRelease{}, "unknown", 0}};
         },
         [](DesktopState& state) {
             EXPECT_EQ(kelto(state).release_error, "Release feed unavailable");
             EXPECT_EQ(state.pending_status_results, 0U);
         }},
        {"a provenance result from before an install of the same app",
         [](DesktopState& state) {
             // The state has counted one install and the event says 0, so the detection is older
             // than the copy. Applying it would erase version 2.0.0.
             state.install_counts["kelto"] = 1;
             kelto(state).installed = installed("2.0.0");
             kelto(state).provenance = ProvenanceStatus::VerifiedStable;
         },
         [](DesktopState&) {
             // The empty optional is a successful detection that found no copy, not a failure. Of
             // the two zeros the first is the generation, which matches, and the second the
             // install count, which alone makes the event stale.
             return std::vector<AppEvent>{ProvenanceChecked{account_a.id, std::optional<packages::InstalledApp>{},
                                                            "kelto", 0, 0, ProvenanceStatus::Unknown}};
         },
         [](DesktopState& state) {
             ASSERT_TRUE(kelto(state).installed.has_value());
             EXPECT_EQ(kelto(state).installed->version, "2.0.0");
             EXPECT_EQ(kelto(state).provenance, ProvenanceStatus::VerifiedStable);
         }},
        {"a current provenance result, then a failed detection",
         nullptr,
         [](DesktopState&) {
             // The first event records version 1.0.0 with its provenance, the second fails. The
             // end state mixes both: the copy of the first, the error and provenance of the
             // second.
             return std::vector<AppEvent>{
                 ProvenanceChecked{account_a.id, std::optional<packages::InstalledApp>{installed("1.0.0")}, "kelto", 0,
                                   0, ProvenanceStatus::VerifiedEmployeeTest},
                 ProvenanceChecked{account_a.id, platform::fail("Access is denied. (os error 5)"),
                                   "kelto", 0, 0, ProvenanceStatus::Unknown}};
         },
         [](DesktopState& state) {
             ASSERT_TRUE(kelto(state).installed.has_value()) << "a failed detection keeps the copy";
             EXPECT_EQ(kelto(state).installed->version, "1.0.0");
             EXPECT_EQ(kelto(state).release_error, "Access is denied. (os error 5)");
             EXPECT_EQ(kelto(state).provenance, ProvenanceStatus::Unknown);
         }},
    });
}

// An install's end counts when it carries the current job's cancel flag and that job is not at the
// stage of opening an app. CancelFlag objects are compared by identity, not by whether they are
// raised.
TEST(AppEventDrain, OnlyTheCurrentJobsOwnEndFinishesIt) {
    run_cases({
        {"an earlier job's flag",
         downloading_kelto,
         [](DesktopState&) { return std::vector<AppEvent>{kelto_installed(platform::CancelFlag{}, installed("2.0.0"))}; },
         [](DesktopState& state) {
             // Nothing of the late event may show: the job keeps its slot and its 10 bytes, and
             // the install count stays empty, since raising it would make current provenance
             // results look stale.
             EXPECT_TRUE(state.app_job.has_value());
             EXPECT_EQ(state.app_job_bytes, 10U);
             EXPECT_FALSE(kelto(state).installed.has_value());
             EXPECT_TRUE(state.install_counts.empty());
         }},
        {"the job is an app being opened",
         [](DesktopState& state) { state.app_job = AppJob{"kelto", stage_opening_app}; },
         [](DesktopState& state) { return std::vector<AppEvent>{kelto_installed(state.app_job_cancel, installed("2.0.0"))}; },
         [](DesktopState& state) {
             // The flag and the app id both match here, so the stage alone tells that this job is
             // no install.
             EXPECT_TRUE(state.app_job.has_value());
             EXPECT_FALSE(kelto(state).installed.has_value());
         }},
        {"a failed install",
         downloading_kelto,
         [](DesktopState& state) {
             return std::vector<AppEvent>{
                 kelto_installed(state.app_job_cancel, platform::fail("Package size mismatch"))};
         },
         [](DesktopState& state) {
             EXPECT_FALSE(state.app_job.has_value());
             // Both figures are unsigned, so a sum of 0 checks that each of them was cleared.
             EXPECT_EQ(state.app_job_bytes + state.app_job_total, 0U);
             EXPECT_EQ(state.notice, "ติดตั้ง Savoli Kelto ไม่สำเร็จ · Package size mismatch");
             EXPECT_FALSE(kelto(state).installed.has_value());
         }},
        {"a cancelled job that installed all the same, on the Updates page",
         [](DesktopState& state) {
             downloading_kelto(state);
             state.page = Page::Updates;
             state.app_job_cancel.raise();
         },
         [](DesktopState& state) {
             // The state's flag is raised but is still the same flag, so the event belongs to this
             // job. The package is in place by now, and recording it keeps the catalog true to
             // what is installed.
             return std::vector<AppEvent>{kelto_installed(state.app_job_cancel, installed("2.1.0"), false,
                                                          packages::ReleaseChannel::EmployeeTest)};
         },
         [](DesktopState& state) {
             EXPECT_FALSE(state.app_job.has_value());
             ASSERT_TRUE(kelto(state).installed.has_value());
             EXPECT_EQ(kelto(state).installed->version, "2.1.0");
             // The provenance follows the channel in the event, here EmployeeTest, and not the
             // state's own channel choice.
             EXPECT_EQ(kelto(state).provenance, ProvenanceStatus::VerifiedEmployeeTest);
             EXPECT_EQ(state.install_counts.at("kelto"), 1U);
             EXPECT_EQ(state.notice, "ติดตั้ง Savoli Kelto 2.1.0 แล้ว");
             // An install that ends on the Updates page moves the user to Installed; the next case
             // ends on Home and stays there.
             EXPECT_EQ(state.page, Page::Installed);
         }},
        {"installed, but the provenance record was not written",
         // Cancelled meanwhile, so that no launch replaces the install's notice.
         [](DesktopState& state) {
             downloading_kelto(state);
             state.app_job_cancel.raise();
         },
         [](DesktopState& state) {
             return std::vector<AppEvent>{kelto_installed(state.app_job_cancel, installed("2.1.0"), true)};
         },
         [](DesktopState& state) {
             // The event names the Stable channel, but without a written record the app is not
             // shown as verified. The copy itself still counts as installed, as the notice says.
             EXPECT_EQ(kelto(state).provenance, ProvenanceStatus::Unknown);
             EXPECT_EQ(kelto(state).release_error, std::string(provenance_unsaved_error));
             EXPECT_EQ(state.notice, "ติดตั้ง Savoli Kelto 2.1.0 แล้ว · บันทึกช่องทางรุ่นไม่สำเร็จ");
             EXPECT_EQ(state.page, Page::Home);
         }},
        {"two installs of the same app in one run",
         [](DesktopState& state) { state.install_counts["kelto"] = 1; },
         [](DesktopState& state) {
             // This stage is not the opening one, so the install's end is accepted and the count
             // goes from 1 to 2.
             state.app_job = AppJob{"kelto", "กำลังติดตั้ง"};
             return std::vector<AppEvent>{kelto_installed(state.app_job_cancel, installed("2.2.0"))};
         },
         [](DesktopState& state) { EXPECT_EQ(state.install_counts.at("kelto"), 2U); }},
        {"a launch ends its job even for an app id outside the table",
         [](DesktopState& state) {
             // LaunchFinished carries no flag, so it ends the opening job whatever id it names. An
             // unknown id has no app title to put in a notice, and the text from before stays.
             state.app_job = AppJob{"kelto", stage_opening_app};
             state.notice = "before";
         },
         [](DesktopState&) { return std::vector<AppEvent>{LaunchFinished{{}, "unknown"}}; },
         [](DesktopState& state) {
             EXPECT_FALSE(state.app_job.has_value());
             EXPECT_EQ(state.notice, "before");
         }},
        {"launch results",
         nullptr,
         [](DesktopState&) { return std::vector<AppEvent>{LaunchFinished{{}, "kelto"}}; },
         [](DesktopState& state) {
             // The notice is set even though this case has no app job for the launch to end.
             EXPECT_EQ(state.notice, "ส่งคำสั่งเปิด Savoli Kelto แล้ว");
             // Applied directly, without channel or drain, to see a second result on the same
             // state. The failure text still says that the app is installed, because just the
             // opening went wrong.
             apply_app_event(state, LaunchFinished{platform::fail("File not found"), "ravik"});
             EXPECT_EQ(state.notice, "ติดตั้ง Savoli Ravik แล้ว แต่เปิดไม่สำเร็จ · File not found");
         }},
    });
}

// The stage and the byte figures are shown together, so each event has to leave a pair that fits:
// no old download figures beside a later stage.
TEST(AppEventDrain, ProgressReplacesTheShownValues) {
    run_cases({
        {"a stage other than downloading shows 0 of 0, a progress event brings the download back",
         downloading_kelto,
         [](DesktopState&) {
             return std::vector<AppEvent>{InstallStage{"kelto", "กำลังตรวจสอบแพ็กเกจ"}};
         },
         [](DesktopState& state) {
             // The 10 of 20 from the download are gone once another stage is shown.
             EXPECT_EQ(state.app_job->stage, "กำลังตรวจสอบแพ็กเกจ");
             EXPECT_EQ(state.app_job_bytes + state.app_job_total, 0U);
             // A progress event sets the stage back to downloading by itself, with no InstallStage
             // before it.
             apply_app_event(state, DownloadProgress{"kelto", 65536, 1048576});
             EXPECT_EQ(state.app_job->stage, stage_downloading);
             EXPECT_EQ(state.app_job_bytes, 65536U);
             EXPECT_EQ(state.app_job_total, 1048576U);
             // Naming the download stage again must not reset the figures, or the bar would jump
             // back to 0.
             apply_app_event(state, InstallStage{"kelto", stage_downloading});
             EXPECT_EQ(state.app_job_bytes, 65536U) << "the download stage keeps its figures";
         }},
    });
}

// The font status is one of a few fixed texts. Three cases differ in whether an install becomes
// due: a pack that is missing makes it due, while one that is found or a check that fails does
// not.
TEST(AppEventDrain, FontJobsReportThroughTheirFixedTexts) {
    // The checks compare with the fixed texts, so this message must not turn up in
    // font_status_text.
    const platform::Error failure{"Font pack size mismatch"};
    run_cases({
        {"the check finds the pack",
         [](DesktopState& state) { state.font_stage = "กำลังตรวจสอบฟอนต์"; },
         [](DesktopState&) { return std::vector<AppEvent>{FontStatus{true}}; },
         [](DesktopState& state) {
             EXPECT_FALSE(state.font_stage.has_value());
             EXPECT_TRUE(state.font_pack_installed);
             EXPECT_FALSE(state.font_install_wanted);
             EXPECT_EQ(state.font_status_text, std::string(font_pack_installed_text));
         }},
        {"the check finds it missing",
         nullptr,
         [](DesktopState&) { return std::vector<AppEvent>{FontStatus{false}}; },
         [](DesktopState& state) {
             EXPECT_FALSE(state.font_pack_installed);
             EXPECT_TRUE(state.font_install_wanted);
             EXPECT_EQ(state.font_status_text, std::string(font_install_due_text));
         }},
        {"the check fails: nothing is due",
         [](DesktopState& state) { state.font_pack_installed = true; },
         [failure](DesktopState&) { return std::vector<AppEvent>{FontStatus{platform::fail(failure)}}; },
         [](DesktopState& state) {
             // The pack was marked as installed before; a failed check withdraws that, yet does
             // not take the pack for missing, so no download is started on a guess.
             EXPECT_FALSE(state.font_pack_installed);
             EXPECT_FALSE(state.font_install_wanted);
             EXPECT_EQ(state.font_status_text, std::string(font_check_failed_text));
         }},
        {"download, install, done",
         [](DesktopState& state) { state.font_stage = stage_downloading; },
         [](DesktopState&) {
             // The font stage event leaves the figures as they were, unlike an app's InstallStage:
             // 65536 of 21381901 still stands after it.
             return std::vector<AppEvent>{FontDownloadProgress{65536, 21381901}, FontStage{stage_installing_fonts}};
         },
         [](DesktopState& state) {
             EXPECT_EQ(state.font_bytes, 65536U);
             EXPECT_EQ(state.font_total, 21381901U);
             EXPECT_EQ(state.font_stage, stage_installing_fonts);
             EXPECT_EQ(state.font_status_text, "กำลังติดตั้งฟอนต์…");
             // A default FontPackInfo is enough for success, as the result holds a value and no
             // error. The end clears the stage and both figures.
             apply_app_event(state, FontInstallFinished{font_pack::FontPackInfo{}});
             EXPECT_FALSE(state.font_stage.has_value());
             EXPECT_EQ(state.font_bytes + state.font_total, 0U);
             EXPECT_TRUE(state.font_pack_installed);
             EXPECT_EQ(state.font_status_text, std::string(font_installed_text));
         }},
        {"a cancelled download keeps what was known",
         [](DesktopState& state) {
             state.font_stage = stage_downloading;
             // Set beforehand so that a wrong reset would show. A failed install keeps this mark,
             // where a failed check clears it.
             state.font_pack_installed = true;
         },
         [failure](DesktopState&) { return std::vector<AppEvent>{FontInstallFinished{platform::fail(failure)}}; },
         [](DesktopState& state) {
             EXPECT_FALSE(state.font_stage.has_value());
             EXPECT_TRUE(state.font_pack_installed);
             EXPECT_EQ(state.font_status_text, std::string(font_install_failed_text));
         }},
    });
}

}  // namespace
}  // namespace app
