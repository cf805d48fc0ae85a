/*
 * Checks who can take the session lock, first within one process and then between processes, using
 * a scratch LOCALAPPDATA folder. The child processes run a helper that holds the lock, tries once
 * or waits, and reports by exit code or by printed lines; reading those lines puts the steps of
 * both processes in order. A lock lasts as long as its SessionLock object, so tests release it by
 * ending a scope. The remaining tests cover the folder lookup, links on the path, cancelling and
 * the time limit.
 */
#include "native_auth/session_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "child.h"
#include "local_app_data.h"
#include "platform/environment.h"
#include "result_checks.h"

namespace native_auth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using native_auth_test::LocalAppDataTest;
using platform_test::Child;
using platform_test::run_helper;

// In "try" mode the helper exits with the AuthError code, so exit codes compare with this value.
constexpr int kUnavailable = static_cast<int>(AuthError::CredentialStoreUnavailable);

class SessionLockTest : public LocalAppDataTest {};

TEST_F(SessionLockTest, SignInFolderComesFromLocalAppDataOnly) {
    auto folder = native_auth_dir();
    ASSERT_TRUE(succeeded(folder));
    EXPECT_EQ(*folder, sign_in_folder());
    EXPECT_FALSE(fs::exists(*folder));  // not created until a lock is opened

    // The cast gives both elements the type const char*; a bare nullptr would stop the list's type
    // from being deduced. Null stands for an unset variable, which is tested apart from one set to
    // nothing.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(value);
        if (value == nullptr) platform::unset_env("LOCALAPPDATA");
        else platform::set_env("LOCALAPPDATA", value);
        EXPECT_EQ(native_auth_dir().error(), AuthError::CredentialStoreUnavailable);
        EXPECT_EQ(try_lock_session().error(), AuthError::CredentialStoreUnavailable);
        platform::CancelFlag cancel;
        EXPECT_EQ(lock_session_wait(cancel).error(), AuthError::CredentialStoreUnavailable);
        // The folder is looked up before the cancel flag is read.
        cancel.raise();
        EXPECT_EQ(lock_session_wait(cancel).error(), AuthError::CredentialStoreUnavailable);
    }
}

TEST_F(SessionLockTest, LockFileIsCreatedEmptyAndNeverRemoved) {
    {
        auto held = try_lock_session();
        ASSERT_TRUE(succeeded(held));
        EXPECT_TRUE(fs::is_regular_file(sign_in_folder() / "session.lock"));
        // Another handle in the same process is excluded too.
        EXPECT_EQ(try_lock_session().error(), AuthError::CredentialStoreUnavailable);
    }
    // The lock ended with the scope above, yet its file stays. The last check then locks the
    // existing file instead of creating it.
    EXPECT_TRUE(fs::exists(sign_in_folder() / "session.lock"));
    EXPECT_EQ(fs::file_size(sign_in_folder() / "session.lock"), 0u);
    EXPECT_TRUE(succeeded(try_lock_session()));
}

TEST_F(SessionLockTest, LinksAndDirectoriesOnTheWayAreRefused) {
    struct Case {
        const char* name;
        // Marks the cases that need symbolic links, so that the others still run where none can be
        // made.
        bool link;
        // A plain function pointer, so the lambdas below can capture nothing and get their paths
        // as arguments.
        void (*arrange)(const fs::path& scratch, const fs::path& folder);
    };
    const Case cases[] = {
        {"lock file is a symbolic link", true,
         [](const fs::path& scratch, const fs::path& folder) {
             fs::create_directories(folder);
             write_text(scratch / "elsewhere", "");
             fs::create_symlink(scratch / "elsewhere", folder / "session.lock");
         }},
        {"lock file is a dangling symbolic link", true,
         [](const fs::path& scratch, const fs::path& folder) {
             fs::create_directories(folder);
             // An open that followed this link while creating the file would make "missing"
             // outside the sign-in folder.
             fs::create_symlink(scratch / "missing", folder / "session.lock");
         }},
        {"lock file is a directory", false,
         [](const fs::path&, const fs::path& folder) { fs::create_directories(folder / "session.lock"); }},
        {"sign-in folder is a symbolic link", true,
         [](const fs::path& scratch, const fs::path& folder) {
             fs::create_directories(scratch / "real");
             // Only the parent is created, because the folder's own name must be free for the
             // link.
             fs::create_directories(folder.parent_path());
             fs::create_directory_symlink(scratch / "real", folder);
         }},
    };
    const bool links = can_make_symbolic_links();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.link && !links) continue;
        // Removes what the previous case arranged; creating a link throws if its name is taken.
        // Removing a path that does not exist is no error.
        fs::remove_all(dir() / "Savoli");
        fs::remove_all(dir() / "real");
        fs::remove(dir() / "elsewhere");
        c.arrange(dir(), sign_in_folder());
        EXPECT_EQ(open_session_lock(sign_in_folder()).error(), AuthError::CredentialStoreUnavailable);
        EXPECT_EQ(try_lock_session().error(), AuthError::CredentialStoreUnavailable);
        platform::CancelFlag cancel;
        EXPECT_EQ(lock_session_wait(cancel).error(), AuthError::CredentialStoreUnavailable);
    }
    // Skipping comes after the loop, so the directory case has been checked by then, and a failure
    // in it still fails the test.
    if (!links) GTEST_SKIP() << "this system makes no symbolic links: only the directory case ran";
}

TEST_F(SessionLockTest, LocalAppDataThroughALinkIsRefused) {
    if (!can_make_symbolic_links()) GTEST_SKIP() << "this system makes no symbolic links";
    fs::create_directories(dir() / "real");
    fs::create_directory_symlink(dir() / "real", dir() / "linked");
    platform::set_env("LOCALAPPDATA", platform::path_to_utf8(dir() / "linked"));
    EXPECT_EQ(try_lock_session().error(), AuthError::CredentialStoreUnavailable);
    // Nothing may be created through the link before the refusal.
    EXPECT_FALSE(fs::exists(dir() / "real" / "Savoli"));
}

TEST_F(SessionLockTest, RelativeFolderIsRefused) {
    // The folder is passed in directly, so this check does not depend on LOCALAPPDATA.
    EXPECT_EQ(open_session_lock("relative/NativeAuth").error(), AuthError::CredentialStoreUnavailable);
}

TEST_F(SessionLockTest, RaisedCancelEndsTheWaitBeforeAnythingIsOpened) {
    platform::CancelFlag cancel;
    cancel.raise();
    EXPECT_EQ(lock_session_wait(cancel).error(), AuthError::Cancelled);
    // With the folder test above this fixes the order: look up the folder, read the cancel flag,
    // and only then create or open anything.
    EXPECT_FALSE(fs::exists(sign_in_folder()));
}

TEST_F(SessionLockTest, AnotherProcessTryingOnceFailsAtOnce) {
    auto held = try_lock_session();
    ASSERT_TRUE(succeeded(held));
    EXPECT_EQ(run_helper({"try"}), kUnavailable);
    { auto released = std::move(*held); }
    // The lock was moved into `released`, whose scope ended on the line above; `held` no longer
    // owns it, so the child can take it and exits with 0.
    EXPECT_EQ(run_helper({"try"}), 0);
}

TEST_F(SessionLockTest, AnotherProcessWaitingGetsTheLockOnceReleased) {
    auto held = try_lock_session();
    ASSERT_TRUE(succeeded(held));
    Child waiter({"wait"});
    // The helper prints this before it starts to wait, so the line alone does not show that it has
    // met the held lock; the pause below gives it time to.
    ASSERT_EQ(waiter.read_line(), "waiting");
    std::this_thread::sleep_for(200ms);  // let it meet the held lock a few times
    { auto released = std::move(*held); }
    EXPECT_EQ(waiter.read_line(), "locked");
}

TEST_F(SessionLockTest, HeldByAnotherProcess) {
    Child holder({"hold"});
    // Until this line arrives the child may not have the lock yet, and the checks below would race
    // with it.
    ASSERT_EQ(holder.read_line(), "locked");

    // The try-once form fails at once.
    EXPECT_EQ(try_lock_session().error(), AuthError::CredentialStoreUnavailable);

    // The waiting form stops when cancelled...
    platform::CancelFlag cancel;
    std::thread canceller([&] {
        std::this_thread::sleep_for(100ms);
        cancel.raise();
    });
    EXPECT_EQ(lock_session_wait(cancel).error(), AuthError::Cancelled);
    // The thread refers to `cancel` and must end before that does; destroying a thread that was
    // not joined would also terminate the program.
    canceller.join();

    // ...and gives up once its 10 s are used.
    platform::CancelFlag never;
    // Nothing raises this flag, so the test spends the full 10 s here.
    EXPECT_EQ(lock_session_wait(never).error(), AuthError::CredentialStoreUnavailable);

    // It succeeds as soon as the holder is gone, on the same file.
    std::thread releaser([&] {
        std::this_thread::sleep_for(100ms);
        // Killing the child skips its normal exit, so the system has to release the lock when the
        // process ends.
        holder.kill();
    });
    // The time limit starts afresh with each call, so the wait that ran out above does not shorten
    // this one.
    auto locked = lock_session_wait(never);
    releaser.join();
    EXPECT_TRUE(succeeded(locked));
}

}  // namespace
}  // namespace native_auth
