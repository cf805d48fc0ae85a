// LockFileEx between handles and processes: held by one, refused at once to
// every other with ERROR_LOCK_VIOLATION, released by a close or a death.
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include "child.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using platform::LockErrorKind;
using platform_test::Child;
using platform_test::run_helper;
using platform_test::ScratchTest;

// What run_helper gives back for the "try" command: the lock was obtained, or another holder has
// it. The values must match those the helper uses.
constexpr int helper_locked = 0;
constexpr int helper_busy = 2;

class WindowsLockTest : public ScratchTest {
protected:
    // The Thai letters take the name through the UTF-16 conversion here and, as lock_text, through
    // the helper's arguments.
    fs::path lock_path() const { return dir() / platform::path_from_utf8("owner-ล็อก.lock"); }
    std::string lock_text() const { return platform::path_to_utf8(lock_path()); }

    // Each call opens a handle of its own. A failed open is recorded as a test failure and gives a
    // closed File, so the error result is not dereferenced.
    platform::File open_lock_file() const {
        auto file = platform::File::open(lock_path(), {platform::OpenMode::OpenOrCreate, platform::FinalLink::Refuse});
        EXPECT_TRUE(file) << file.error().message;
        return file ? std::move(*file) : platform::File();
    }
};

TEST_F(WindowsLockTest, ASecondHandleIsRefusedAtOnceWithTheLockViolation) {
    auto first = open_lock_file();
    // LockFileEx ties a lock to the handle, so a second handle in the same process is refused just
    // as another process would be.
    auto second = open_lock_file();
    auto held = platform::try_lock(first);
    ASSERT_TRUE(held) << held.error().message;
    auto refused = platform::try_lock(second);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, LockErrorKind::HeldElsewhere);
    EXPECT_EQ(refused.error().call, "LockFileEx") << refused.error().message;
    EXPECT_TRUE(refused.error().message.ends_with(" (os error 33)")) << refused.error().message;
    EXPECT_TRUE(second.is_open());

    // A File without a handle must not report HeldElsewhere, or a caller would take it for a busy
    // lock.
    platform::File closed;
    auto invalid = platform::try_lock(closed);
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().kind, LockErrorKind::Other);
}

enum class HolderEnd { Closes, Dies };

// GoogleTest finds this by argument lookup, so it must stay in the namespace of HolderEnd.
void PrintTo(HolderEnd end, std::ostream* out) { *out << (end == HolderEnd::Closes ? "holder closes" : "holder dies"); }

class WindowsCrossProcessLockTest : public WindowsLockTest, public ::testing::WithParamInterface<HolderEnd> {};

TEST_P(WindowsCrossProcessLockTest, AnotherProcessIsRefusedAtOnceUntilTheHolderIsGone) {
    Child holder({"hold", lock_text()});
    // Waiting for this line avoids a race: before it, the holder may not have the lock yet.
    ASSERT_EQ(holder.read_line(), "locked");

    auto file = open_lock_file();
    auto refused = platform::try_lock(file);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, LockErrorKind::HeldElsewhere);
    EXPECT_EQ(run_helper({"try", lock_text()}), helper_busy);

    if (GetParam() == HolderEnd::Closes) {
        holder.close_input();
        EXPECT_EQ(holder.wait(), 0);
    } else {
        holder.kill();
        // The wait comes before the next attempt, so the holder has ended by then.
        holder.wait();
    }
    EXPECT_EQ(run_helper({"try", lock_text()}), helper_locked);
    // The helper above has ended, so the handle refused earlier can now take the lock without
    // being reopened.
    EXPECT_TRUE(platform::try_lock(file));
}

INSTANTIATE_TEST_SUITE_P(Ends, WindowsCrossProcessLockTest, ::testing::Values(HolderEnd::Closes, HolderEnd::Dies));

TEST_F(WindowsLockTest, ALockHeldHereKeepsOtherProcessesOutAndNoChildKeepsIt) {
    auto file = open_lock_file();
    auto held = platform::try_lock(file);
    ASSERT_TRUE(held);
    Child other({"hold", lock_text()});
    EXPECT_EQ(other.read_line(), "busy");

    // The child inherits every inheritable handle; had the lock's been one,
    // the lock would live on in it.
    Child sleeper({"wait"});
    // The child must be running before the lock is released, or it would prove nothing about
    // inherited handles.
    ASSERT_EQ(sleeper.read_line(), "ready");
    { auto released = std::move(*held); }
    // The block above moved the lock into a local that ended there, while file is still in scope:
    // giving up the lock is enough, without closing the file.
    EXPECT_EQ(run_helper({"try", lock_text()}), helper_locked);
}

}  // namespace
