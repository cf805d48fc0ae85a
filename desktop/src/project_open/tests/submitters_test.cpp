// Real submitter processes against one inbox: many at once, and killed at
// every step of a submission.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "inbox_fixture.h"
#include "platform/file_lock.h"
#include "project_open/inbox.h"
#include "project_open/watcher.h"
#include "result_checks.h"
#include "submitters.h"
#include "test_system.h"

namespace {

namespace fs = std::filesystem;
using project_open::InboxEvent;
using project_open::OpenRequest;
using project_open_test::InboxTest;
using project_open_test::run_submitter;
using project_open_test::run_submitters;
using project_open_test::SubmitterRun;
using project_open_test::too_many_waiting;

// An index from 0 to 63 ties together project "p" plus the index, its entry in runs and its value
// in owner_of.
constexpr int submitter_count = 64;
// 137, the code reported for a process ended by signal 9.
constexpr int killed_exit = 128 + 9;
// A submitter that cannot get the inbox lock gives up with this text, so under load it is an
// expected outcome and not a failure.
constexpr const char* lock_busy = "ส่งคำขอเปิดงานไม่ได้ · lock acquisition failed because the operation would block";

class SubmittersTest : public InboxTest {
protected:
    // One project per submitter, so that every stored request says whose it is.
    std::vector<std::vector<std::string>> project_submitters(std::map<fs::path, int>& owner_of) {
        std::vector<std::vector<std::string>> arguments;
        for (int i = 0; i < submitter_count; ++i) {
            const fs::path project = make_project("p" + std::to_string(i));
            // The key has to match the path in a validated request. With another spelling, such as
            // one through a linked folder, the owner_of.at() lookups would throw.
            owner_of[platform_test::final_path_form(project)] = i;  // as validation names it
            arguments.push_back({platform::path_to_utf8(inbox()), "project", platform::path_to_utf8(project)});
        }
        return arguments;
    }

    // The submitter each listed request came from; fails on a broken or doubled one.
    std::map<int, std::string> stored_requests(const std::map<fs::path, int>& owner_of) {
        std::map<int, std::string> stored;
        // Listing, reading and validating are checked one after another, so a file that is listed
        // but incomplete fails here under its name.
        auto names = project_open::list_project_requests(inbox());
        EXPECT_TRUE(succeeded(names));
        if (!names) return stored;
        for (const std::string& name : *names) {
            auto packet = project_open::read_project_request(inbox() / name);
            EXPECT_TRUE(succeeded(packet)) << name;
            if (!packet) continue;
            auto request = project_open::validate_project_request(std::move(packet->action));
            EXPECT_TRUE(succeeded(request)) << name;
            if (!request) continue;
            const auto& project = std::get<OpenRequest::Project>(request->value);
            const int submitter = owner_of.at(project.path);
            // emplace returns false when the submitter already has an entry, which exposes one
            // request stored under two file names.
            EXPECT_TRUE(stored.emplace(submitter, name).second) << "submitter " << submitter << " stored twice";
        }
        return stored;
    }

    static void expect_refusal_text(const SubmitterRun& run, int submitter) {
        // Code 3 is the submitter's own refusal. A crash, a kill or a usage error ends with
        // another code and fails here.
        EXPECT_EQ(run.exit_code, 3) << "submitter " << submitter;
        EXPECT_TRUE(run.output == too_many_waiting || run.output == lock_busy)
            << "submitter " << submitter << ": " << run.output;
    }
};

// Nothing takes requests out while the submitters run, so the inbox can fill up. The rule checked
// is that exit code 0 and a stored request go together, in both directions.
TEST_F(SubmittersTest, ManyAtOnceNeverPassTheLimitOrLoseARequest) {
    std::map<fs::path, int> owner_of;
    // The map is filled while the argument is evaluated, so it is complete before stored_requests
    // reads it.
    const auto runs = run_submitters(project_submitters(owner_of));
    const auto stored = stored_requests(owner_of);

    EXPECT_LE(stored.size(), project_open::max_waiting_requests);
    int succeeded = 0;
    for (int i = 0; i < submitter_count; ++i) {
        if (runs[static_cast<std::size_t>(i)].exit_code == 0) {
            ++succeeded;
            EXPECT_EQ(stored.count(i), 1u) << "submitter " << i << " succeeded but its request is missing";
        } else {
            expect_refusal_text(runs[static_cast<std::size_t>(i)], i);
            EXPECT_EQ(stored.count(i), 0u) << "submitter " << i << " failed but stored";
        }
    }
    EXPECT_EQ(static_cast<std::size_t>(succeeded), stored.size());
    // Without this, a run in which every submitter was refused would pass all the checks above.
    EXPECT_GT(succeeded, 0);
    EXPECT_TRUE(entries_ending(".part").empty());
}

TEST_F(SubmittersTest, OwnerDeliversEveryStoredRequestExactlyOnce) {
    std::map<fs::path, int> owner_of;
    auto arguments = project_submitters(owner_of);

    // Two channels form a loop: the watcher sends requests to the UI thread, and the UI sends back
    // the name of each one it has dealt with.
    auto events = platform::make_bounded_channel<InboxEvent>(project_open::inbox_channel_capacity);
    auto finish = platform::make_bounded_channel<std::string>(project_open::inbox_channel_capacity);
    platform::CancelFlag stop;
    project_open::InboxWatch watch{std::move(events.sender), std::move(finish.receiver), inbox(), stop, {}};
    // The lambda owns the watch and is mutable because it moves the watch on into the main
    // function.
    std::thread watcher([watch = std::move(watch)]() mutable { project_open::project_inbox_main(std::move(watch)); });

    // The UI: takes every request and hands it straight back, so the inbox
    // drains while the submitters run.
    std::mutex mutex;
    // Shared with the UI thread and guarded by the mutex until that thread is joined. owner_of
    // needs no lock, since nothing changes it after the arguments are built.
    std::map<int, int> deliveries;
    int delivered_total = 0;
    std::vector<std::string> list_errors;
    std::atomic<bool> ui_running{true};
    std::thread ui([&] {
        auto receiver = std::move(events.receiver);
        auto finish_sender = std::move(finish.sender);
        while (ui_running) {
            // The short timeout brings the loop back to ui_running even when no events arrive.
            auto event = receiver.receive_for(std::chrono::milliseconds(50));
            if (!event) continue;
            std::lock_guard lock(mutex);
            if (auto* request = std::get_if<InboxEvent::Request>(&event->value)) {
                const auto& pending = request->pending;
                if (pending.request) {
                    ++deliveries[owner_of.at(std::get<OpenRequest::Project>(pending.request->value).path)];
                    ++delivered_total;
                } else {
                    ADD_FAILURE() << pending.name << ": " << pending.request.error().message;
                }
                // Sent for a request that failed to validate as well, since finishing needs just
                // its name.
                EXPECT_TRUE(succeeded(project_open::send_finish_request(finish_sender, pending.name)));
            } else if (auto* error = std::get_if<InboxEvent::InboxError>(&event->value)) {
                list_errors.push_back(error->message);
            } else {
                // The one kind left is the watcher's report on a finished request, which has to be
                // a success.
                EXPECT_TRUE(succeeded(std::get<InboxEvent::Finished>(event->value).result));
            }
        }
    });

    // Blocks until every submitter has ended; the watcher and the UI keep draining the inbox
    // meanwhile.
    const auto runs = run_submitters(arguments);
    const auto succeeded = std::count_if(runs.begin(), runs.end(), [](const SubmitterRun& r) { return r.exit_code == 0; });
    // Wait for the stored ones to arrive, then a few passes more for any duplicate.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        {
            std::lock_guard lock(mutex);
            // Compared with >= so that a duplicate, say 41 deliveries for 40 successes, ends the
            // wait at once and is caught by the counts below.
            if (delivered_total >= succeeded) break;
        }
        // Running out of time is not reported here; the checks per submitter show which delivery
        // is missing.
        if (std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    ui_running = false;
    // After this join the counts and errors can be read without the mutex. The UI's channel ends
    // are gone by then too, as they were locals of its thread.
    ui.join();
    stop.raise();
    watcher.join();

    EXPECT_GT(succeeded, 0);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(list_errors.empty()) << list_errors.front();
    for (int i = 0; i < submitter_count; ++i) {
        const auto& run = runs[static_cast<std::size_t>(i)];
        if (run.exit_code == 0) {
            // Indexing adds a zero for a submitter without deliveries, so a lost request shows up
            // as 0 instead of 1.
            EXPECT_EQ(deliveries[i], 1) << "submitter " << i;
        } else {
            expect_refusal_text(run, i);
            EXPECT_EQ(deliveries[i], 0) << "submitter " << i;
        }
    }
    // An empty inbox shows that handing a request back also removed its file.
    EXPECT_TRUE(entries_ending(".json").empty());
    EXPECT_TRUE(entries_ending(".part").empty());
}

TEST_F(SubmittersTest, KilledAtAnyStepLeavesTheInboxReadable) {
    struct Case {
        const char* step;
        bool stored;  // whether the killed submitter's request is in place
        bool stray;   // whether it leaves a ".part" behind
    };
    // Follows the order of a submission: lock, create the part, write, flush, rename. Just the
    // rename turns a part into a request, so "flushed" still counts as not stored although all its
    // bytes are written.
    const Case cases[] = {
        {"locked", false, false},  {"created", false, true}, {"half-written", false, true},
        {"written", false, true},  {"flushed", false, true}, {"renamed", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // Empties the inbox, lock files included, so that the counts below belong to this case
        // alone. No submitter is running at this point.
        for (const auto& entry : fs::directory_iterator(inbox())) fs::remove(entry.path());
        const auto project = make_project(c.step);
        const auto killed = run_submitter({platform::path_to_utf8(inbox()), "project", platform::path_to_utf8(project)},
                                          {std::string("SAVOLI_TEST_SUBMITTER_DIE_AT=") + c.step});
        EXPECT_EQ(killed.exit_code, killed_exit);
        EXPECT_EQ(entries_ending(".part").size(), c.stray ? 1u : 0u);

        // Only complete requests are ever listed.
        auto listed = project_open::list_project_requests(inbox());
        EXPECT_TRUE(succeeded(listed));
        if (!listed) continue;
        EXPECT_EQ(listed->size(), c.stored ? 1u : 0u);
        // Guards the front() call below against an empty list.
        if (listed->size() != (c.stored ? 1u : 0u)) continue;
        if (c.stored) {
            auto packet = project_open::read_project_request(inbox() / listed->front());
            EXPECT_TRUE(succeeded(packet));
            if (!packet) continue;
            EXPECT_EQ(*project_open::validate_project_request(std::move(packet->action)),
                      (OpenRequest{OpenRequest::Project{platform_test::final_path_form(project)}}));
        }

        // The lock died with the process: the next submitter gets it and sweeps the stray.
        const auto next = run_submitter({platform::path_to_utf8(inbox()), "focus"});
        EXPECT_EQ(next.exit_code, 0) << next.output;
        EXPECT_TRUE(entries_ending(".part").empty());
        // After "renamed" the killed submitter's request and the new focus request are both there,
        // making two; in the other cases there is just the focus request.
        EXPECT_EQ(entries_ending(".json").size(), c.stored ? 2u : 1u);
    }
}

TEST_F(SubmittersTest, StraysFillingTheEntryLimitDoNotRefuseLaterStarts) {
    const auto killed = run_submitter({platform::path_to_utf8(inbox()), "focus"}, {"SAVOLI_TEST_SUBMITTER_DIE_AT=half-written"});
    ASSERT_EQ(killed.exit_code, killed_exit);
    ASSERT_EQ(entries_ending(".part").size(), 1u);
    // 128 entries' worth of strays, beyond the lock files and the first one.
    for (int i = 0; i < 128; ++i) {
        // Room for one letter, five digits and the terminator: i = 127 gives request-s00127.part.
        char random[7];
        std::snprintf(random, sizeof random, "s%05d", i);
        write_text(inbox() / (std::string("request-") + random + ".part"), "{\"schema\":1,\"ac");
    }
    auto full = project_open::list_project_requests(inbox());
    // The limit counts directory entries and not just requests, so strays alone make the listing
    // fail.
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().message, "Project request directory exceeded its limit");

    // Succeeds where the listing just failed, because the submission clears the strays away.
    const auto next = run_submitter({platform::path_to_utf8(inbox()), "launch", "ravik"});
    EXPECT_EQ(next.exit_code, 0) << next.output;
    EXPECT_TRUE(entries_ending(".part").empty());
    auto listed = project_open::list_project_requests(inbox());
    ASSERT_TRUE(succeeded(listed));
    ASSERT_EQ(listed->size(), 1u);
    // The stored file holds exactly the request text, with no line break after it.
    EXPECT_EQ(read_text(inbox() / listed->front()), R"({"schema":1,"action":{"Launch":"ravik"}})");
}

TEST_F(SubmittersTest, NewOwnerSweepsStraysBeforeItsFirstListing) {
    for (int i = 0; i < 130; ++i) {
        char random[7];
        std::snprintf(random, sizeof random, "o%05d", i);
        write_text(inbox() / (std::string("request-") + random + ".part"), "x");
    }
    // Confirms that 130 strays really exceed the limit; otherwise the successful listing below
    // would prove nothing about the sweep.
    ASSERT_FALSE(project_open::list_project_requests(inbox()));
    // Called directly, as no submitter runs in this test that could do the sweeping.
    ASSERT_TRUE(succeeded(project_open::remove_stray_request_parts(inbox())));
    auto listed = project_open::list_project_requests(inbox());
    ASSERT_TRUE(succeeded(listed));
    EXPECT_TRUE(listed->empty());
}

}  // namespace
