// The owner of an open file against the user of the process token.
#include "platform/file_owner.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "scratch.h"

namespace {

using platform_test::ScratchTest;

class WindowsFileOwnerTest : public ScratchTest {};

TEST_F(WindowsFileOwnerTest, TheUsersOwnNewFileAndFolderAreTheUsers) {
    write_text(dir() / "own", "x");
    // The folder goes through the same open call as the file, so the ownership check has to work
    // on both kinds of handle.
    for (const auto& path : {dir() / "own", dir()}) {
        auto file = platform::File::open(path, {platform::OpenMode::ReadOnly});
        ASSERT_TRUE(file) << file.error().message;
        auto mine = platform::owned_by_current_user(*file);
        ASSERT_TRUE(mine) << mine.error().message;
        EXPECT_TRUE(*mine) << platform::path_to_utf8(path);
    }
}

TEST_F(WindowsFileOwnerTest, AHandleWithoutReadControlGivesTheSystemText) {
    platform::File closed;
    // With no handle to ask about, GetSecurityInfo fails. That comes back as an error, not as
    // false, which would mean that somebody else owns the file.
    auto unknown = platform::owned_by_current_user(closed);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().call, "GetSecurityInfo") << unknown.error().message;
}

}  // namespace
