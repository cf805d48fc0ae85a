// The inbox's reports as the logic hook applies them: requests that bring
// the window forward or launch an app are finished at once, project requests
// wait in the queue, and the watcher's confirmations remove the head. Then
// the real inbox with its watcher: forty plain second starts in a row. Last,
// the start of the hand-off and the banner's choices.
#include "app/inbox_events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app_event_apply.h"
#include "app/project_handoff.h"
#include "logic_hub.h"
#include "pages/project_open/pending_request_banner.h"
#include "platform/file_lock.h"
#include "platform/native_path.h"
#include "platform/temp.h"
#include "project_open/inbox.h"
#include "result_checks.h"

namespace app {

using project_open::apply_banner_action;
using project_open::BannerAction;
using project_open::BannerButton;
using project_open::confirming_request_line;
using project_open::dismissing_request_line;
using project_open::leftover_request_line;
using project_open::pending_request_buttons;
using project_open::pending_request_lines;
using project_open::pending_request_title;
using project_open::signin_to_open_line;

namespace {

namespace fs = std::filesystem;
using project_open::InboxEvent;
using project_open::OpenRequest;
using project_open::PendingRequest;
using project_open::SubmitAction;
using app_test::Hub;

// What each request asks of the window, `count` times over.
std::vector<ViewportCommand> shown_and_focused(int count) {
    std::vector<ViewportCommand> commands;
    // Show comes before Focus within each pair. The tests compare whole vectors, so order and
    // number both count: a `count` of 4 stands for eight commands.
    for (int i = 0; i < count; ++i) {
        commands.push_back(ViewportCommand::Show);
        commands.push_back(ViewportCommand::Focus);
    }
    return commands;
}

// `open` is a Result, so one helper builds both the readable requests and the failed ones.
// `left_over` defaults to false, which means a request that has just come in.
InboxEvent request(std::string name, platform::Result<OpenRequest> open, bool left_over = false) {
    return InboxEvent{InboxEvent::Request{PendingRequest{std::move(name), std::move(open), left_over}}};
}
InboxEvent focus(std::string name) { return request(std::move(name), OpenRequest{OpenRequest::Focus{}}); }
// The path is the same in each request, so the tests tell project requests apart by name alone.
// `left_over` decides whether the request, once it is the head, waits for the user instead of
// being handed off.
InboxEvent project(std::string name, bool left_over = false) {
    return request(std::move(name), OpenRequest{OpenRequest::Project{"/work/film.rkproj"}}, left_over);
}
// Holds an error where the other helpers hold a request, and is marked left over as well, so a
// head made with it is held for the user.
InboxEvent unreadable(std::string name) {
    return request(std::move(name), platform::fail("Invalid project request"), true);
}
// A default Status is a success, so `finished(name)` says the watcher removed the request's files.
// A failed one carries the message that ends up in the notice.
InboxEvent finished(std::string name, platform::Status<> result = {}) {
    return InboxEvent{InboxEvent::Finished{std::move(name), std::move(result)}};
}

// The tests play the watcher. The state gets a link with the app's ends of two channels, and the
// fixture keeps the opposite ends: events go in through `watcher_events_`, names to finish come
// out of `finished_names_`. Both are empty until `link_by_hand` has run, so it must come before
// `watcher_sends` and `names_to_finish`.
class InboxEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = platform::TempDir::create_in(fs::temp_directory_path(), {"inbox-events-test-", ""});
        ASSERT_TRUE(succeeded(made));
        // Kept in a member because the folder is removed with its TempDir; left in the local
        // `made`, it would be gone at the end of SetUp.
        root_folder_.emplace(std::move(*made));
        root_ = root_folder_->path();
        inbox_ = root_ / "Savoli Desktop" / "project-open";
        // `owner_lock` opens its file inside this folder, so the folder has to exist before a test
        // makes a link.
        fs::create_directories(inbox_);
    }

    platform::FileLock owner_lock() {
        auto file = project_open::open_lock_file(inbox_ / project_open::owner_lock_name);
        // EXPECT, not ASSERT: a gtest ASSERT returns without a value, which a function that
        // returns a lock can't do.
        EXPECT_TRUE(succeeded(file));
        auto lock = platform::try_lock(*file);
        EXPECT_TRUE(succeeded(lock));
        // The lock is moved out to the caller, which gives it to a link. It is then held as long
        // as that link lives.
        return std::move(*lock);
    }

    // A link whose watcher ends the test holds.
    void link_by_hand(DesktopState& state, std::size_t finish_capacity = project_open::inbox_channel_capacity) {
        // From the watcher to the app: the sender stays with the fixture, the receiver goes into
        // the link.
        auto events = platform::make_bounded_channel<InboxEvent>(project_open::inbox_channel_capacity);
        // From the app to the watcher, the other way round. A test that passes a capacity of 1 can
        // fill this channel with a single name and see what a refused send does.
        auto finish = platform::make_bounded_channel<std::string>(finish_capacity);
        // `emplace` replaces the ends of an earlier link, so a test that loops over cases starts
        // each one with empty channels.
        watcher_events_.emplace(std::move(events.sender));
        finished_names_.emplace(std::move(finish.receiver));
        platform::CancelFlag stop;
        state.project_open.emplace(project_open::ProjectOpenLink{std::move(events.receiver), std::move(finish.sender),
                                                               inbox_, stop, owner_lock()});
    }

    // Linked by hand, with a new project request at the head.
    void link_with_project_head(DesktopState& state) {
        // On return the request is still in the channel. It becomes the head at the next
        // `hub.repaint()`, which the caller has to make before it looks at `pending_requests` or
        // `head`.
        link_by_hand(state);
        watcher_sends(project("request-1.json"));
    }

    // `try_send` does not wait, so a full channel shows as a test failure, not as a hang. Events
    // are applied at the next repaint in the order they were sent. The ASSERT ends this helper,
    // not the test that called it.
    void watcher_sends(InboxEvent event) { ASSERT_TRUE(succeeded(watcher_events_->try_send(std::move(event)))); }

    std::vector<std::string> names_to_finish() {
        std::vector<std::string> names;
        // Takes what is there without waiting and leaves the channel empty. A second call
        // therefore gives just the names sent since the first, and a call also makes room in a
        // full channel.
        for (auto name = finished_names_->try_receive(); name; name = finished_names_->try_receive()) {
            names.push_back(std::move(*name));
        }
        return names;
    }

    // Declared first, so destroyed last of the members. Each Hub is a local of a test's body and
    // goes before the fixture does.
    std::optional<platform::TempDir> root_folder_;  // removed with what it holds
    fs::path root_;
    fs::path inbox_;
    // Resetting this closes the channel, which is how a test plays a watcher that has ended.
    std::optional<platform::Sender<InboxEvent>> watcher_events_;
    std::optional<platform::Receiver<std::string>> finished_names_;
};

// Queue order is kept, so the first name is the head's. The tests compare the whole list and so
// check the order too.
std::vector<std::string> queued_names(const DesktopState& state) {
    std::vector<std::string> names;
    for (const PendingRequest& pending : state.pending_requests) names.push_back(pending.name);
    return names;
}

// A project request put at the head by hand, in a state that only a
// running hub's events and actions reach.
void put_head(DesktopState& state, HeadState head) {
    // Appended, so it is the head only if the queue is empty. The cases that use it call it before
    // the first repaint, while `request-1.json` has not been queued yet.
    state.pending_requests.push_back(
        PendingRequest{"request-0.json", OpenRequest{OpenRequest::Project{"/home/a/earlier.rkproj"}}, false});
    // `head` describes the first entry of the queue and is kept apart from it, so the two are set
    // together here. `request-1.json` joins behind and leaves this state as it is.
    state.head = head;
}

// One request of each kind goes through a single repaint. The first two leave their names in the
// finish channel, the last two stay in the queue, and each of the four adds its Show and Focus.
TEST_F(InboxEventsTest, FocusAndLaunchAreFinishedAtOnceAndProjectsWait) {
    Hub hub;
    DesktopState& state = hub.state();
    link_by_hand(state);
    watcher_sends(focus("request-1.json"));
    watcher_sends(request("request-2.json", OpenRequest{OpenRequest::Launch{"tembi"}}));
    watcher_sends(project("request-3.json"));
    watcher_sends(unreadable("request-4.json"));
    // All four events are applied in this one repaint, so the frame holds the commands of all of
    // them.
    Frame frame = hub.repaint();

    // Every request brings the window forward, in this order.
    EXPECT_EQ(frame.viewport_commands(), shown_and_focused(4));
    EXPECT_EQ(names_to_finish(), (std::vector<std::string>{"request-1.json", "request-2.json"}));
    ASSERT_TRUE(state.pending_launch.has_value());
    EXPECT_EQ(*state.pending_launch, "tembi");
    // Compares addresses, not characters. `pending_launch` has to point at the id in the suite
    // table, because text that belongs to the request does not last as long as the state.
    EXPECT_EQ(state.pending_launch->data(), packages::find_suite_app("tembi")->id.data()) << "the table's own text";
    EXPECT_EQ(queued_names(state), (std::vector<std::string>{"request-3.json", "request-4.json"}));
    // `request-4.json` is unreadable and would be held if it were the head, but `request-3.json`,
    // a new project, stands before it.
    EXPECT_FALSE(is_held_for_user(state.head)) << "set by the head only";
    EXPECT_EQ(state.page, Page::AllApps);

    // A repaint with nothing new asks nothing of the window.
    EXPECT_TRUE(hub.repaint().viewport_commands().empty());
}

TEST_F(InboxEventsTest, AFocusAloneLeavesQueueAndPageAsTheyWere) {
    Hub hub;
    DesktopState& state = hub.state();
    link_by_hand(state);
    // A page other than All Apps, where the project tests end up, so that a focus request that
    // changed the page would be noticed.
    select_page(state, Page::Installed);
    watcher_sends(focus("request-a.json"));
    hub.repaint();
    EXPECT_TRUE(state.pending_requests.empty());
    EXPECT_EQ(state.page, Page::Installed);
    EXPECT_FALSE(state.pending_launch.has_value());
    EXPECT_EQ(names_to_finish(), std::vector<std::string>{"request-a.json"});
}

// Each case sends a first request that becomes the head and then an unreadable one. In the first
// case this shows that the second request, which would be held by itself, does not make a new
// project's head wait.
TEST_F(InboxEventsTest, TheHeadIsBlockedWhenItWaitedBeforeOrCannotBeRead) {
    struct Case {
        const char* name;
        InboxEvent first;
        bool blocked;
    };
    const std::vector<Case> cases{
        {"a new project", project("request-1.json"), false},
        {"a project left over", project("request-1.json", true), true},
        {"an unreadable request", unreadable("request-1.json"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hub hub;
        DesktopState& state = hub.state();
        link_by_hand(state);
        watcher_sends(c.first);
        watcher_sends(unreadable("request-2.json"));
        hub.repaint();
        EXPECT_EQ(is_held_for_user(state.head), c.blocked) << "a later request leaves the head's state";
        EXPECT_EQ(queued_names(state), (std::vector<std::string>{"request-1.json", "request-2.json"}));
    }
}

// A confirmation removes a request when two things hold: its name is the head's, and the head is
// in a finishing state, Dismissing or Confirming. The third case breaks the first condition, the
// fourth the second, and in both the queue, notice and state stay as they were.
TEST_F(InboxEventsTest, TheWatchersConfirmationRemovesOnlyTheFinishingHead) {
    struct Case {
        const char* name;
        HeadState head;
        InboxEvent confirmation;
        // The three `_after` values and the notice are read after the second repaint. Where the
        // head is removed, `request-2.json` moves up, and being unreadable it gives WaitsForUser.
        std::vector<std::string> queue_after;
        std::optional<std::string> notice;
        HeadState head_after;
    };
    // The first two cases differ in the notice alone. A dismissal the user asked for is reported
    // when it is done, while a head handed to the editor leaves "before" in place. In the last
    // case the failed removal keeps the head and moves it from Confirming to ConfirmationUnsaved,
    // with the error's text after the Thai one.
    const std::vector<Case> cases{
        {"the head dismissed by the user", HeadState::Dismissing, finished("request-1.json"), {"request-2.json"},
         std::string(request_dismissed_notice), HeadState::WaitsForUser},
        {"the head handed to the editor", HeadState::Confirming, finished("request-1.json"), {"request-2.json"},
         std::string("before"), HeadState::WaitsForUser},
        {"not the head", HeadState::Dismissing, finished("request-2.json"), {"request-1.json", "request-2.json"},
         std::string("before"), HeadState::Dismissing},
        {"the head, but not finishing", HeadState::Ready, finished("request-1.json"),
         {"request-1.json", "request-2.json"}, std::string("before"), HeadState::Ready},
        {"removing the files failed", HeadState::Confirming,
         finished("request-1.json", platform::fail("Permission denied (os error 13)")),
         {"request-1.json", "request-2.json"}, "บันทึกสถานะคำขอไม่ได้ · Permission denied (os error 13)",
         HeadState::ConfirmationUnsaved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hub hub;
        DesktopState& state = hub.state();
        link_with_project_head(state);
        watcher_sends(unreadable("request-2.json"));
        // Both requests must be in the queue before the state is set by hand below, since their
        // arrival sets the head's state.
        hub.repaint();
        // A marker text: if it is still there afterwards, the confirmation did not touch the
        // notice.
        state.notice = "before";
        state.head = c.head;
        watcher_sends(c.confirmation);
        hub.repaint();
        EXPECT_EQ(queued_names(state), c.queue_after);
        EXPECT_EQ(state.notice, c.notice);
        EXPECT_EQ(state.head, c.head_after);
    }
}

// The failure holds until a request is handed in again, which means the
// inbox lists again; then only the inbox's own notice goes.
TEST_F(InboxEventsTest, AFailedListingIsTheNoticeUntilRequestsAreHandledAgain) {
    Hub hub;
    DesktopState& state = hub.state();
    link_by_hand(state);
    watcher_sends(InboxEvent{InboxEvent::InboxError{"Project request directory exceeded its limit"}});
    hub.repaint();
    EXPECT_EQ(state.notice, "รับคำขอเปิดงานไม่ได้ · Project request directory exceeded its limit");
    // Nothing new was sent, so this shows that the error's notice survives a repaint that has no
    // events to apply.
    hub.repaint();
    EXPECT_EQ(state.notice, "รับคำขอเปิดงานไม่ได้ · Project request directory exceeded its limit");
    watcher_sends(focus("request-1.json"));
    hub.repaint();
    EXPECT_EQ(state.notice, std::nullopt);

    // A notice from elsewhere in the app. The next focus request would clear the inbox's own
    // error, but must leave this text.
    state.notice = "ส่งคำสั่งเปิด Savoli Kelto แล้ว";
    watcher_sends(focus("request-2.json"));
    hub.repaint();
    EXPECT_EQ(state.notice, "ส่งคำสั่งเปิด Savoli Kelto แล้ว");
    watcher_events_.reset();  // the watcher has ended: a closed channel is an empty one
    EXPECT_TRUE(hub.repaint().viewport_commands().empty());
    EXPECT_EQ(state.notice, "ส่งคำสั่งเปิด Savoli Kelto แล้ว");
}

TEST_F(InboxEventsTest, FinishingTheHeadSendsItsNameOrBlocksIt) {
    {
        SCOPED_TRACE("no request");
        Hub hub;
        DesktopState& state = hub.state();
        link_by_hand(state);
        // With an empty queue there is no name to send. The state still becomes DismissalUnsaved
        // and the notice says that there is no request.
        finish_head_request(state);
        EXPECT_EQ(state.head, HeadState::DismissalUnsaved);
        EXPECT_EQ(state.notice, std::string(no_request_notice));
        // The DismissalUnsaved left by the failed call must not stick to the next request: its
        // arrival at an empty queue sets the head's state anew, to Ready.
        watcher_sends(project("request-1.json"));
        hub.repaint();
        EXPECT_EQ(state.head, HeadState::Ready) << "a request that comes later is a new head";
    }
    {
        SCOPED_TRACE("no link");
        Hub hub;
        DesktopState& state = hub.state();
        // Pushed by hand because without a link no event can bring it. The result is the same as
        // with no request: there is nowhere to send the name.
        state.pending_requests.push_back(PendingRequest{"request-1.json", OpenRequest{OpenRequest::Focus{}}, false});
        finish_head_request(state);
        EXPECT_EQ(state.head, HeadState::DismissalUnsaved);
        EXPECT_EQ(state.notice, std::string(no_request_notice));
    }
    {
        SCOPED_TRACE("sent, then the channel full");
        Hub hub;
        DesktopState& state = hub.state();
        // Room for one name, which nobody takes out until the end of this block. The first call
        // fills the channel, so the second call's send is refused.
        link_by_hand(state, 1);
        watcher_sends(project("request-1.json", true));
        hub.repaint();
        ASSERT_EQ(state.head, HeadState::WaitsForUser);
        finish_head_request(state);
        EXPECT_EQ(state.head, HeadState::Dismissing);
        EXPECT_FALSE(state.notice.has_value());
        // The head is still in the queue, as the watcher has confirmed nothing, so this tries to
        // send the same name again. The refused send turns Dismissing into DismissalUnsaved and
        // sets the text that asks the user to wait.
        finish_head_request(state);
        EXPECT_EQ(state.head, HeadState::DismissalUnsaved);
        EXPECT_EQ(state.notice, "กำลังบันทึกสถานะคำขอ กรุณารอสักครู่");
        // One copy of the name, from the first call; the refused one was not kept for later.
        EXPECT_EQ(names_to_finish(), std::vector<std::string>{"request-1.json"});
    }
}

// Two matches are made separately. The cancel flag tells whether the result belongs to the running
// job, and so whether that job ends; the request name tells whether the head and the notice
// change. The last two cases each break one of the two and show that the other still works.
TEST_F(InboxEventsTest, AHandOffResultReachesOnlyTheHeadItWasFor) {
    struct Case {
        const char* name;
        // True gives the result the state's own flag; false gives it a new one, as if an earlier
        // job had sent it.
        bool current_flag;
        std::string request_name;
        platform::Status<> launch;
        // An error about the request's file, apart from `launch`. It changes the notice but not
        // the outcome: after a good launch the head is still Confirming and its name is sent, and
        // after a failed launch it still waits for the user, with this text added at the end.
        std::optional<std::string> file_error;
        bool job_after;
        std::optional<std::string> notice;
        HeadState head;
        std::vector<std::string> sent_to_finish;
    };
    const platform::Error launch_error{"The system cannot find the file specified. (os error 2)"};
    const std::vector<Case> cases{
        {"handed off", true, "request-1.json", {}, std::nullopt, false, "ส่งโปรเจกต์ให้ Savoli Ravik แล้ว",
         HeadState::Confirming, {"request-1.json"}},
        {"handed off, its file not removed", true, "request-1.json", {}, "Access is denied. (os error 5)", false,
         "ส่งงานให้ Ravik แล้ว แต่บันทึกสถานะไม่ได้ · Access is denied. (os error 5)", HeadState::Confirming,
         {"request-1.json"}},
        {"the editor did not start", true, "request-1.json", platform::fail(launch_error), std::nullopt, false,
         "เปิดโปรเจกต์ไม่สำเร็จ · " + launch_error.message, HeadState::WaitsForUser, {}},
        {"the editor did not start, nor the file go back", true, "request-1.json", platform::fail(launch_error),
         "Access is denied. (os error 5)",
         false, "เปิดโปรเจกต์ไม่สำเร็จ · " + launch_error.message + " · เก็บคำขอเดิมไว้: Access is denied. (os error 5)",
         HeadState::WaitsForUser, {}},
        {"not the head: only the job ends", true, "request-9.json", {}, std::nullopt, false, "before",
         HeadState::Ready, {}},
        {"an earlier job's result for the head", false, "request-1.json", {}, std::nullopt, true,
         "ส่งโปรเจกต์ให้ Savoli Ravik แล้ว", HeadState::Confirming, {"request-1.json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hub hub;
        DesktopState& state = hub.state();
        link_with_project_head(state);
        // The editor is not installed in this state, so this repaint queues the request without
        // starting a hand-off of its own.
        hub.repaint();
        // A running job set by hand, so that `job_after` can show whether the result ended it.
        state.app_job = AppJob{"ravik", stage_opening_app};
        state.notice = "before";
        // A copy of the state's flag counts as the same job, while a default one is a different
        // flag and matches none.
        const platform::CancelFlag flag = c.current_flag ? state.app_job_cancel : platform::CancelFlag{};
        apply_app_event(state, ProjectHandoffFinished{c.request_name, "employee-a", flag, 0, c.launch, c.file_error});
        EXPECT_EQ(state.app_job.has_value(), c.job_after);
        EXPECT_EQ(state.notice, c.notice);
        EXPECT_EQ(state.head, c.head);
        EXPECT_EQ(queued_names(state), std::vector<std::string>{"request-1.json"}) << "the watcher's word removes it";
        EXPECT_EQ(names_to_finish(), c.sent_to_finish);
    }
}

// Repaints until `done` holds or 20 s have passed (a loaded machine, a
// sanitizer build); the window commands of all of them, in order.
std::vector<ViewportCommand> repaint_until(Hub& hub, const std::function<bool()>& done) {
    std::vector<ViewportCommand> commands;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // `done` is asked before each repaint, so if it holds from the start nothing is painted.
    // Running out of time is not a failure here: the caller has to check its condition again
    // afterwards.
    while (!done() && std::chrono::steady_clock::now() < give_up) {
        Frame frame = hub.repaint();
        commands.insert(commands.end(), frame.viewport_commands().begin(), frame.viewport_commands().end());
        // Gives the watcher's thread time to work between repaints.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return commands;
}

TEST_F(InboxEventsTest, FortyPlainStartsInARowAreEachFinishedAndNoneIsLeft) {
    Hub hub;
    DesktopState& state = hub.state();
    // The real watcher, in place of the fixture's hand-held ends. It takes over the lock, and
    // `watcher_events_` and `finished_names_` stay empty in this test.
    auto link = project_open::start_project_inbox(inbox_, owner_lock(), {});
    ASSERT_TRUE(succeeded(link));
    state.project_open.emplace(std::move(*link));
    // Counts the requests still in the folder itself, not in the state, so it reaches 0 once the
    // watcher has removed the files. A listing that fails also gives 0, but the EXPECT has by then
    // failed the test.
    auto waiting = [&] {
        auto names = project_open::list_project_requests(inbox_);
        EXPECT_TRUE(succeeded(names));
        return names ? names->size() : 0;
    };

    // More than the 32 that may wait at once: the later ones are refused
    // unless the earlier ones are finished.
    std::vector<ViewportCommand> commands;
    // 16 + 16 + 8 = 40 in all, with at most 16 waiting at a time, which stays under the limit.
    // Each batch has to be gone before the next is submitted.
    for (int batch : {16, 16, 8}) {
        for (int i = 0; i < batch; ++i) {
            ASSERT_TRUE(succeeded(project_open::submit_project_request(inbox_, SubmitAction{SubmitAction::Focus{}})));
        }
        // A request's name goes to the watcher in the repaint that applies it, so by the time its
        // file is gone its window commands are already in a collected frame.
        auto seen = repaint_until(hub, [&] { return waiting() == 0; });
        commands.insert(commands.end(), seen.begin(), seen.end());
        EXPECT_EQ(waiting(), 0U) << "every request of the batch finished";
    }
    // The confirmations may still be on their way; they change nothing.
    int repaints = 0;
    // The counter goes up before the comparison, so `done` turns true at the 31st question, after
    // 30 repaints. With the 20 ms pauses that leaves at least 600 ms for late events.
    auto late = repaint_until(hub, [&] { return ++repaints > 30; });
    commands.insert(commands.end(), late.begin(), late.end());
    // Exactly 80 commands. A request applied twice would add a pair, a lost one would leave a pair
    // out.
    EXPECT_EQ(commands, shown_and_focused(40));
    EXPECT_TRUE(state.pending_requests.empty());
    EXPECT_FALSE(state.notice.has_value());
    // Besides the requests, no other file may be left behind; the two lock files are the
    // exceptions.
    for (const auto& entry : fs::directory_iterator(inbox_)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == project_open::owner_lock_name || name == project_open::submit_lock_name)
            << entry.path();
    }
}

const native_auth::Account employee{"employee-a", "Anong"};
const packages::InstalledApp editor_copy{"0.8.34", "/apps/Qx Ravik/ravikvorn.exe", false};

// Gives a reference into `state.apps`, so a test can change the row in place. A missing row
// throws, which gtest reports as a failure of that test.
packages::AppState& video_editor(DesktopState& state) {
    for (packages::AppState& app_state : state.apps) {
        if (app_state.descriptor.id == "ravik") return app_state;
    }
    throw std::logic_error("no video editor row");
}

// Each case starts from a state where the hand-off would begin, and `before` then spoils one
// condition. The first case changes nothing and shows that the starting state is enough.
TEST_F(InboxEventsTest, AReadyProjectIsHandedOffOnlyWhenEveryConditionHolds) {
    struct Case {
        const char* name;
        // Runs after the link is made and before `request-1.json` is sent. A request that it adds
        // is therefore the head, and the good request waits behind it.
        std::function<void(Hub&, DesktopState&)> before;
        bool starts;
    };
    const std::vector<Case> cases{
        {"signed in, editor installed, a new project", [](Hub&, DesktopState&) {}, true},
        {"signed out", [](Hub&, DesktopState& state) { state.access = auth::auth_event::SignedOut{}; }, false},
        {"the editor is not installed", [](Hub&, DesktopState& state) { video_editor(state).installed.reset(); }, false},
        {"another app job runs", [](Hub&, DesktopState& state) { state.app_job = AppJob{"kelto", stage_downloading}; }, false},
        {"the head was waiting before", [this](Hub&, DesktopState&) { watcher_sends(project("request-0.json", true)); },
         false},
        {"the head cannot be read", [this](Hub&, DesktopState&) { watcher_sends(unreadable("request-0.json")); }, false},
        {"the head is finishing", [](Hub&, DesktopState& state) { put_head(state, HeadState::Dismissing); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hub hub;
        DesktopState& state = hub.state();
        hub.signed_in_at_start(employee);
        // Signing in may start jobs of its own, so the checks below count from this number, not
        // from zero.
        const std::size_t refresh_jobs = hub.jobs_started();
        video_editor(state).installed = editor_copy;
        link_by_hand(state);
        c.before(hub, state);
        watcher_sends(project("request-1.json"));
        hub.repaint();
        EXPECT_EQ(state.page, Page::AllApps);
        if (c.starts) {
            EXPECT_TRUE(state.app_job.has_value());
            // Leaves this case without reading an empty `app_job`; an ASSERT would end the whole
            // test and skip the cases after it.
            if (!state.app_job.has_value()) continue;
            EXPECT_EQ(state.app_job->app_id, "ravik");
            EXPECT_EQ(state.app_job->stage, stage_opening_app);
            EXPECT_EQ(state.notice, std::string(handoff_started_notice));
            EXPECT_EQ(hub.jobs_started(), refresh_jobs + 1);
            // A second repaint starts nothing more while the job runs.
            hub.repaint();
            EXPECT_EQ(hub.jobs_started(), refresh_jobs + 1);
        } else {
            EXPECT_EQ(hub.jobs_started(), refresh_jobs);
            // The job count alone would not show a notice that announces a hand-off which did not
            // start.
            EXPECT_NE(state.notice, std::string(handoff_started_notice));
        }
    }
}

TEST_F(InboxEventsTest, OnlyTheVideoEditorTakesAProjectAndAThreadThatCannotStartEndsTheJob) {
    Hub hub;
    DesktopState& state = hub.state();
    hub.signed_in_at_start(employee);
    link_with_project_head(state);
    // Signed in, but with no editor in the state, so the repaint leaves the request waiting. The
    // calls below pass `editor_copy` themselves.
    hub.repaint();
    // The head is a project and the user is signed in; the app alone is wrong, and no job begins.
    start_project_handoff(state, *packages::find_suite_app("kelto"), editor_copy);
    EXPECT_FALSE(state.app_job.has_value());

    // Stands in for a system that gives no thread. The job must not stay in the state, since
    // nothing would ever report its end, and the head goes to WaitsForUser, a state from which the
    // repaint does not start a hand-off by itself.
    state.job_thread_starter = [](std::function<void()>) -> platform::Status<> { return platform::fail("no threads left"); };
    start_project_handoff(state, *packages::find_suite_app("ravik"), editor_copy);
    EXPECT_FALSE(state.app_job.has_value());
    EXPECT_EQ(state.head, HeadState::WaitsForUser);
    EXPECT_EQ(state.notice, "เปิดโปรเจกต์ไม่สำเร็จ · no threads left");
    EXPECT_EQ(queued_names(state), std::vector<std::string>{"request-1.json"});
}

TEST_F(InboxEventsTest, AnInstallOfTheVideoEditorHandsOffTheWaitingProject) {
    Hub hub;
    DesktopState& state = hub.state();
    hub.signed_in_at_start(employee);
    const std::size_t refresh_jobs = hub.jobs_started();
    link_with_project_head(state);
    // The request stays at the head because the editor is not installed yet.
    hub.repaint();
    state.app_job = AppJob{"ravik", stage_downloading};
    // The result below carries a copy of this flag and the state's present generation, so it
    // counts as the result of the running job.
    state.app_job_cancel = platform::CancelFlag();
    apply_app_event(state, InstallFinished{.account_id = employee.id,
                                         .cancel = state.app_job_cancel,
                                         .generation = state.release_generation,
                                         .result = editor_copy,
                                         .app_id = "ravik",
                                         .channel = packages::ReleaseChannel::Stable,
                                         .provenance_not_saved = false});
    // The download job has made way for the hand-off within the same call, with no repaint
    // between: the stage goes from downloading to opening the app.
    ASSERT_TRUE(state.app_job.has_value());
    EXPECT_EQ(state.app_job->stage, stage_opening_app);
    EXPECT_EQ(state.notice, std::string(handoff_started_notice));
    EXPECT_EQ(hub.jobs_started(), refresh_jobs + 1) << "the hand-off, not a plain launch";
}

TEST(PendingRequestTitle, ByTheKindOfTheHead) {
    // Converts from UTF-8 explicitly, because a path made from a narrow string uses the platform's
    // own encoding, which on Windows need not be UTF-8 and would spoil the Thai name.
    const auto project = [](std::string_view utf8) {
        return OpenRequest{OpenRequest::Project{platform::path_from_utf8(utf8)}};
    };
    // The title shows the file name without its folders. The path "/" has no file name, so it is
    // shown whole. A request that is no project gets the plain title, and a failed one its error.
    std::vector<std::pair<PendingRequest, std::string>> cases{
        {{"request-1.json", project("/home/a/งาน ตัดต่อ.rkproj"), false}, "งานที่รอเปิด: งาน ตัดต่อ.rkproj"},
        {{"request-1.json", project("/"), false}, "งานที่รอเปิด: /"},
        {{"request-1.json", OpenRequest{OpenRequest::Focus{}}, false}, "งานที่รอเปิด"},
        {{"request-1.json", platform::fail("Invalid project request"), true},
         "เปิดงานไม่ได้ · Invalid project request"},
    };
    // Where names are bytes, bytes that are not UTF-8.
    if (platform::native_path_unit_kind() == platform::PathUnitKind::Bytes) {
        // The byte 0xFF occurs nowhere in valid UTF-8. The title must still be valid text, so that
        // byte comes out as U+FFFD, which is EF BF BD in UTF-8.
        cases.push_back({{"request-1.json", OpenRequest{OpenRequest::Project{"/home/a/raw\xff.rkproj"}}, false},
                         "งานที่รอเปิด: raw\xEF\xBF\xBD.rkproj"});
    }
    for (const auto& [head, title] : cases) EXPECT_EQ(pending_request_title(head), title);
}

// The lines and buttons are worked out from the state as it is after one repaint. In the cases
// that add `request-0.json` the banner speaks of that request; in the others the head is
// `request-1.json`.
TEST_F(InboxEventsTest, TheBannersLinesAndButtonsFollowTheHeadsState) {
    using A = BannerAction;
    // The button most cases share. Its flag is true while the action can be taken; the cases where
    // it can't spell the button out with false.
    const BannerButton dismiss{"ยกเลิกคำขอเปิดงาน", A::Dismiss, true};
    struct Case {
        const char* name;
        std::function<void(DesktopState&)> before;
        std::vector<std::string_view> lines;
        std::vector<BannerButton> buttons;
    };
    // Compare the signed-out case with the running job: signed out, the retry is off but the
    // request can still be dismissed, while a running job turns both off. An unreadable request
    // has no retry button at all, and while the head is finishing just a disabled dismissal is
    // left.
    const std::vector<Case> cases{
        {"ready", [](DesktopState&) {}, {}, {dismiss}},
        {"left over", [this](DesktopState&) { watcher_sends(project("request-0.json", true)); },
         {leftover_request_line},
         {{"ลองเปิดอีกครั้ง", A::TryAgain, true}, dismiss}},
        {"unreadable: no retry", [this](DesktopState&) { watcher_sends(unreadable("request-0.json")); },
         {leftover_request_line}, {dismiss}},
        {"left over, signed out",
         [this](DesktopState& state) {
             watcher_sends(project("request-0.json", true));
             state.access = auth::auth_event::SignedOut{};
         },
         {leftover_request_line, signin_to_open_line},
         {{"ลองเปิดอีกครั้ง", A::TryAgain, false}, dismiss}},
        {"the editor can be installed",
         [](DesktopState& state) { video_editor(state).release = packages::VerifiedRelease{"0.9.0", {}, {}, {}, 0, {}}; },
         {},
         {{"ติดตั้ง Ravik แล้วเปิดงาน", A::InstallAndOpen, true}, dismiss}},
        {"an app job runs",
         [this](DesktopState& state) {
             watcher_sends(project("request-0.json", true));
             state.app_job = AppJob{"kelto", stage_downloading};
         },
         {leftover_request_line},
         {{"ลองเปิดอีกครั้ง", A::TryAgain, false}, {"ยกเลิกคำขอเปิดงาน", A::Dismiss, false}}},
        {"being dismissed",
         [](DesktopState& state) { put_head(state, HeadState::Dismissing); },
         {dismissing_request_line},
         {{"ยกเลิกคำขอเปิดงาน", A::Dismiss, false}}},
        {"handed off, being confirmed",
         [](DesktopState& state) { put_head(state, HeadState::Confirming); },
         {confirming_request_line},
         {{"ยกเลิกคำขอเปิดงาน", A::Dismiss, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hub hub;
        DesktopState& state = hub.state();
        hub.signed_in_at_start(employee);
        link_by_hand(state);
        // Events sent here are still in the channel, ahead of `request-1.json`, while changes to
        // the state take effect at once. Both are in place by the repaint below.
        c.before(state);
        watcher_sends(project("request-1.json"));
        hub.repaint();
        EXPECT_EQ(pending_request_lines(state), c.lines);
        EXPECT_EQ(pending_request_buttons(state), c.buttons);
    }
    // With no request in the queue there is neither text nor button.
    Hub empty;
    EXPECT_TRUE(pending_request_buttons(empty.state()).empty());
    EXPECT_TRUE(pending_request_lines(empty.state()).empty());
}

TEST_F(InboxEventsTest, RetryAndDismissFromTheBanner) {
    Hub hub;
    DesktopState& state = hub.state();
    hub.signed_in_at_start(employee);
    const std::size_t refresh_jobs = hub.jobs_started();
    video_editor(state).installed = editor_copy;
    link_by_hand(state);
    watcher_sends(project("request-1.json", true));
    watcher_sends(project("request-2.json", true));
    hub.repaint();
    ASSERT_EQ(state.head, HeadState::WaitsForUser) << "a left-over request waits for the user";
    // Signed in and with the editor installed, so being left over is all that keeps the hand-off
    // from starting.
    EXPECT_EQ(hub.jobs_started(), refresh_jobs);

    apply_banner_action(state, BannerAction::TryAgain);
    hub.repaint();
    EXPECT_EQ(hub.jobs_started(), refresh_jobs + 1) << "the retry is the automatic hand-off's";
    // Plays the end of the hand-off job. It puts the head in Confirming and sends its name, and
    // without it the confirmation below would find a head that is not finishing and leave it in
    // the queue.
    apply_app_event(state, ProjectHandoffFinished{"request-1.json", employee.id, state.app_job_cancel, 0, {}, std::nullopt});
    watcher_sends(finished("request-1.json"));
    hub.repaint();
    EXPECT_EQ(queued_names(state), std::vector<std::string>{"request-2.json"});
    EXPECT_EQ(state.head, HeadState::WaitsForUser) << "the next left-over one waits too";

    apply_banner_action(state, BannerAction::Dismiss);
    // The dismissal shows before the watcher has answered; the request leaves the queue with the
    // confirmation below.
    EXPECT_EQ(pending_request_lines(state), std::vector<std::string_view>{dismissing_request_line});
    watcher_sends(finished("request-2.json"));
    hub.repaint();
    EXPECT_TRUE(state.pending_requests.empty());
    EXPECT_EQ(state.notice, std::string(request_dismissed_notice));
    // The channel was not emptied before, so this shows that each request's name was sent once,
    // whether it was handed off or dismissed.
    EXPECT_EQ(names_to_finish(), (std::vector<std::string>{"request-1.json", "request-2.json"}));
    // The retry's hand-off is still the one job: removing the first head did not start the second,
    // left-over one.
    EXPECT_EQ(hub.jobs_started(), refresh_jobs + 1);
}

TEST_F(InboxEventsTest, AFullFinishChannelShowsTheWaitingTextAndTheNameIsSentAgain) {
    Hub hub;
    DesktopState& state = hub.state();
    hub.signed_in_at_start(employee);
    video_editor(state).installed = editor_copy;
    // A single place in the finish channel, which the test fills itself before the hand-off's
    // result comes in.
    link_by_hand(state, 1);
    watcher_sends(project("request-1.json"));
    hub.repaint();
    // The watcher has not taken the name before it yet.
    ASSERT_TRUE(succeeded(state.project_open->finish_names.try_send("request-0.json")));
    // Set by hand so that the result below ends a known job, whatever the repaint has started.
    state.app_job = AppJob{"ravik", stage_opening_app};
    apply_app_event(state, ProjectHandoffFinished{"request-1.json", employee.id, state.app_job_cancel, 0, {}, std::nullopt});
    EXPECT_EQ(state.notice, "กำลังบันทึกสถานะคำขอ กรุณารอสักครู่");
    // Not DismissalUnsaved, and not WaitsForUser: the editor already has the project, and what is
    // missing is the record of it. So the banner offers to save again and does not let the user
    // dismiss or retry.
    EXPECT_EQ(state.head, HeadState::ConfirmationUnsaved);
    EXPECT_EQ(pending_request_buttons(state),
              (std::vector<BannerButton>{{"บันทึกสถานะอีกครั้ง", BannerAction::SaveStateAgain, true},
                                         {"ยกเลิกคำขอเปิดงาน", BannerAction::Dismiss, false}}));
    // Counted anew here, since the first repaint may already have started a hand-off. The user is
    // signed in, the editor is installed and no job runs, so the head's state is what holds back
    // another one.
    const std::size_t jobs = hub.jobs_started();
    hub.repaint();
    EXPECT_FALSE(state.app_job.has_value());
    EXPECT_EQ(hub.jobs_started(), jobs) << "no second hand-off of a handed-off head";

    // Emptying the channel plays the watcher taking the older name. It must come before the button
    // is pressed, or the second send would be refused like the first.
    EXPECT_EQ(names_to_finish(), std::vector<std::string>{"request-0.json"});
    apply_banner_action(state, BannerAction::SaveStateAgain);
    EXPECT_EQ(state.head, HeadState::Confirming);
    EXPECT_EQ(pending_request_lines(state), std::vector<std::string_view>{confirming_request_line});
    // The name refused before has now gone out, once, and the head is back in Confirming, so the
    // watcher's word can remove it.
    EXPECT_EQ(names_to_finish(), std::vector<std::string>{"request-1.json"});
    watcher_sends(finished("request-1.json"));
    hub.repaint();
    EXPECT_TRUE(state.pending_requests.empty());
    EXPECT_EQ(state.notice, "กำลังบันทึกสถานะคำขอ กรุณารอสักครู่") << "a handed-off request goes quietly";
}

}  // namespace
}  // namespace app
