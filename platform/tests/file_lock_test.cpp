/*
 * Checks that a file lock excludes other handles and other processes, ends with its holder, and is
 * not passed on to child processes. Rival holders are either a second open file in this process or
 * a helper program, which reports over its output or by its exit code. The later tests cover
 * lock_with_retry, which repeats the attempt with pauses until it succeeds, reaches its limit or
 * is cancelled. A successful attempt moves the file into the lock, while a refused one leaves the
 * file open for another try.
 */
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "child.h"
#include "manual_clock.h"
#include "platform/temp.h"
#include "result_checks.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::LockErrorKind;
using platform::OpenMode;
using platform_test::Child;
using platform_test::run_helper;
using platform_test::ScratchTest;

// Exit codes expected from the helper's "try" command: 0 when it got the lock, 2 when another
// holder has it.
constexpr int helper_locked = 0;
constexpr int helper_busy = 2;

class FileLockTest : public ScratchTest {
protected:
    fs::path lock_path() const { return dir() / "session.lock"; }

    // Each call opens the file anew. Two results therefore compete for the lock even within one
    // process, which the tests rely on.
    platform::File open_lock_file() const {
        auto file = platform::File::open(lock_path(), {OpenMode::OpenOrCreate, platform::FinalLink::Refuse});
        EXPECT_TRUE(succeeded(file));
        return std::move(*file);
    }

    // The lock, taken through another open file (excluded like another process).
    std::optional<platform::FileLock> hold_elsewhere() const {
        auto holder = open_lock_file();
        auto held = platform::try_lock(holder);
        if (!held) return std::nullopt;
        // The local holder may go out of scope, since its open file now belongs to the lock that
        // is returned.
        return std::move(*held);
    }
};

TEST_F(FileLockTest, TwoHandlesInOneProcessExcludeEachOther) {
    auto first = open_lock_file();
    auto second = open_lock_file();
    auto held = platform::try_lock(first);
    ASSERT_TRUE(succeeded(held));
    EXPECT_FALSE(first.is_open());  // the handle moved into the lock

    auto refused = platform::try_lock(second);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, LockErrorKind::HeldElsewhere);
    // Error 11 is EAGAIN on Linux, the answer to a non-blocking attempt on a lock that is taken.
    EXPECT_EQ(refused.error().message, "Resource temporarily unavailable (os error 11)");
    EXPECT_TRUE(second.is_open());  // kept for another attempt

    { auto released = std::move(*held); }
    EXPECT_TRUE(succeeded(platform::try_lock(second)));
    EXPECT_TRUE(fs::exists(lock_path()));  // never deleted
}

TEST_F(FileLockTest, OtherFailuresAreNotMistakenForAHeldLock) {
    // A File that was never opened has no descriptor, so the attempt fails for a reason that
    // waiting cannot cure and must not be reported as HeldElsewhere.
    platform::File closed;
    auto refused = platform::try_lock(closed);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, LockErrorKind::Other);
    EXPECT_EQ(refused.error().message, "Bad file descriptor (os error 9)");
}

// How the holding process ends: on its own after its input closes, or by a kill that leaves it no
// chance to release anything, so that the system has to drop the lock.
enum class HolderEnd { Closes, Dies };

// GoogleTest finds this function by its name and argument type and uses it to print the parameter.
void PrintTo(HolderEnd end, std::ostream* out) { *out << (end == HolderEnd::Closes ? "holder closes" : "holder dies"); }

class CrossProcessLockTest : public FileLockTest, public ::testing::WithParamInterface<HolderEnd> {};

TEST_P(CrossProcessLockTest, ASecondProcessFailsAtOnceUntilTheHolderIsGone) {
    Child holder({"hold", lock_path().string()});
    // This line proves that the helper has the lock, so the attempts below cannot come too early.
    ASSERT_EQ(holder.read_line(), "locked");

    auto file = open_lock_file();
    auto refused = platform::try_lock(file);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, LockErrorKind::HeldElsewhere);
    EXPECT_EQ(run_helper({"try", lock_path().string()}), helper_busy);

    if (GetParam() == HolderEnd::Closes) {
        holder.close_input();
        EXPECT_EQ(holder.wait(), 0);
    } else {
        holder.kill();
        // A kill does not take effect at once; after the wait the process is gone and its files
        // are closed.
        holder.wait();
    }
    EXPECT_EQ(run_helper({"try", lock_path().string()}), helper_locked);
    // The same file that was refused above is used again, so a refusal must leave it fit for
    // another attempt.
    EXPECT_TRUE(succeeded(platform::try_lock(file)));
}

INSTANTIATE_TEST_SUITE_P(Ends, CrossProcessLockTest, ::testing::Values(HolderEnd::Closes, HolderEnd::Dies));

TEST_F(FileLockTest, ALockHeldHereKeepsOtherProcessesOut) {
    auto file = open_lock_file();
    auto held = platform::try_lock(file);
    ASSERT_TRUE(succeeded(held));
    Child other({"hold", lock_path().string()});
    EXPECT_EQ(other.read_line(), "busy");
}

TEST_F(FileLockTest, AChildStartedWhileTheLockIsHeldDoesNotKeepIt) {
    auto file = open_lock_file();
    auto held = platform::try_lock(file);
    ASSERT_TRUE(succeeded(held));
    // The helper must start while the lock is held, or there would be no locked file for it to
    // inherit.
    Child sleeper({"wait"});
    ASSERT_EQ(sleeper.read_line(), "ready");

    { auto released = std::move(*held); }
    // The sleeper still runs; had it inherited the open file, the lock would live on.
    EXPECT_EQ(run_helper({"try", lock_path().string()}), helper_locked);
}

TEST_F(FileLockTest, DescriptorsAreNotInheritedByChildren) {
    write_text(dir() / "read-only", "r");
    write_text(dir() / "existing", "e");
    auto read_only = platform::File::open(dir() / "read-only", {OpenMode::ReadOnly});
    auto created = platform::File::open(dir() / "created", {OpenMode::CreateNew});
    auto existing = platform::File::open(dir() / "existing", {OpenMode::OpenOrCreate, platform::FinalLink::Refuse});
    auto lock_file = open_lock_file();
    auto lock = platform::try_lock(lock_file);
    auto temp = platform::TempFile::create_in(dir(), platform::TempName{"temp-", ""});
    // Each way of opening a file has to have worked, as one that failed would leave nothing to
    // inherit and prove nothing.
    ASSERT_TRUE(read_only && created && existing && lock && temp);
    const std::set<std::string> ours = {(dir() / "read-only").string(), (dir() / "created").string(),
                                        (dir() / "existing").string(), lock_path().string(),
                                        temp->path().string()};

    Child child({"fds"});
    std::istringstream listing(child.read_all());
    EXPECT_EQ(child.wait(), 0);
    bool saw_pipe = false;
    for (std::string target; std::getline(listing, target);) {
        // The helper's own standard input and output are pipes, so a working listing names at
        // least one. Without this check an empty listing would pass. The rfind call with position
        // 0 tests for the prefix only.
        saw_pipe = saw_pipe || target.rfind("pipe:", 0) == 0;
        EXPECT_EQ(ours.count(target), 0U) << "inherited " << target;
    }
    EXPECT_TRUE(saw_pipe) << "the helper listed nothing";
}

TEST_F(FileLockTest, RetryGivesUpWithHeldElsewhereAfterItsLimit) {
    const auto held = hold_elsewhere();
    ASSERT_TRUE(held);
    auto waiter = open_lock_file();
    // The first duration is the pause between attempts, the second the limit for the whole wait.
    auto result = platform::lock_with_retry(waiter, {10ms, 60ms});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, LockErrorKind::HeldElsewhere);
    EXPECT_TRUE(waiter.is_open());
}

TEST_F(FileLockTest, RetryPausesOnItsClockAndShortensTheLastPauseToTheLimit) {
    const auto held = hold_elsewhere();
    ASSERT_TRUE(held);
    auto waiter = open_lock_file();
    dev::ManualClock clock;
    // The call blocks until its clock moves, so it needs a thread of its own while this one
    // advances the clock.
    auto result = std::async(std::launch::async, [&] {
        return platform::lock_with_retry(waiter, {25ms, 60ms}, std::nullopt, clock);
    });
    // Two pauses of 25 ms use up 50 of the 60 ms, so the third is cut to the 10 ms that are left.
    for (auto pause : {25ms, 25ms, 10ms}) {
        EXPECT_TRUE(clock.await_wait(pause)) << "no pause of " << pause.count() << " ms";
        clock.advance(pause);
    }
    if (result.wait_for(20s) != std::future_status::ready) {
        ADD_FAILURE() << "still waiting at the limit";
        // This moves the clock far past the limit so that the call can end; otherwise get() below
        // could hang the test.
        clock.advance(1h);
    }
    auto given_up = result.get();
    ASSERT_FALSE(given_up);
    EXPECT_EQ(given_up.error().kind, LockErrorKind::HeldElsewhere);
}

TEST_F(FileLockTest, RetrySucceedsOnceTheHolderLetsGo) {
    Child holder({"hold", lock_path().string()});
    ASSERT_EQ(holder.read_line(), "locked");
    std::thread release([&] {
        std::this_thread::sleep_for(50ms);
        holder.close_input();
    });
    auto waiter = open_lock_file();
    // The holder is told to finish after about 50 ms. The limit of 60 s leaves a slow machine
    // ample time.
    auto result = platform::lock_with_retry(waiter, {10ms, 60s});
    release.join();
    EXPECT_TRUE(succeeded(result));
}

TEST_F(FileLockTest, RetryStopsWhenCancelled) {
    const auto held = hold_elsewhere();
    ASSERT_TRUE(held);
    auto waiter = open_lock_file();

    platform::CancelFlag already;
    already.raise();
    auto at_once = platform::lock_with_retry(waiter, {25ms, 10s}, already);
    ASSERT_FALSE(at_once);
    EXPECT_EQ(at_once.error().kind, LockErrorKind::Cancelled);
    EXPECT_EQ(at_once.error().message, "Lock wait cancelled");

    platform::CancelFlag later;
    // The flag is captured by copy, so copies must share one state for the raise to reach the
    // waiting call.
    std::thread canceller([later] {
        std::this_thread::sleep_for(50ms);
        later.raise();
    });
    // The limit lies far beyond the 50 ms before the raise, so the wait should end through the
    // flag and not by running out.
    auto waited = platform::lock_with_retry(waiter, {25ms, 60s}, later);
    canceller.join();
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().kind, LockErrorKind::Cancelled);
}

TEST_F(FileLockTest, ARaisedFlagStopsTheWaitBeforeAnyAttempt) {
    // The flag is read before each attempt, so it wins even over a free lock.
    auto file = open_lock_file();
    platform::CancelFlag cancel;
    cancel.raise();
    // Nobody else holds the lock, so an attempt made before the flag was read would have
    // succeeded.
    auto result = platform::lock_with_retry(file, {25ms, 10s}, cancel);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, LockErrorKind::Cancelled);
}

}  // namespace
