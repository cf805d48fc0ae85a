/*
 * Runs the inbox functions against a real folder per test and compares files, names and error
 * texts. Tests plant files, locks, links or FIFOs, make a call and look at what is left in the
 * folder, so a refusal can be checked for its message and for leaving nothing behind.
 * SubmitWaitTest runs the submitter on a second thread and moves its clock by hand, which makes
 * the waiting times for the lock exact. What a system cannot make, such as links or another user's
 * files, is skipped there. Many messages are spelled out, so a changed wording has to be changed
 * here too.
 */
#include "project_open/inbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "bounded_run.h"
#include "inbox_fixture.h"
#include "manual_clock.h"
#include "platform/environment.h"
#include "platform/file_lock.h"
#include "result_checks.h"
#include "test_environment.h"
#include "test_system.h"

namespace {

namespace fs = std::filesystem;
using project_open::SubmitAction;
using project_open::SubmitStep;
using project_open_test::InboxTest;
using project_open_test::too_many_waiting;

constexpr const char* links_refused = "Symbolic links are not allowed for managed applications";

// The lengths include the fixed parts: "request-" and ".json" take 13 bytes, so 82 more make 95
// and 83 more make 96. "request.json" lacks the dash, and the upper-case forms fail because the
// match is exact.
TEST(RequestNameTest, Rule) {
    struct Case {
        std::string name;
        bool accepted;
    };
    const Case cases[] = {
        {"request-.json", true},
        {"request-abc123.json", true},
        {"request-a.b_c-D.json", true},
        {"request-" + std::string(82, 'x') + ".json", true},  // 95 bytes
        {"request-" + std::string(83, 'x') + ".json", false},  // 96 bytes
        {"Request-abc.json", false},
        {"request-abc.JSON", false},
        {"request-a c.json", false},
        {"request-abc.opening", false},
        {"request-abc.part", false},
        {"request-\xc3\xa9.json", false},
        {"request.json", false},
        {"owner.lock", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(project_open::is_request_name(c.name), c.accepted) << c.name;
}

TEST_F(InboxTest, InboxPathComesFromLocalAppData) {
    const auto saved = platform::get_env("LOCALAPPDATA");
    platform_test::set_env("LOCALAPPDATA", dir());
    auto path = project_open::project_inbox_path();
    platform_test::unset_env("LOCALAPPDATA");
    auto missing = project_open::project_inbox_path();
    // Restored before the first assertion, because a failing ASSERT leaves the test at once and
    // later tests would see the changed variable. With no saved value it stays unset, as it was.
    if (saved) platform_test::set_env("LOCALAPPDATA", saved->c_str());

    ASSERT_TRUE(succeeded(path));
    EXPECT_EQ(*path, inbox());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "Windows local app directory unavailable");
}

TEST_F(InboxTest, RequestPaths) {
    auto paths = project_open::project_request_paths(inbox(), "request-abc.json");
    ASSERT_TRUE(succeeded(paths));
    EXPECT_EQ(paths->first, inbox() / "request-abc.json");
    EXPECT_EQ(paths->second, inbox() / "request-abc.opening");

    // The name starts and ends as the rule asks, but "/" is not an allowed character, so a name
    // cannot lead out of the inbox.
    auto bad = project_open::project_request_paths(inbox(), "request-../x.json");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "Invalid request identity");
}

TEST_F(InboxTest, RequestPathsThroughALinkAreRefused) {
    if (!platform_test::makes_links) GTEST_SKIP() << platform_test::no_links_reason;
    fs::create_directory_symlink(inbox(), dir() / "linked");
    auto linked = project_open::project_request_paths(dir() / "linked", "request-abc.json");
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().message, links_refused);

    // The link points to nothing. It must be found by its own attributes, for a check that
    // followed it would see no entry; and it sits at the claimed name although the ".json" name is
    // asked for.
    fs::create_symlink(inbox() / "elsewhere", inbox() / "request-x.opening");
    auto claimed_link = project_open::project_request_paths(inbox(), "request-x.json");
    ASSERT_FALSE(claimed_link);
    EXPECT_EQ(claimed_link.error().message, links_refused);
}

TEST_F(InboxTest, LockFileIsCreatedAndNeverTruncated) {
    const fs::path lock = inbox() / "owner.lock";
    ASSERT_TRUE(succeeded(project_open::open_lock_file(lock)));
    EXPECT_TRUE(fs::is_regular_file(lock));
    write_text(lock, "kept");
    ASSERT_TRUE(succeeded(project_open::open_lock_file(lock)));
    EXPECT_EQ(read_text(lock), "kept");
}

TEST_F(InboxTest, LockFileIsNotFollowed) {
    if (!platform_test::makes_links) GTEST_SKIP() << platform_test::no_links_reason;
    // The target does not exist: an opening that followed the link would create it, which the
    // check for "target" below rules out.
    fs::create_symlink(dir() / "target", inbox() / "link.lock");
    auto linked = project_open::open_lock_file(inbox() / "link.lock");
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().message, links_refused);
    EXPECT_FALSE(fs::exists(dir() / "target"));

    fs::create_directory_symlink(inbox(), dir() / "linked");
    auto parent_linked = project_open::open_lock_file(dir() / "linked" / "owner.lock");
    ASSERT_FALSE(parent_linked);
    EXPECT_EQ(parent_linked.error().message, links_refused);
}

TEST_F(InboxTest, SubmissionStoresExactlyTheRequestText) {
    ASSERT_TRUE(succeeded(project_open::submit_project_request(inbox(), {SubmitAction::Launch{"kelto"}})));
    const auto stored = entries_ending(".json");
    ASSERT_EQ(stored.size(), 1u);
    // The six characters in the middle differ from one submission to the next, so the length is
    // compared and not the name.
    EXPECT_EQ(stored[0].size(), std::string("request-XXXXXX.json").size());
    EXPECT_EQ(read_text(inbox() / stored[0]), R"({"schema":1,"action":{"Launch":"kelto"}})");
    EXPECT_TRUE(entries_ending(".part").empty());
    EXPECT_TRUE(fs::exists(inbox() / "submit.lock"));

    auto listed = project_open::list_project_requests(inbox());
    ASSERT_TRUE(succeeded(listed));
    EXPECT_EQ(*listed, stored);
}

TEST_F(InboxTest, ThirtyTwoWaitingRefuseTheNextAndAddNothing) {
    for (int i = 0; i < 31; ++i) ASSERT_TRUE(succeeded(project_open::submit_project_request(inbox(), {SubmitAction::Focus{}})));
    // The 32nd is still accepted and the 33rd is refused. With "submit.lock" the folder then holds
    // 33 entries, far below the 128 allowed, so it is the request limit that answers.
    ASSERT_TRUE(succeeded(project_open::submit_project_request(inbox(), {SubmitAction::Focus{}})));
    EXPECT_EQ(entries_ending(".json").size(), 32u);

    auto refused = project_open::submit_project_request(inbox(), {SubmitAction::Focus{}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, too_many_waiting);
    EXPECT_EQ(entries_ending(".json").size(), 32u);
    EXPECT_TRUE(entries_ending(".part").empty());
}

TEST_F(InboxTest, BusySubmitLockGivesUpAfterItsWait) {
    auto file = project_open::open_lock_file(inbox() / "submit.lock");
    ASSERT_TRUE(succeeded(file));
    auto held = platform::try_lock(*file);  // another open file: excluded like another process
    ASSERT_TRUE(succeeded(held));
    auto refused = project_open::submit_project_request(inbox(), {SubmitAction::Focus{}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "ส่งคำขอเปิดงานไม่ได้ · lock acquisition failed because the operation would block");
    EXPECT_TRUE(entries_ending(".json").empty());
}

// A submission on a thread of its own, waiting on a clock the test moves,
// while the test holds "submit.lock" from another open file.
class SubmitWaitTest : public InboxTest {
protected:
    void SetUp() override {
        InboxTest::SetUp();
        // The lock is taken before the submitter starts, so its first attempt is sure to fail.
        auto file = project_open::open_lock_file(inbox() / "submit.lock");
        ASSERT_TRUE(succeeded(file));
        holder_ = std::move(*file);
        auto held = platform::try_lock(holder_);
        ASSERT_TRUE(succeeded(held));
        held_.emplace(std::move(*held));
        outcome_ = std::async(std::launch::async, [this] {
            return project_open::submit_project_request(inbox(), {SubmitAction::Focus{}}, {.clock = &clock_});
        });
    }
    void TearDown() override {
        // Lets a submitter that still waits run out of time, so it can be joined.
        clock_.advance(std::chrono::hours(1));
        // A test that called outcome() has emptied the future, and waiting on that is undefined.
        // Otherwise the submitter must finish before the base class's own teardown, since it still
        // uses the inbox and the clock.
        if (outcome_.valid()) outcome_.wait();
        InboxTest::TearDown();
    }

    // Checks that the submitter sleeps exactly 10 ms between attempts until
    // `until` has passed on its clock.
    void expect_retries_until(std::chrono::milliseconds until) {
        for (auto waited = std::chrono::milliseconds(0); waited < until; waited += std::chrono::milliseconds(10)) {
            // Waiting for the pause before moving the clock keeps the two threads in step; an
            // early advance could pass before the submitter sleeps. A failing ASSERT leaves this
            // helper, not the test that called it.
            ASSERT_TRUE(clock_.await_wait(std::chrono::milliseconds(10))) << "no 10 ms pause after " << waited.count()
                                                                          << " ms";
            clock_.advance(std::chrono::milliseconds(10));
        }
    }
    platform::Status<> outcome() {
        // The 20 seconds are real time, a bound against hanging. Past it the clock is moved far
        // beyond the deadline, so that get() can return. As get() empties the future, a test can
        // call this once.
        if (outcome_.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the submitter still waits";
            clock_.advance(std::chrono::hours(1));
        }
        return outcome_.get();
    }

    // The order of the members matters: they are destroyed from the last to the first, and a
    // future from std::async waits for its thread, so the clock is still there while the submitter
    // runs. The lock likewise goes before the file it was taken on.
    dev::ManualClock clock_;
    platform::File holder_;
    std::optional<platform::FileLock> held_;
    std::future<platform::Status<>> outcome_;
};

TEST_F(SubmitWaitTest, BusyLockIsTriedEvery10MsAndGivenUpAt500Ms) {
    // The helper makes 50 rounds, at 0, 10 and so on up to 490 ms. The clock then stands at 500
    // ms, and the failed attempt there ends the wait without another pause.
    expect_retries_until(std::chrono::milliseconds(500));
    auto refused = outcome();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "ส่งคำขอเปิดงานไม่ได้ · lock acquisition failed because the operation would block");
    EXPECT_TRUE(entries_ending(".json").empty());
}

TEST_F(SubmitWaitTest, LockFreedDuringTheWaitIsTakenAtTheNextAttempt) {
    // 49 pauses bring the clock to 490 ms. The next await_wait sees the submitter asleep again
    // before the lock is freed, so the attempt at 500 ms is the one that takes it, which shows
    // that the deadline itself still gets a try.
    expect_retries_until(std::chrono::milliseconds(490));
    ASSERT_TRUE(clock_.await_wait(std::chrono::milliseconds(10)));
    held_.reset();
    clock_.advance(std::chrono::milliseconds(10));
    auto stored = outcome();
    EXPECT_TRUE(succeeded(stored));
    EXPECT_EQ(entries_ending(".json").size(), 1u);
}

TEST_F(InboxTest, SubmittingIntoALinkedInboxIsRefused) {
    if (!platform_test::makes_links) GTEST_SKIP() << platform_test::no_links_reason;
    fs::create_directory_symlink(inbox(), dir() / "linked");
    auto refused = project_open::submit_project_request(dir() / "linked", {SubmitAction::Focus{}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, links_refused);
    EXPECT_FALSE(fs::exists(inbox() / "submit.lock"));
}

TEST_F(InboxTest, TooLargeRequestTextIsNotStored) {
    // Each byte of a path takes up to four bytes of text ("255,").
    const std::string huge = "/" + std::string(70'000, '\xff') + ".rkproj";
    // The 0xFF bytes alone take 70,000 x 4 = 280,000 bytes of text, more than the 262,144 allowed.
    auto refused = project_open::submit_project_request(inbox(), {SubmitAction::Project{huge}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Project request exceeded its limit");
    EXPECT_TRUE(entries_ending(".json").empty());
    EXPECT_TRUE(entries_ending(".part").empty());
}

TEST_F(InboxTest, OverlongPathIsStoredButRefusedOnReading) {
    const std::string long_path = "/" + std::string(40'000, 'a') + ".rkproj";
    // Each "a" is written as "97,", so the text takes about 120,000 bytes and fits. The path has 1
    // + 40,000 + 7 = 40,008 units, over the 32,767 that validation takes, so storing and reading
    // succeed and the last step refuses.
    ASSERT_TRUE(succeeded(project_open::submit_project_request(inbox(), {SubmitAction::Project{long_path}})));
    const auto stored = entries_ending(".json");
    ASSERT_EQ(stored.size(), 1u);
    auto packet = project_open::read_project_request(inbox() / stored[0]);
    ASSERT_TRUE(succeeded(packet));
    auto validated = project_open::validate_project_request(std::move(packet->action));
    ASSERT_FALSE(validated);
    EXPECT_EQ(validated.error().message, "Invalid project path");
}

// Puts a ".json" file under the name the submitter is about to rename to.
class TakeTheTargetName final : public project_open::SubmitObserver {
public:
    void reached(SubmitStep step, const fs::path& part_path) override {
        // PartFlushed is the last step before the rename, so the name is taken at the latest
        // moment an observer can reach.
        if (step != SubmitStep::PartFlushed) return;
        fs::path target = part_path;
        target.replace_extension("json");
        std::ofstream(target) << "taken";
    }
};

TEST_F(InboxTest, RenameOntoAnExistingNameFailsAndRemovesThePart) {
    TakeTheTargetName observer;
    auto refused = project_open::submit_project_request(inbox(), {SubmitAction::Focus{}}, {.observer = &observer});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "failed to persist temporary file: " +
                                           platform_test::system_error_text(EEXIST, 183));
    EXPECT_TRUE(entries_ending(".part").empty());
    const auto stored = entries_ending(".json");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(read_text(inbox() / stored[0]), "taken");  // not replaced
}

TEST_F(InboxTest, ListingCountsClaimedFilesOnceAndSkipsOtherNames) {
    // Both names of "request-b" fold into one. "request-f.json.opening" loses only its last
    // extension and becomes "request-f.json.json". The names left out break the rule by a capital,
    // a byte outside ASCII or a wrong beginning or end.
    for (const char* name : {"request-b.json", "request-a.opening", "request-b.opening", "request-c.part",
                             "Request-d.json", "request-e.JSON", "owner.lock", "submit.lock", "notes.txt",
                             "request-\xff.json", "request-f.json.opening", ".opening", "request-"}) {
        write_text(inbox() / name, "x");
    }
    fs::create_directory(inbox() / "request-g.json");  // a folder still counts as a name
    auto listed = project_open::list_project_requests(inbox());
    ASSERT_TRUE(succeeded(listed));
    EXPECT_EQ(*listed, (std::vector<std::string>{"request-a.json", "request-b.json", "request-f.json.json",
                                                 "request-g.json"}));
}

TEST_F(InboxTest, ListingLimits) {
    // Numbers from 100 to 131 have equal length, so sorting them as text puts "request-100.json"
    // first.
    for (int i = 0; i < 32; ++i) write_text(inbox() / ("request-" + std::to_string(100 + i) + ".json"), "x");
    for (int i = 0; i < 96; ++i) write_text(inbox() / ("other-" + std::to_string(i)), "x");
    auto full = project_open::list_project_requests(inbox());
    ASSERT_TRUE(succeeded(full));  // 128 entries, 32 names
    EXPECT_EQ(full->size(), 32u);
    EXPECT_EQ(full->front(), "request-100.json");

    // This is the 129th entry: the limit counts entries of any name, though the requests are still
    // 32.
    write_text(inbox() / "other-last", "x");
    auto too_many_entries = project_open::list_project_requests(inbox());
    ASSERT_FALSE(too_many_entries);
    EXPECT_EQ(too_many_entries.error().message, "Project request directory exceeded its limit");

    // Two out and one in bring the folder from 129 back to 128 entries, now with 33 request names,
    // so the error can only come from the request limit.
    fs::remove(inbox() / "other-last");
    fs::remove(inbox() / "other-0");
    write_text(inbox() / "request-999.json", "x");
    auto too_many_names = project_open::list_project_requests(inbox());
    ASSERT_FALSE(too_many_names);
    EXPECT_EQ(too_many_names.error().message, "Project request queue exceeded its limit");

    auto missing = project_open::list_project_requests(dir() / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, platform_test::missing_file_text());
}

TEST_F(InboxTest, ReadingRefusesWhatIsNoPlainCompleteRequest) {
    const std::string valid = R"({"schema":1,"action":"Focus"})";
    write_text(inbox() / "request-ok.json", valid);
    // White space around the packet is allowed, so the padding tests the size limit alone: 262,144
    // bytes are read and one more is refused.
    write_text(inbox() / "request-padded.json", valid + std::string(262'144 - valid.size(), ' '));
    write_text(inbox() / "request-big.json", valid + std::string(262'145 - valid.size(), ' '));
    write_text(inbox() / "request-half.json", R"({"schema":1,"act)");
    write_text(inbox() / "request-latin1.json", "{\"schema\":1,\"action\":{\"Launch\":\"k\xe9\"}}");
    write_text(inbox() / "request-v2.json", R"({"schema":2,"action":"Focus"})");
    fs::create_directory(inbox() / "request-dir.json");
    // What only some systems make: a link, a FIFO, a file of another user.
    if (platform_test::makes_links) fs::create_symlink(inbox() / "request-ok.json", inbox() / "request-link.json");
    if (platform_test::makes_fifos) {
        ASSERT_TRUE(platform_test::make_fifo(inbox() / "request-fifo.json"));
    }
    write_text(inbox() / "request-other.json", valid);
    if (platform_test::gives_files_away) {
        ASSERT_TRUE(platform_test::give_to_another_user(inbox() / "request-other.json"));
    }

    // The table keeps a pointer into this string, so the string must live as long as the table.
    const std::string missing = platform_test::missing_file_text();
    struct Case {
        const char* name;
        const char* expected;  // nullptr: a Focus packet
        // False skips a case whose file this system could not make. "request-other.json" is
        // written everywhere, but stays a plain valid request where it cannot be given away.
        bool planted = true;
    };
    const Case cases[] = {
        {"request-ok.json", nullptr},
        {"request-padded.json", nullptr},
        {"request-big.json", "Project request exceeded its limit"},
        {"request-half.json", "Invalid project request"},
        {"request-latin1.json", "Invalid project request"},
        {"request-v2.json", "Unsupported project request"},
        {"request-dir.json", "Expected a regular project request file"},
        {"request-fifo.json", "Expected a regular project request file", platform_test::makes_fifos},
        {"request-link.json", links_refused, platform_test::makes_links},
        {"request-other.json", "Project request file belongs to another user", platform_test::gives_files_away},
        {"request-none.json", missing.c_str()},
    };
    for (const Case& c : cases) {
        if (!c.planted) continue;
        SCOPED_TRACE(c.name);
        auto packet = project_open::read_project_request(inbox() / c.name);
        if (c.expected == nullptr) {
            EXPECT_TRUE(succeeded(packet)) << c.name;
            if (!packet) continue;
            EXPECT_EQ(packet->action, project_open::RequestAction{project_open::RequestAction::Focus{}});
        } else {
            EXPECT_FALSE(packet) << c.name;
            if (packet) continue;
            EXPECT_EQ(packet.error().message, c.expected) << c.name;
        }
    }
}

// Another process swaps a FIFO and a plain request in and out under the
// reader's name, as fast as it can. A reader that checks the name before it
// opens it, or opens without refusing to wait, sooner or later waits for the
// FIFO's writer for good.
TEST_F(InboxTest, AFifoSwappedInNeverHoldsTheReader) {
    if (!platform_test::makes_fifos) GTEST_SKIP() << platform_test::no_fifos_reason;
    const fs::path name = inbox() / "request-swap.json";
    const fs::path plain = dir() / "plain";
    const fs::path fifo = dir() / "fifo";
    const fs::path staged = inbox() / "request-swap.staged";
    write_text(plain, R"({"schema":1,"action":"Focus"})");
    ASSERT_TRUE(platform_test::make_fifo(fifo));
    fs::create_hard_link(plain, name);

    std::atomic<bool> reading{true};
    std::thread swapper([&] {
        // Has to begin with the FIFO: `name` starts out as a link to the plain file, and on POSIX
        // a rename between two links to the same file does nothing and leaves `staged` behind, so
        // the next link would fail and end the loop. Alternating keeps the two different from then
        // on.
        for (bool use_fifo = true; reading.load(); use_fifo = !use_fifo) {
            // Rename over the name, so that it is never missing.
            std::error_code failed;
            fs::create_hard_link(use_fifo ? fifo : plain, staged, failed);
            if (!failed) fs::rename(staged, name, failed);
            if (failed) break;
        }
    });
    int fifo_reads = 0;
    int plain_reads = 0;
    // The last argument visits the FIFO as a writer, which is what a stuck reader waits for, so
    // its thread can end and the test can report the failure.
    const bool ended = platform_test::ends_within(
        [&] {
            for (int i = 0; i < 4000 && (fifo_reads == 0 || plain_reads == 0 || i < 400); ++i) {
                auto packet = project_open::read_project_request(name);
                if (packet) {
                    ++plain_reads;
                } else {
                    EXPECT_EQ(packet.error().message, "Expected a regular project request file");
                    ++fifo_reads;
                }
            }
        },
        std::chrono::seconds(20),
        [&] { platform_test::visit_fifo_as_writer(fifo); });
    // The swapper is stopped and joined before the ASSERT below, because leaving the test with a
    // joinable thread would end the process.
    reading = false;
    swapper.join();
    ASSERT_TRUE(ended) << "the reader waited for a FIFO's writer";
    // Without both counts the test could pass although the swap never met a read.
    EXPECT_GT(fifo_reads, 0) << "the FIFO never met the reader";
    EXPECT_GT(plain_reads, 0);
}

TEST_F(InboxTest, StrayPartsAreRemovedUnderTheSubmitLockOnly) {
    write_text(inbox() / "request-Ab3dE9.part", "{\"sche");
    write_text(inbox() / "request-toolong1.part", "x");  // not a name a submitter makes
    write_text(inbox() / "notes.part", "x");
    ASSERT_TRUE(succeeded(project_open::remove_stray_request_parts(inbox())));
    EXPECT_EQ(entries_ending(".part"), (std::vector<std::string>{"notes.part", "request-toolong1.part"}));

    // Someone else holds the lock: nothing is touched.
    write_text(inbox() / "request-Zz0000.part", "x");
    // `file` and `held` stay in scope until the end of the test, so the lock is still held when
    // the call is made.
    auto file = project_open::open_lock_file(inbox() / "submit.lock");
    ASSERT_TRUE(succeeded(file));
    auto held = platform::try_lock(*file);
    ASSERT_TRUE(succeeded(held));
    EXPECT_FALSE(project_open::remove_stray_request_parts(inbox()));
    EXPECT_TRUE(fs::exists(inbox() / "request-Zz0000.part"));
}

}  // namespace
