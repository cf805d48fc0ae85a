// The per-repaint logic without a window: sign-in events against the
// commands that overrode them, the signed-out reset, the inbox's requests,
// the close guard and the repaint timer.
#include "app/app_logic.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/app_event_apply.h"
#include "app/inbox_events.h"
#include "logic_hub.h"
#include "platform/file_lock.h"
#include "project_open/inbox.h"

namespace app {
using app_test::Hub;
namespace {

namespace fs = std::filesystem;
namespace auth_event = auth::auth_event;
using auth::AuthCommand;
using auth::AuthEvent;
using auth::AuthEventMessage;
using project_open::InboxEvent;
using project_open::OpenRequest;
using project_open::PendingRequest;

using app_test::account_a;
// The second account, for results and sign-ins that must not be mixed up with those of account_a.
// The release results are matched by account id, so the two ids have to differ.
const native_auth::Account account_b{"employee-b", "Boonmee"};
constexpr std::string_view link_1 = "https://signin.example/native-auth/approve?code=1";
constexpr std::string_view link_2 = "https://signin.example/native-auth/approve?code=2";

// Only the version is filled in, because the tests ask whether a release is present and never look
// inside it.
packages::VerifiedRelease release(std::string version) {
    packages::VerifiedRelease made;
    made.version = std::move(version);
    return made;
}

// A release result as a status job would send it. It carries the account and the release
// generation it was asked under, and both must match the state when it is applied. An old
// generation or another account is enough to have it dropped.
AppEvent kelto_status(const native_auth::Account& account, std::uint64_t generation) {
    return AppStatus{account.id, release("1.2.0"), "kelto", generation};
}

// What a sequence leaves behind.
struct Outcome {
    std::size_t access = 0;  // index of the AuthEvent variant
    std::string account;     // the signed-in account's id; empty when nobody is
    // Set by Start and kept while the sign-in waits. A cancel, a sign-out, a finished sign-in or
    // an error leaves it false.
    bool signin_busy = false;
    // Set by a signed-in repaint and cleared by the signed-out reset, so it tells whether a reset
    // is still due.
    bool was_signed_in = false;
    // Counts the signed-out resets. Results asked for before a reset carry a smaller number and
    // are dropped.
    std::uint64_t release_generation = 0;
    std::vector<std::string> opened;  // links handed to the browser, in order
    bool kelto_release = false;
    // Each case starts at 16. A result that applies takes one off, a dropped result takes nothing
    // off, and a reset sets it to 0.
    std::uint64_t pending_status_results = 0;
    bool app_job_cancel_raised = false;

    // Compares every field, so a field added here is checked in all cases at once. It then also
    // needs a place in the stream operator, in the expected rows and in the outcome built by the
    // test.
    bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this operator through the argument's namespace and uses it to print both sides
// of a failed comparison. Without it a mismatch would show as raw bytes. The access state appears
// as its variant index, not as a name.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    out << "access " << o.access << " account '" << o.account << "' busy " << o.signin_busy << " was_signed_in "
        << o.was_signed_in << " generation " << o.release_generation << " opened [";
    for (const auto& link : o.opened) out << link << " ";
    return out << "] kelto_release " << o.kelto_release << " pending " << o.pending_status_results
               << " job_cancel " << o.app_job_cancel_raised;
}

// One step of a sequence: a command of the UI, an event of the worker, an
// event of a job, or a repaint.
struct UiCommand {
    AuthCommand command;
};
// The generation is written out in each step instead of being read from the state, so that a case
// can send an event that a later command has already made stale.
struct FromWorker {
    std::uint64_t generation;
    AuthEvent event;
};
struct FromJob {
    AppEvent event;
};
struct Repaint {};
using Step = std::variant<UiCommand, FromWorker, FromJob, Repaint>;

// Each command that is sent raises the worker generation by one, starting from 0, and an event
// applies only if it carries the current number. With Start then Cancel the generation is 2, so a
// Waiting sent under 1 is dropped and a SignedOut sent under 2 applies. The release generation is
// a separate count that moves only with the signed-out reset.
TEST(AppLogic, SignInSequencesLeaveTheStateOfTheirLastCurrentEvent) {
    // These names stand for positions in the variant of access states. Reordering its alternatives
    // changes the meaning of every expected row without a compile error.
    constexpr std::size_t checking = 0, signed_out = 1, waiting = 2, signed_in = 3, error = 4;
    const AuthEvent waiting_1 = auth_event::Waiting{std::string(link_1), "ABCD-1234"};
    const AuthEvent waiting_2 = auth_event::Waiting{std::string(link_2), "WXYZ-9876"};
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Outcome expected;
    };
    // Each row gives the steps and then the outcome in the field order of Outcome. In the last
    // row, account_a's sign-out raises both generations to 1 and Start raises the worker's to 2,
    // so the Waiting and the SignedIn under 2 apply. The first status is then dropped for its
    // account, although its generation 1 is current. The second is dropped for its generation 0,
    // although its account is the new one.
    const std::vector<Case> cases{
        {"the start-up check's result applies",
         {FromWorker{0, auth_event::SignedIn{account_a}}, Repaint{}},
         {signed_in, "employee-a", false, true, 0, {}, false, 16, false}},
        {"a start-up result that arrives after Start is stale",
         {UiCommand{AuthCommand::Start}, FromWorker{0, auth_event::SignedOut{}}, Repaint{}},
         {checking, "", true, false, 0, {}, false, 16, true}},
        {"a Waiting of a cancelled sign-in opens nothing",
         {FromWorker{0, auth_event::SignedOut{}}, Repaint{}, UiCommand{AuthCommand::Start},
          UiCommand{AuthCommand::Cancel}, FromWorker{1, waiting_1}, FromWorker{2, auth_event::SignedOut{}}, Repaint{}},
         {signed_out, "", false, false, 0, {}, false, 16, true}},
        {"each current Waiting opens its link once",
         {FromWorker{0, auth_event::SignedOut{}}, UiCommand{AuthCommand::Start}, FromWorker{1, waiting_1}, Repaint{},
          Repaint{}, UiCommand{AuthCommand::Cancel}, FromWorker{2, auth_event::SignedOut{}},
          UiCommand{AuthCommand::Start}, FromWorker{3, waiting_2}, Repaint{}},
         {waiting, "", true, false, 0, {std::string(link_1), std::string(link_2)}, false, 16, true}},
        {"the poll that ends a cancelled sign-in is stale",
         {FromWorker{0, auth_event::SignedOut{}}, UiCommand{AuthCommand::Start}, FromWorker{1, waiting_1}, Repaint{},
          UiCommand{AuthCommand::Cancel}, FromWorker{1, auth_event::SignedIn{account_a}},
          FromWorker{2, auth_event::SignedOut{}}, Repaint{}},
         {signed_out, "", false, false, 0, {std::string(link_1)}, false, 16, true}},
        {"a sign-out while the sign-in waits drops its late result",
         {FromWorker{0, auth_event::SignedOut{}}, UiCommand{AuthCommand::Start}, FromWorker{1, waiting_1}, Repaint{},
          UiCommand{AuthCommand::SignOut}, Repaint{}, FromWorker{1, auth_event::SignedIn{account_a}},
          FromWorker{2, auth_event::SignedOut{}}, Repaint{}},
         {signed_out, "", false, false, 0, {std::string(link_1)}, false, 16, true}},
        {"a sign-out that fails in the worker shows its error",
         {FromWorker{0, auth_event::SignedIn{account_a}}, Repaint{}, UiCommand{AuthCommand::SignOut},
          FromWorker{1, auth_event::Error{"OS credential store unavailable"}}, Repaint{}},
         {error, "", false, false, 1, {}, false, 0, true}},
        {"events after sign-out: the re-announcement and the old account's release are dropped",
         {FromWorker{0, auth_event::SignedIn{account_a}}, Repaint{}, FromJob{kelto_status(account_a, 0)}, Repaint{},
          UiCommand{AuthCommand::SignOut}, FromWorker{0, auth_event::SignedIn{account_a}},
          FromJob{kelto_status(account_a, 0)}, Repaint{}, Repaint{}},
         {signed_out, "", false, false, 1, {}, false, 0, true}},
        {"another account's results change nothing and count nothing",
         {FromWorker{0, auth_event::SignedIn{account_a}}, Repaint{}, FromJob{kelto_status(account_b, 0)}, Repaint{}},
         {signed_in, "employee-a", false, true, 0, {}, false, 16, false}},
        {"the signed-in account's current results apply and count down",
         {FromWorker{0, auth_event::SignedIn{account_a}}, Repaint{}, FromJob{kelto_status(account_a, 0)}, Repaint{}},
         {signed_in, "employee-a", false, true, 0, {}, true, 15, false}},
        {"after signing out and in as another account, the first account's results are dropped",
         {FromWorker{0, auth_event::SignedIn{account_a}}, Repaint{}, UiCommand{AuthCommand::SignOut},
          FromWorker{1, auth_event::SignedOut{}}, Repaint{}, UiCommand{AuthCommand::Start},
          FromWorker{2, waiting_1}, FromWorker{2, auth_event::SignedIn{account_b}}, FromJob{kelto_status(account_a, 1)},
          FromJob{kelto_status(account_b, 0)}, Repaint{}},
         // The new sign-in's own refresh then awaits its sixteen results.
         {signed_in, "employee-b", false, true, 1, {std::string(link_1)}, false, 16, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new hub for each case, so no generation, queued event or opened link carries over into
        // the next.
        Hub hub;
        DesktopState& state = hub.state();
        // As if a refresh of 16 results had started.
        state.pending_status_results = 16;
        // Commands change the state as soon as they are called, while an event from the worker
        // takes effect in the next repaint. The order of the steps therefore decides which events
        // are already stale when they are looked at.
        for (const Step& step : c.steps) {
            if (const auto* command = std::get_if<UiCommand>(&step)) {
                // A command needs a branch here before a case can use it. Without one the step
                // would do nothing and the case would go on.
                if (command->command == AuthCommand::Start) start_sign_in(state);
                if (command->command == AuthCommand::Cancel) cancel_sign_in(state);
                if (command->command == AuthCommand::SignOut) sign_out(state);
            } else if (const auto* event = std::get_if<FromWorker>(&step)) {
                hub.worker_sends(event->generation, event->event);
            } else if (const auto* job = std::get_if<FromJob>(&step)) {
                hub.job_sends(job->event);
            } else {
                hub.repaint();
            }
        }
        // The pointer is null when nobody is signed in, which the outcome below turns into an
        // empty id.
        const native_auth::Account* account = signed_in_account(state);
        // The values are matched to the fields by position. Neighbouring fields of the same type,
        // such as the busy flag and was_signed_in, could be swapped without a compile error.
        const Outcome got{state.access.index(),
                          account ? account->id : std::string(),
                          state.signin_busy,
                          state.was_signed_in,
                          state.release_generation,
                          hub.opened(),
                          state.apps[0].release.has_value(),
                          state.pending_status_results,
                          state.app_job_cancel.raised()};
        // Not an ASSERT, so one failing case does not hide the results of those after it.
        EXPECT_EQ(got, c.expected);
    }
}

// A link that fails to open does not end the sign-in. The user code stays in the state and the
// worker goes on waiting, so the link can be tried again.
TEST(AppLogic, AWaitingWhoseLinkDoesNotOpenShowsTheErrorAndStillWaits) {
    Hub hub;
    hub.fail_links_with("Windows system directory unavailable");
    start_sign_in(hub.state());
    // Generation 1, because the Start above was the first command. Under 0 the event would be
    // dropped and no link tried.
    hub.worker_sends(1, auth_event::Waiting{std::string(link_1), "ABCD-1234"});
    hub.repaint();
    // The hub records a link when it is tried, so a failed opening is listed too.
    EXPECT_EQ(hub.opened(), std::vector<std::string>{std::string(link_1)});
    EXPECT_EQ(hub.state().notice, "Windows system directory unavailable");
    // Stops the test if the access is anything else, since std::get on the wrong alternative in
    // the next line would throw.
    ASSERT_TRUE(std::holds_alternative<auth_event::Waiting>(hub.state().access));
    EXPECT_EQ(std::get<auth_event::Waiting>(hub.state().access).user_code, "ABCD-1234");
    EXPECT_TRUE(hub.state().signin_busy);
}

// Opening the link again uses the Waiting event kept in the state, so it does nothing unless a
// sign-in waits. Each try settles the notice anew: a failure replaces the text and a success
// removes it.
TEST(AppLogic, OpeningTheLinkAgainReplacesTheNotice) {
    Hub hub;
    DesktopState& state = hub.state();
    reopen_signin_link(state);
    EXPECT_TRUE(hub.opened().empty()) << "no sign-in waits";
    start_sign_in(state);
    hub.worker_sends(1, auth_event::Waiting{std::string(link_1), "ABCD-1234"});
    // Set after the event was sent but before the repaint, which is soon enough because the link
    // is opened only when the repaint applies the event.
    hub.fail_links_with("Windows system directory unavailable");
    hub.repaint();
    EXPECT_EQ(state.notice, "Windows system directory unavailable");
    // A different text from the first failure, so the check can tell a replaced notice from one
    // that was merely left standing.
    hub.fail_links_with("Invalid Windows system directory");
    reopen_signin_link(state);
    EXPECT_EQ(state.notice, "Invalid Windows system directory");
    hub.open_links();
    reopen_signin_link(state);
    EXPECT_FALSE(state.notice.has_value()) << "a success clears an earlier failure";
    // Three tries in all: the repaint's own, the failed one and the one that succeeded. The call
    // made before the sign-in started added nothing.
    EXPECT_EQ(hub.opened(), std::vector<std::string>(3, std::string(link_1)));
}

// A Start while a sign-in is busy is dropped before it reaches the worker, and it must not use up
// a generation either. A cancel clears the busy state itself, without waiting for the worker's
// answer.
TEST(AppLogic, CommandsReachTheWorkerUnderNewGenerations) {
    Hub hub;
    DesktopState& state = hub.state();
    EXPECT_TRUE(can_start_sign_in(state));
    start_sign_in(state);
    EXPECT_FALSE(can_start_sign_in(state));
    start_sign_in(state);  // a second click before Waiting: the button is disabled
    cancel_sign_in(state);
    EXPECT_TRUE(can_start_sign_in(state)) << "enabled again at once, before SignedOut arrives";
    sign_out(state);
    EXPECT_EQ(hub.commands_sent(), (std::vector<AuthCommand>{AuthCommand::Start, AuthCommand::Cancel,
                                                             AuthCommand::SignOut}));
    // Start, Cancel and SignOut make 1, 2 and 3. A 4 would mean that the ignored second Start had
    // raised the number, and the events of the running sign-in would then be taken for stale.
    EXPECT_EQ(state.auth_worker->link->generation->load(), 3U);
}

// With no worker there is nobody to answer a sign-out with an event, so sign_out has to set the
// signed-out state on its own. Signing in needs the worker and is refused without leaving the busy
// flag set.
TEST(AppLogic, WithoutAWorkerSigningOutIsLocalAndSigningInImpossible) {
    Hub hub;
    DesktopState& state = hub.state();
    hub.signed_in_at_start(account_a);
    hub.drop_worker();
    EXPECT_FALSE(can_start_sign_in(state));
    start_sign_in(state);
    EXPECT_FALSE(state.signin_busy);
    sign_out(state);
    EXPECT_TRUE(std::holds_alternative<auth_event::SignedOut>(state.access));
    // Checked before any repaint: the sign-out does the reset and raises both cancel flags within
    // the call, so running jobs need not wait for the next repaint.
    EXPECT_EQ(state.release_generation, 1U);
    EXPECT_TRUE(state.app_job_cancel.raised());
    EXPECT_TRUE(state.font_job_cancel.raised());
    // A repaint must cope with the missing worker too and keep the state that the sign-out set.
    hub.repaint();
    EXPECT_TRUE(std::holds_alternative<auth_event::SignedOut>(state.access));
}

// The signed-out reset: when it drops the release state, and what it
// leaves raised.
TEST(AppLogic, TheSignedOutResetClearsAPastSignInOrChannelChoiceOnce) {
    // The first three flags and values are what the reset looks at, and any one of them is enough
    // to cause it.
    struct Case {
        const char* name;
        bool was_signed_in;
        packages::ReleaseChannel channel;
        // An explicit choice counts even when it equals the default. The last row picks Stable,
        // which the channel value alone could not tell from no choice.
        bool chosen;
        bool resets;
    };
    const std::vector<Case> cases{
        {"never signed in, automatic", false, packages::ReleaseChannel::Stable, false, false},
        {"after a sign-in", true, packages::ReleaseChannel::Stable, false, true},
        {"team channel left over", false, packages::ReleaseChannel::EmployeeTest, false, true},
        {"an explicit stable choice", false, packages::ReleaseChannel::Stable, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hub hub;
        DesktopState& state = hub.state();
        hub.worker_sends(0, auth_event::SignedOut{});
        // The fields are written directly, without a real sign-in before them, so each row shows
        // the effect of one trigger alone.
        state.was_signed_in = c.was_signed_in;
        state.release_channel = c.channel;
        state.channel_chosen = c.chosen;
        // Leftovers of an earlier session. The refresh marks, the releases and their errors go
        // only with a reset, while the font check mark goes in every row.
        state.status_refresh_started = true;
        state.pending_status_results = 3;
        state.font_check_started = true;
        for (packages::AppState& app_state : state.apps) {
            app_state.release = release("2.0.0");
            app_state.release_error = "Release feed unavailable";
        }
        // The first repaint resets and also clears what triggered it, so the next two find nothing
        // to do. If a trigger stayed set, the release generation would read 3 instead of 1.
        for (int i = 0; i < 3; ++i) hub.repaint();

        EXPECT_EQ(state.release_generation, c.resets ? 1U : 0U);
        EXPECT_FALSE(state.was_signed_in || state.channel_chosen);
        EXPECT_EQ(state.release_channel, packages::ReleaseChannel::Stable);
        // Cleared along with the releases, so that the next sign-in fetches them again. Without a
        // reset the mark and its 3 awaited results stay as they were.
        EXPECT_EQ(state.status_refresh_started, !c.resets);
        EXPECT_EQ(state.pending_status_results, c.resets ? 0U : 3U);
        for (const packages::AppState& app_state : state.apps) {
            EXPECT_EQ(app_state.release.has_value(), !c.resets) << app_state.descriptor.id;
            EXPECT_EQ(app_state.release_error.has_value(), !c.resets) << app_state.descriptor.id;
        }
        // Raised on every signed-out repaint, whatever was reset.
        EXPECT_TRUE(state.app_job_cancel.raised());
        EXPECT_TRUE(state.font_job_cancel.raised());
        // Cleared even without a reset, so each new sign-in gets its own font check.
        EXPECT_FALSE(state.font_check_started);
    }
}

// The counterpart of the reset: a signed-in repaint only records that there was a sign-in, which
// is what later makes the first signed-out repaint reset the release state.
TEST(AppLogic, SignedInRepaintsRaiseNoFlagAndMarkTheSignIn) {
    Hub hub;
    DesktopState& state = hub.state();
    hub.signed_in_at_start(account_a);
    hub.repaint();
    EXPECT_TRUE(state.was_signed_in);
    EXPECT_FALSE(state.app_job_cancel.raised());
    EXPECT_FALSE(state.font_job_cancel.raised());
    EXPECT_EQ(state.release_generation, 0U);
}

// The page state survives a repaint only while its page is shown and its account is signed in.
// Losing either one is enough to drop all of it.
TEST(AppLogic, TheCloudPageStateIsDroppedOffItsPageOrWhenSignedOut) {
    struct Case {
        const char* name;
        Page page;
        bool signed_in;
        bool dropped;
    };
    const std::vector<Case> cases{
        {"shown and signed in", Page::MyCloud, true, false},
        {"another page", Page::Assistant, true, true},
        {"signed out on the page", Page::MyCloud, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hub hub;
        DesktopState& state = hub.state();
        // Both sides are wrapped in AuthEvent because the conditional operator needs one common
        // type, and the two event structs do not share one.
        hub.worker_sends(0, c.signed_in ? AuthEvent{auth_event::SignedIn{account_a}} : AuthEvent{auth_event::SignedOut{}});
        select_page(state, c.page);
        // The panel holds the signed-in account's own id, so a drop can only come from the page or
        // from being signed out, not from a change of account.
        state.cloud.account_id = account_a.id;
        state.cloud.search_text = "poster";
        // Any value but 0 would do, since 0 is what a dropped state goes back to.
        state.cloud.app_index = 4;
        hub.repaint();
        EXPECT_EQ(!state.cloud.account_id.has_value(), c.dropped);
        EXPECT_EQ(state.cloud.search_text.empty(), c.dropped);
        EXPECT_EQ(state.cloud.app_index == 0, c.dropped);
        // Dropping the state does not move the user: the signed-out row stays on its page.
        EXPECT_EQ(state.page, c.page);
    }
}

// Two different endings of a running question. Leaving the page stops it but keeps the
// conversation, so the one question plus the stop note makes 2 items. A change of account or a
// sign-out empties the transcript, so nothing of one account is shown to another, not even a note.
TEST(AppLogic, TheAssistantFollowsTheAccountAndStopsOffItsPage) {
    struct Case {
        const char* name;
        Page page;
        bool signed_in;
        // The account the panel was last used with. When it differs from the signed-in one, the
        // repaint starts the panel afresh.
        std::string panel_account;
        bool busy_after;
        std::size_t items_after;  // of one question and, when stopped, the stop note
    };
    const std::vector<Case> cases{
        {"on its page, same account", Page::Assistant, true, account_a.id, true, 1},
        {"another page, same account", Page::Home, true, account_a.id, false, 2},
        {"another account", Page::Assistant, true, "emp-other", false, 0},
        {"signed out", Page::Assistant, false, account_a.id, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hub hub;
        DesktopState& state = hub.state();
        hub.worker_sends(0, c.signed_in ? AuthEvent{auth_event::SignedIn{account_a}} : AuthEvent{auth_event::SignedOut{}});
        select_page(state, c.page);
        state.assistant.account_id = c.panel_account;
        state.assistant.transcript = {assistant::ChatItem{"question", {}, true, false, false}};
        state.assistant.busy = true;
        hub.repaint();
        EXPECT_EQ(state.assistant.busy, c.busy_after);
        EXPECT_EQ(state.assistant.transcript.size(), c.items_after);
        // The panel ends up with the current account in every row, so the row that began with
        // another id has switched to account_a.
        EXPECT_EQ(state.assistant.account_id, c.signed_in ? account_a.id : std::string());
    }
}

// Any app job blocks closing, whatever its stage. Of the font stages only the install blocks it; a
// font check or download gives way and is cancelled instead.
TEST(AppLogic, TheCloseGuardRefusesWhileAnAppJobRunsOrFontsInstall) {
    struct Case {
        const char* name;
        std::optional<AppJob> app_job;
        std::optional<std::string_view> font_stage;
        bool closes;
    };
    const std::vector<Case> cases{
        {"idle", std::nullopt, std::nullopt, true},
        {"an app package downloads", AppJob{"kelto", stage_downloading}, std::nullopt, false},
        {"an app is being opened", AppJob{"ravik", stage_opening_app}, std::nullopt, false},
        {"the font pack downloads", std::nullopt, stage_downloading, true},
        {"the font pack installs", std::nullopt, stage_installing_fonts, false},
        {"the font check runs", std::nullopt, std::string_view("กำลังตรวจสอบฟอนต์"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hub hub;
        DesktopState& state = hub.state();
        // Signed in first, because a signed-out repaint raises both cancel flags and the checks
        // below could not tell that from the guard's work.
        hub.signed_in_at_start(account_a);
        state.app_job = c.app_job;
        // The sign-in has already begun a font check, so this also takes away that stage in the
        // rows that have none of their own.
        state.font_stage = c.font_stage;

        // A repaint that is not asked to close must neither close nor cancel, even in the rows
        // where closing would be allowed.
        Frame quiet = hub.repaint(false);
        EXPECT_FALSE(quiet.closes());
        EXPECT_FALSE(state.font_job_cancel.raised());

        Frame asked = hub.repaint(true);
        EXPECT_EQ(asked.closes(), c.closes);
        if (c.closes) {
            EXPECT_FALSE(state.notice.has_value());
            EXPECT_TRUE(state.font_job_cancel.raised()) << "a font download stops";
        } else {
            // A refusal has to tell the user why the window stays, and it leaves the running job
            // alone.
            EXPECT_EQ(state.notice, std::string(close_refused_notice));
            EXPECT_FALSE(state.font_job_cancel.raised()) << "no job is cancelled";
            EXPECT_FALSE(state.app_job_cancel.raised());
        }
    }
}

// The short delay lets progress show soon and applies while a sign-in, an app job or a font job
// runs. The start-up check does not count as such work.
TEST(AppLogic, TheRepaintTimerIsOneSecondIdleAnd200msWhileWorkRuns) {
    struct Case {
        const char* name;
        // Empty means that no event arrives, which leaves the access in its start-up check.
        std::optional<AuthEvent> applied;  // a sign-in event applied in the repaint
        std::optional<AppJob> app_job;
        std::optional<std::string_view> font_stage;
        std::chrono::milliseconds delay;
    };
    const std::vector<Case> cases{
        {"the start-up check still runs", std::nullopt, std::nullopt, std::nullopt, std::chrono::milliseconds(1000)},
        {"signed out", auth_event::SignedOut{}, std::nullopt, std::nullopt, std::chrono::milliseconds(1000)},
        {"signed in, idle", auth_event::SignedIn{account_a}, std::nullopt, std::nullopt,
         std::chrono::milliseconds(1000)},
        {"a sign-in waits", auth_event::Waiting{std::string(link_1), "ABCD-1234"}, std::nullopt, std::nullopt,
         std::chrono::milliseconds(200)},
        {"an app job runs", auth_event::SignedIn{account_a}, AppJob{"kelto", stage_downloading}, std::nullopt,
         std::chrono::milliseconds(200)},
        {"a font job runs", auth_event::SignedIn{account_a}, std::nullopt, stage_downloading,
         std::chrono::milliseconds(200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hub hub;
        DesktopState& state = hub.state();
        // Generation 0 is current because no command has been sent. The Waiting row thus shows
        // that the event alone, with no Start before it, shortens the delay.
        if (c.applied) hub.worker_sends(0, *c.applied);
        state.app_job = c.app_job;
        state.font_stage = c.font_stage;
        // Otherwise the repaint of a signed-in row would start a font check of its own, and the
        // idle row would get 200 ms instead of 1000.
        state.font_check_started = true;  // this sign-in's font check has run
        EXPECT_EQ(hub.repaint().repaint_delay(), c.delay);
    }
    // Busy from the click of the sign-in button until the next event.
    Hub hub;
    hub.worker_sends(0, auth_event::SignedOut{});
    EXPECT_EQ(hub.repaint().repaint_delay(), std::chrono::milliseconds(1000));
    start_sign_in(hub.state());
    // No event has arrived since the click, so the short delay comes from the busy flag alone.
    EXPECT_EQ(hub.repaint().repaint_delay(), std::chrono::milliseconds(200));
    // Sent under 1, the generation of the Start above. An error ends the busy time just as a
    // result does.
    hub.worker_sends(1, auth_event::Error{"Employee access denied"});
    EXPECT_EQ(hub.repaint().repaint_delay(), std::chrono::milliseconds(1000));
}

}  // namespace
}  // namespace app
