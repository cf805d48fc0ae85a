/*
 * Checks that ownership of an open file is judged against the effective user, by giving scratch
 * files to chosen users and asking about their open handles, once in this process and once in a
 * forked child that has switched user.
 */
#include "platform/file_owner.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "result_checks.h"
#include "scratch.h"

namespace {

using platform_test::ScratchTest;

constexpr uid_t other_uid = 65534;

class FileOwnerTest : public ScratchTest {
protected:
    platform::File open_owned_by(const char* name, uid_t owner) {
        const auto path = dir() / name;
        write_text(path, "x");
        EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
        auto file = platform::File::open(path, {platform::OpenMode::ReadOnly});
        EXPECT_TRUE(succeeded(file));
        // EXPECT does not stop a function that returns a value, so a failed open yields an empty
        // File instead of dereferencing an error.
        return file ? std::move(*file) : platform::File();
    }
};

TEST_F(FileOwnerTest, TellsTheUsersOwnFilesFromOthers) {
    const platform::File own = open_owned_by("own", ::geteuid());
    const platform::File other = open_owned_by("other", other_uid);
    auto mine = platform::owned_by_current_user(own);
    auto theirs = platform::owned_by_current_user(other);
    ASSERT_TRUE(mine && theirs);
    EXPECT_TRUE(*mine);
    EXPECT_FALSE(*theirs);
}

// The user is the effective one: a process whose effective user is the
// other user owns that user's file and no longer the real user's.
TEST_F(FileOwnerTest, TheUserIsTheEffectiveOne) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to change the effective user";
    // Both files are opened before the fork, so the child inherits the handles and needs no rights
    // to open them as the other user.
    const platform::File own = open_owned_by("own", ::geteuid());
    const platform::File other = open_owned_by("other", other_uid);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports by exit code and leaves with _exit, so it never runs the test framework's
    // remaining code or exit handlers.
    if (child == 0) {
        if (::seteuid(other_uid) != 0) ::_exit(10);
        auto mine = platform::owned_by_current_user(own);
        auto theirs = platform::owned_by_current_user(other);
        if (!mine || !theirs) ::_exit(11);
        ::_exit(*theirs && !*mine ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: seteuid failed, 11: the check failed, 12: the wrong user";
}

}  // namespace
