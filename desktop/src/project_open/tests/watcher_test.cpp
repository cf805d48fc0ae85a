/*
 * Exercises the inbox watcher on a real thread over a directory on disk, with each watcher test
 * playing the UI at the other end of two bounded channels: events come out, names to finish go in.
 * The fixture builds the channels and the thread, the next_ helpers take one event at a time and
 * expect a certain kind, and teardown raises the stop flag before it joins. A few tests need no
 * thread of their own: they check the entry paths, the finish sender, and the link that owns the
 * lock. Many expectations rest on timing, since a pass runs every 250 ms and a test has to wait
 * long enough for several of them.
 */
#include "project_open/watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "inbox_fixture.h"
#include "manual_clock.h"
#include "platform/file_lock.h"
#include "project_open/inbox.h"
#include "result_checks.h"
#include "test_system.h"

namespace {

namespace fs = std::filesystem;
using project_open::InboxEvent;
using project_open::OpenRequest;
using project_open::SubmitAction;
using project_open_test::InboxTest;

// An upper limit rather than a delay: a passing test goes on as soon as the event arrives, and a
// slow machine still has time to deliver it.
constexpr auto event_wait = std::chrono::seconds(10);
// Long enough for several passes of the watcher (250 ms each).
constexpr auto quiet_wait = std::chrono::milliseconds(900);

// Words for failure messages. The last line uses std::get, which throws if the event holds a kind
// not tested above it, so a new kind of event needs its own branch here.
std::string describe(const InboxEvent& event) {
    if (const auto* request = std::get_if<InboxEvent::Request>(&event.value)) return "request " + request->pending.name;
    if (const auto* finished = std::get_if<InboxEvent::Finished>(&event.value)) return "finished " + finished->name;
    return "inbox error " + std::get<InboxEvent::InboxError>(event.value).message;
}

// The watcher on a thread of the test, with the UI ends of both channels.
class WatcherTest : public InboxTest {
protected:
    // Call at most once per test, because assigning to a std::thread that is still joinable ends
    // the process. Only the event channel's capacity can be chosen; a small one lets a test fill
    // it. Without a clock the watch keeps its default one.
    void start(std::set<std::string> startup_names = {},
               std::size_t event_capacity = project_open::inbox_channel_capacity,
               std::shared_ptr<dev::ManualClock> clock = nullptr) {
        auto events = platform::make_bounded_channel<InboxEvent>(event_capacity);
        auto finish = platform::make_bounded_channel<std::string>(project_open::inbox_channel_capacity);
        // The UI ends sit in optionals because they exist only after start(), and so that a test
        // can drop the receiver while the watcher runs.
        events_.emplace(std::move(events.receiver));
        finish_.emplace(std::move(finish.sender));
        // The watch gets its own copy of the stop flag. Copies share one state, so raising stop_
        // in the test reaches the thread.
        project_open::InboxWatch watch{std::move(events.sender), std::move(finish.receiver), inbox(), stop_,
                                       std::move(startup_names)};
        // Copied here and moved only on the next line, so that the test and the watcher hold the
        // same clock.
        if (clock) watch.clock = clock;
        clock_ = std::move(clock);
        // The lambda is mutable because the captured watch is moved on into the watcher, which a
        // const capture would not allow.
        thread_ = std::thread([watch = std::move(watch)]() mutable { project_inbox_main(std::move(watch)); });
    }
    void TearDown() override {
        // Raised before the clock moves. The other way round, the woken thread could miss the
        // flag, run one more pass and pause again on a clock that nobody advances, and the join
        // would hang.
        stop_.raise();
        if (clock_) clock_->advance(std::chrono::hours(1));  // ends a pause the test's clock holds
        // Not joinable when the test never called start() or has already joined the thread itself.
        // Joined before the base teardown, so the watcher no longer works on the inbox by then.
        if (thread_.joinable()) thread_.join();
        InboxTest::TearDown();
    }

    // A timeout is recorded as a failure but does not stop the test. The caller gets an InboxError
    // event, which the typed helpers below then report as the wrong kind.
    InboxEvent next_event() {
        auto event = events_->receive_for(event_wait);
        if (!event) {
            ADD_FAILURE() << "no event from the watcher";
            return InboxEvent{InboxEvent::InboxError{"no event"}};
        }
        return std::move(*event);
    }
    // Takes the next event whatever its kind, so an event of another kind is used up and not kept
    // for a later call. On a mismatch the result has an empty name and a failed request.
    project_open::PendingRequest next_request() {
        auto event = next_event();
        auto* request = std::get_if<InboxEvent::Request>(&event.value);
        if (request == nullptr) {
            ADD_FAILURE() << "expected a request event, got " << describe(event);
            return {"", platform::fail("no request"), false};
        }
        return std::move(request->pending);
    }
    // Strict about order in the same way: a request that arrives before the awaited report fails
    // the test.
    InboxEvent::Finished next_finished() {
        auto event = next_event();
        auto* finished = std::get_if<InboxEvent::Finished>(&event.value);
        if (finished == nullptr) {
            ADD_FAILURE() << "expected a finished event, got " << describe(event);
            return {"", platform::fail("no finished")};
        }
        return std::move(*finished);
    }
    // 900 ms spans three pauses of 250 ms with 150 ms to spare, so a name delivered twice would
    // show up in that time. This means something only on a running clock; on a manual clock no
    // pass would run meanwhile.
    void expect_quiet() {
        auto event = events_->receive_for(quiet_wait);
        EXPECT_FALSE(event) << "unexpected event";
    }
    // Finds the stored name by comparing the .json entries before and after. A running watcher
    // does not disturb this, since it only deletes entries and creates none, but another writer in
    // between could be mistaken for this request.
    std::string submit(SubmitAction action) {
        const auto before = entries_ending(".json");
        EXPECT_TRUE(succeeded(project_open::submit_project_request(inbox(), std::move(action))));
        for (const auto& name : entries_ending(".json")) {
            if (std::find(before.begin(), before.end(), name) == before.end()) return name;
        }
        ADD_FAILURE() << "nothing stored";
        return "";
    }

    platform::CancelFlag stop_;
    // Null in tests that run on the watch's default clock.
    std::shared_ptr<dev::ManualClock> clock_;
    std::optional<platform::Receiver<InboxEvent>> events_;
    std::optional<platform::Sender<std::string>> finish_;
    std::thread thread_;
};

// The startup list is taken between the two submissions, so it holds the first name and not the
// second. That list is the only source of the leftover mark here, as neither request has an
// .opening file.
TEST_F(WatcherTest, StartupRequestsAreLeftOverOwnRequestIsNot) {
    const std::string waiting = submit({SubmitAction::Focus{}});
    const auto startup = project_open::list_project_requests(inbox());
    ASSERT_TRUE(succeeded(startup));
    const std::string own = submit({SubmitAction::Launch{"ravik"}});
    start(std::set<std::string>(startup->begin(), startup->end()));

    // Keyed by name because the test does not assume which of the two names sorts first.
    std::map<std::string, project_open::PendingRequest> got;
    for (int i = 0; i < 2; ++i) {
        auto pending = next_request();
        got.emplace(pending.name, std::move(pending));
    }
    ASSERT_EQ(got.count(waiting), 1u);
    ASSERT_EQ(got.count(own), 1u);
    EXPECT_TRUE(got.at(waiting).is_leftover);
    EXPECT_EQ(*got.at(waiting).request, OpenRequest{OpenRequest::Focus{}});
    EXPECT_FALSE(got.at(own).is_leftover);
    EXPECT_EQ(*got.at(own).request, (OpenRequest{OpenRequest::Launch{"ravik"}}));
    expect_quiet();  // each is delivered once
}

TEST_F(WatcherTest, PassesAre250MsApartOnTheWatchersClock) {
    using std::chrono::milliseconds;
    auto clock = std::make_shared<dev::ManualClock>();
    start({}, project_open::inbox_channel_capacity, clock);
    // Seeing the pause proves that the first pass is over, so the request stored next can only be
    // found by the second.
    ASSERT_TRUE(clock->await_wait(milliseconds(250))) << "no 250 ms pause after the first pass";
    const std::string name = submit({SubmitAction::Focus{}});

    clock->advance(milliseconds(249));
    // 249 of the 250 ms have gone, so the watcher must still be waiting for the last 1 ms.
    // Checking this first makes the empty channel below a sure sign that no pass ran.
    ASSERT_TRUE(clock->await_wait(milliseconds(1)));
    EXPECT_FALSE(events_->try_receive()) << "a pass ran before its time";

    clock->advance(milliseconds(1));
    EXPECT_EQ(next_request().name, name);
    EXPECT_TRUE(clock->await_wait(milliseconds(250))) << "no 250 ms pause after the second pass";
}

// Five names, each in a different state, are stored before the start. The startup list is empty,
// so a leftover mark can come only from an .opening file.
TEST_F(WatcherTest, ClaimedConflictingAndBrokenRequests) {
    const auto project = make_project("claimed");
    // The text is copied into a std::string within this statement, because the object that
    // build_request_text returns lives only until its end.
    write_text(inbox() / "request-claimed.opening", std::string(project_open::build_request_text(
                                                                     {SubmitAction::Project{project}})
                                                                     .view()));
    // With both files present the watcher reports a conflict without reading either, so valid
    // content in both makes no difference.
    write_text(inbox() / "request-both.json", R"({"schema":1,"action":"Focus"})");
    write_text(inbox() / "request-both.opening", R"({"schema":1,"action":"Focus"})");
    // A folder at a request name is still listed and fails only on reading, so the UI gets a
    // request with an error instead of silence.
    fs::create_directory(inbox() / "request-folder.json");
    write_text(inbox() / "request-garbage.json", "{]");
    write_text(inbox() / "request-unknown.json", R"({"schema":1,"action":{"Launch":"nobody"}})");
    start();

    // Delivered in name order.
    auto both = next_request();
    EXPECT_EQ(both.name, "request-both.json");
    EXPECT_TRUE(both.is_leftover);
    EXPECT_EQ(both.request.error().message, "Conflicting project request state");

    auto claimed = next_request();
    // Only the .opening file exists, yet the event carries the .json name. That is the name the UI
    // sends back to finish the request.
    EXPECT_EQ(claimed.name, "request-claimed.json");
    EXPECT_TRUE(claimed.is_leftover);
    ASSERT_TRUE(succeeded(claimed.request));
    EXPECT_EQ(*claimed.request, (OpenRequest{OpenRequest::Project{platform_test::final_path_form(project)}}));

    auto folder = next_request();
    EXPECT_EQ(folder.name, "request-folder.json");
    EXPECT_FALSE(folder.is_leftover);
    EXPECT_EQ(folder.request.error().message, "Expected a regular project request file");

    // The garbage entry comes before the unknown one by name. The first is not valid JSON; the
    // second is, but names an application that is refused.
    EXPECT_EQ(next_request().request.error().message, "Invalid project request");
    EXPECT_EQ(next_request().request.error().message, "Unknown application identity");
    expect_quiet();
}

TEST_F(WatcherTest, FinishingDeletesBothFilesAndLetsTheNameComeBack) {
    start();
    const std::string name = submit({SubmitAction::Focus{}});
    EXPECT_EQ(next_request().name, name);
    // Stands for the UI claiming the request after delivery. The name is already recorded as
    // delivered, so the new file causes no second event.
    write_text(inbox() / fs::path(name).replace_extension("opening"), "claimed");

    ASSERT_TRUE(succeeded(project_open::send_finish_request(*finish_, name)));
    // The report is sent after the deletion, so the inbox can be checked as soon as it arrives.
    auto finished = next_finished();
    EXPECT_EQ(finished.name, name);
    EXPECT_TRUE(succeeded(finished.result));
    EXPECT_TRUE(entries_ending(".json").empty());
    EXPECT_TRUE(entries_ending(".opening").empty());

    // Files already gone: still a success. A bad name: its error.
    ASSERT_TRUE(succeeded(project_open::send_finish_request(*finish_, name)));
    EXPECT_TRUE(succeeded(next_finished().result));
    std::string bad = "request-../x.json";
    // Goes straight to the channel because send_finish_request would refuse this name itself. This
    // way the watcher's own check is reached, and its error comes back in the Finished event.
    ASSERT_TRUE(succeeded(finish_->try_send(std::move(bad))));
    EXPECT_EQ(next_finished().result.error().message, "Invalid request identity");

    // The same name stored again is a new request.
    write_text(inbox() / name, R"({"schema":1,"action":"Focus"})");
    // Delivered again only because the successful deletion took the name out of the watcher's
    // delivered set.
    auto again = next_request();
    EXPECT_EQ(again.name, name);
    EXPECT_FALSE(again.is_leftover);
}

// A name leaves the delivered set only when its deletion succeeds. If a failure removed it too,
// the entry still on disk would be delivered again on the next pass.
TEST_F(WatcherTest, FailedDeletionKeepsTheNameDelivered) {
    start();
    const std::string name = "request-stuck.json";
    fs::create_directories(inbox() / name / "inside");  // a non-empty folder cannot be unlinked
    auto pending = next_request();
    EXPECT_EQ(pending.name, name);
    ASSERT_TRUE(succeeded(project_open::send_finish_request(*finish_, name)));
    auto finished = next_finished();
    ASSERT_FALSE(finished.result);
    EXPECT_EQ(finished.result.error().message, platform_test::system_error_text(EISDIR, 5));
    expect_quiet();  // not delivered again
}

// A link planted at a request name is refused on reading and, once the UI
// dismisses it, removed as itself: what it points at stays, and the request
// behind it comes through and finishes like any other.
TEST_F(WatcherTest, ALinkAtARequestNameIsDismissedAndTheRequestsBehindItProceed) {
    if (!platform_test::makes_links) GTEST_SKIP() << platform_test::no_links_reason;
    const fs::path target = dir() / "elsewhere.json";
    write_text(target, R"({"schema":1,"action":"Focus"})");
    // The 0 sorts before the 1 of the next request, so the refused link stands first in the queue.
    fs::create_symlink(target, inbox() / "request-0link.json");
    // The claimed name is a link as well, so finishing has to remove two links that share one
    // target.
    fs::create_symlink(target, inbox() / "request-0link.opening");
    write_text(inbox() / "request-1next.json", R"({"schema":1,"action":"Focus"})");
    start();

    auto linked = next_request();
    EXPECT_EQ(linked.name, "request-0link.json");
    ASSERT_FALSE(linked.request);
    auto behind = next_request();
    EXPECT_EQ(behind.name, "request-1next.json");
    ASSERT_TRUE(succeeded(behind.request));

    ASSERT_TRUE(succeeded(project_open::send_finish_request(*finish_, linked.name)));
    auto finished = next_finished();
    EXPECT_EQ(finished.name, linked.name);
    EXPECT_TRUE(succeeded(finished.result));
    // symlink_status looks at the entry itself, so a link left behind would be noticed whatever
    // its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(inbox() / "request-0link.json")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(inbox() / "request-0link.opening")));
    // The unchanged target shows that the deletion did not follow the links.
    EXPECT_EQ(read_text(target), R"({"schema":1,"action":"Focus"})");

    ASSERT_TRUE(succeeded(project_open::send_finish_request(*finish_, behind.name)));
    EXPECT_TRUE(succeeded(next_finished().result));
    EXPECT_TRUE(entries_ending(".json").empty());
    expect_quiet();  // the link does not come back
}

// The inbox above the names is still guarded when the entries are not.
TEST_F(InboxTest, EntryPathsGuardTheInboxButNotTheEntries) {
    write_text(inbox() / "request-x.json", R"({"schema":1,"action":"Focus"})");
    // The request file comes first and the claimed one second; the watcher deletes them in that
    // order.
    const auto paths = project_open::request_entry_paths(inbox(), "request-x.json");
    ASSERT_TRUE(succeeded(paths));
    EXPECT_EQ(paths->first, inbox() / "request-x.json");
    EXPECT_EQ(paths->second, inbox() / "request-x.opening");
    EXPECT_EQ(project_open::request_entry_paths(inbox(), "request-../x.json").error().message,
              "Invalid request identity");
    if (!platform_test::makes_links) GTEST_SKIP() << platform_test::no_links_reason;
    // Here the inbox directory itself is reached through a link, and that is refused although the
    // entry name is valid.
    fs::create_directory_symlink(inbox(), dir() / "linked");
    auto refused = project_open::request_entry_paths(dir() / "linked", "request-x.json");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Symbolic links are not allowed for managed applications");
}

// The watcher remembers the text of the last failure it reported and stays silent while the text
// is the same. A good listing clears it, so the same failure is reported anew after that.
TEST_F(WatcherTest, SameListingFailureIsReportedOncePerRun) {
    const fs::path away = dir() / "away";
    const std::string missing = platform_test::missing_file_text();
    fs::rename(inbox(), away);
    start();
    auto first = next_event();
    ASSERT_TRUE(std::holds_alternative<InboxEvent::InboxError>(first.value)) << describe(first);
    EXPECT_EQ(std::get<InboxEvent::InboxError>(first.value).message, missing);
    expect_quiet();

    // One good listing (seen through the request it delivers), then the same failure again.
    write_text(away / "request-marker.json", R"({"schema":1,"action":"Focus"})");
    // The marker was written before the folder came back, so the first good listing already
    // contains it.
    fs::rename(away, inbox());
    EXPECT_EQ(next_request().name, "request-marker.json");
    // The remembered failure is cleared before any request of that listing is sent, so once the
    // marker has arrived the next failure counts as new.
    fs::rename(inbox(), away);
    auto second = next_event();
    ASSERT_TRUE(std::holds_alternative<InboxEvent::InboxError>(second.value)) << describe(second);
    EXPECT_EQ(std::get<InboxEvent::InboxError>(second.value).message, missing);
    fs::rename(away, inbox());
}

// With room for one event, the waiting request blocks the failure report. A refused report is not
// remembered as sent, so each later pass tries it again until there is room.
TEST_F(WatcherTest, ListingFailureThatFindsNoRoomIsReportedLater) {
    const std::string waiting = submit({SubmitAction::Focus{}});
    start({}, 1);
    std::this_thread::sleep_for(quiet_wait);  // the request takes the only place
    const fs::path away = dir() / "away";
    fs::rename(inbox(), away);
    std::this_thread::sleep_for(quiet_wait);  // passes whose report finds the channel full
    // Taking the request frees the only place, and the next failing pass fills it with the report.
    EXPECT_EQ(next_request().name, waiting);
    auto event = next_event();
    // Put back before the assertions, because a failed ASSERT leaves the test at once.
    fs::rename(away, inbox());
    ASSERT_TRUE(std::holds_alternative<InboxEvent::InboxError>(event.value)) << describe(event);
    EXPECT_EQ(std::get<InboxEvent::InboxError>(event.value).message, platform_test::missing_file_text());
}

// Deletion reports use a send that waits for room, while new requests use one that gives up and is
// repeated on a later pass. Both have to arrive exactly once when the channel is full.
TEST_F(WatcherTest, FullChannelLosesAndDuplicatesNothing) {
    std::set<std::string> stored;
    for (std::size_t i = 0; i < project_open::max_waiting_requests; ++i) stored.insert(submit({SubmitAction::Focus{}}));
    start();
    // The first request means the pass that lists all 32 is under way.
    std::set<std::string> seen{next_request().name};
    // Finish them all before draining: the watcher's reports of the deletions
    // meet a channel that the undrained requests fill, and wait.
    for (const std::string& name : stored) ASSERT_TRUE(succeeded(project_open::send_finish_request(*finish_, name)));
    std::size_t finished = 0;
    // Requests and reports may come mixed, so each is counted separately until both reach the
    // number stored.
    while (seen.size() < stored.size() || finished < stored.size()) {
        auto event = next_event();
        if (auto* request = std::get_if<InboxEvent::Request>(&event.value)) {
            // insert gives false for a name already seen, which exposes a duplicate. A lost name
            // keeps the loop going until next_event times out.
            EXPECT_TRUE(seen.insert(request->pending.name).second) << request->pending.name;
        } else if (auto* done = std::get_if<InboxEvent::Finished>(&event.value)) {
            EXPECT_TRUE(succeeded(done->result));
            ++finished;
        } else {
            // The InboxError that next_event returns after a timeout also lands here, and FAIL
            // leaves the test, so the loop cannot run on.
            FAIL() << describe(event);
        }
    }
    EXPECT_EQ(seen, stored);
    EXPECT_TRUE(entries_ending(".json").empty());

    // The inbox fills again and every new request arrives once.
    std::set<std::string> more;
    // The full number can be stored again because the first batch has been deleted from the inbox.
    for (std::size_t i = 0; i < project_open::max_waiting_requests; ++i) more.insert(submit({SubmitAction::Focus{}}));
    std::set<std::string> seen_again;
    while (seen_again.size() < more.size()) {
        auto pending = next_request();
        EXPECT_TRUE(seen_again.insert(pending.name).second) << pending.name;
    }
    EXPECT_EQ(seen_again, more);
    expect_quiet();
}

// With places for two of five names, the first pass delivers the first and second and stops at the
// third. Later passes skip the two delivered names and start at the third again. If a pass went on
// after a refusal, the fourth could overtake the third as soon as the UI made room.
TEST_F(WatcherTest, RequestsThatMeetAFullChannelComeLaterInNameOrder) {
    std::set<std::string> stored;
    for (int i = 0; i < 5; ++i) stored.insert(submit({SubmitAction::Focus{}}));
    // Room for two: every pass meets a full channel until the UI drains.
    start({}, 2);
    std::this_thread::sleep_for(quiet_wait);
    std::vector<std::string> arrived;
    for (std::size_t i = 0; i < stored.size(); ++i) arrived.push_back(next_request().name);
    // The std::set holds the names sorted, so copying it gives the expected order of arrival.
    EXPECT_EQ(arrived, std::vector<std::string>(stored.begin(), stored.end()));
    expect_quiet();
}

TEST_F(WatcherTest, StopFlagEndsTheThreadWithoutAnotherEvent) {
    start();
    stop_.raise();
    // Joined here so that the request below is stored when no pass can see it any more.
    thread_.join();
    submit({SubmitAction::Focus{}});
    // Closed rather than merely empty: the watch, and the sender in it, is destroyed when the
    // thread's function returns.
    EXPECT_EQ(events_->try_receive().error(), platform::ReceiveError::Closed);
}

TEST_F(WatcherTest, GoneReceiverEndsTheThread) {
    start();
    events_.reset();
    // An idle watcher does not notice that the receiver has gone. This request makes it send, and
    // the closed channel ends the loop without the stop flag.
    submit({SubmitAction::Focus{}});
    thread_.join();  // returns once the next send finds no receiver
}

// No watcher reads these channels, so nothing drains them and the capacity is met exactly.
TEST_F(WatcherTest, FinishRequestRefusesBadNamesAndFullChannels) {
    auto channel = platform::make_bounded_channel<std::string>(project_open::inbox_channel_capacity);
    EXPECT_EQ(project_open::send_finish_request(channel.sender, "request-a b.json").error().message,
              "Invalid request identity");
    for (std::size_t i = 0; i < project_open::inbox_channel_capacity; ++i) {
        // The same name is accepted each time; the sender does not look for duplicates.
        ASSERT_TRUE(succeeded(project_open::send_finish_request(channel.sender, "request-a.json")));
    }
    EXPECT_EQ(project_open::send_finish_request(channel.sender, "request-a.json").error().message,
              "กำลังบันทึกสถานะคำขอ กรุณารอสักครู่");
    channel.receiver.close();
    auto closed = platform::make_bounded_channel<std::string>(1);
    // The single place is free, so the refusal below comes from the closed receiver alone. The
    // caller gets the same message as for a full channel.
    closed.receiver.close();
    EXPECT_EQ(project_open::send_finish_request(closed.sender, "request-a.json").error().message,
              "กำลังบันทึกสถานะคำขอ กรุณารอสักครู่");
}

TEST_F(InboxTest, LinkCarriesRequestsAndClosingReleasesTheOwnerLock) {
    auto owner_file = project_open::open_lock_file(inbox() / "owner.lock");
    ASSERT_TRUE(succeeded(owner_file));
    auto owner_lock = platform::try_lock(*owner_file);
    ASSERT_TRUE(succeeded(owner_lock));
    ASSERT_TRUE(succeeded(project_open::submit_project_request(inbox(), {SubmitAction::Focus{}})));

    // The lock moves into the link and not into the watcher's thread, so its lifetime follows the
    // link.
    auto started = project_open::start_project_inbox(inbox(), std::move(*owner_lock), {});
    ASSERT_TRUE(succeeded(started));
    std::optional<project_open::ProjectOpenLink> link(std::move(*started));
    auto event = link->events.receive_for(event_wait);
    ASSERT_TRUE(succeeded(event));
    ASSERT_TRUE(std::holds_alternative<InboxEvent::Request>(event->value));
    // The thread is detached but still alive here, since the flag is not raised and the receiver
    // exists.
    EXPECT_TRUE(platform_test::some_thread_named("savoli-project-inbox"));

    // Held while the link lives.
    auto other = project_open::open_lock_file(inbox() / "owner.lock");
    ASSERT_TRUE(succeeded(other));
    // A second open of the same file is needed to see the lock from outside the handle that holds
    // it.
    EXPECT_EQ(platform::try_lock(*other).error().kind, platform::LockErrorKind::HeldElsewhere);

    // Copied before closing, because closing destroys the link together with its own copy of the
    // flag.
    const platform::CancelFlag stop = link->stop;
    project_open::close_project_open_link(link);
    EXPECT_FALSE(link);
    EXPECT_TRUE(stop.raised());
    // Free as soon as the close returns, even if the detached thread has not yet ended, because
    // the thread has no share in the lock.
    EXPECT_TRUE(succeeded(platform::try_lock(*other)));
    project_open::close_project_open_link(link);  // absent: nothing
}

}  // namespace
