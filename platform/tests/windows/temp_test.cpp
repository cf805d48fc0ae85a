// The in-use mark of a temporary folder on Windows: a handle that refuses
// deletion to every other, which a sweep passes over and its owner removes
// the folder through.
#include "platform/temp.h"

#include <gtest/gtest.h>

#include "scratch.h"
#include "windows_fixture.h"

namespace {

namespace fs = std::filesystem;
using platform::TempDir;
using platform::TempName;
using platform_test::ScratchTest;

class WindowsTempTest : public ScratchTest {};

// The 6 is matched by the names the sweep test makes by hand: dead01 and link01 have six
// characters after the prefix, while longer1 has seven and so falls outside the form.
const TempName download_form{"savoli-package-", "", 6};

TEST_F(WindowsTempTest, AMarkedFolderCannotBeDeletedOrRenamedByOthers) {
    auto live = TempDir::create_marked_in(dir(), download_form);
    ASSERT_TRUE(live) << live.error().message;
    write_text(live->path() / "package.zip", "live");
    // Tried by three routes: the system's delete, its rename and the platform's own tree removal.
    // live has to stay in scope until all three have been refused, since it holds the mark.
    EXPECT_FALSE(RemoveDirectoryW(live->path().c_str()));
    EXPECT_FALSE(MoveFileExW(live->path().c_str(), (dir() / "moved").c_str(), 0));
    EXPECT_FALSE(platform::remove_tree(live->path()));
    // What is inside stays the owner's to change.
    EXPECT_TRUE(platform::remove_file(live->path() / "package.zip"));
}

TEST_F(WindowsTempTest, TheSweepTakesOnlyUnmarkedFoldersOfItsForm) {
    auto live = TempDir::create_marked_in(dir(), download_form);
    ASSERT_TRUE(live) << live.error().message;
    write_text(live->path() / "package.zip", "live");
    ASSERT_TRUE(platform::create_directories(dir() / "savoli-package-dead01" / "inner"));
    write_text(dir() / "savoli-package-dead01" / "inner" / "package.zip", "dead");
    ASSERT_TRUE(platform::create_directories(dir() / "savoli-package-longer1"));
    ASSERT_TRUE(platform::create_directories(dir() / "outside"));
    write_text(dir() / "outside" / "keep", "keep");
    // Its name fits the form but it leads to a folder that must survive, so outside/keep shows
    // whether the sweep went through the link.
    const platform_test::FolderLink link(dir() / "outside", dir() / "savoli-package-link01");

    platform::remove_abandoned_temp_dirs(dir(), download_form);

    EXPECT_EQ(*platform::link_status(dir() / "savoli-package-dead01"), platform::LinkKind::Missing);
    EXPECT_EQ(read_text(live->path() / "package.zip"), "live");
    EXPECT_EQ(*platform::link_status(dir() / "savoli-package-longer1"), platform::LinkKind::Directory);
    EXPECT_EQ(read_text(dir() / "outside" / "keep"), "keep");
    if (link.made()) {
        EXPECT_NE(*platform::link_status(dir() / "savoli-package-link01"), platform::LinkKind::Missing);
    }

    // Dropped by its owner, the marked folder goes with what is in it.
    const fs::path was_live = live->path();
    // Assigning over live drops the TempDir it held, which removes that folder. The path was
    // copied first, since live->path() names the new folder from here on.
    live = TempDir::create_in(dir(), TempName{"unrelated-", ""});
    EXPECT_EQ(*platform::link_status(was_live), platform::LinkKind::Missing);
}

TEST_F(WindowsTempTest, AFolderKeptByADeadOwnerIsSweptOnceItsMarkIsGone) {
    fs::path kept;
    {
        auto folder = TempDir::create_marked_in(dir(), download_form);
        ASSERT_TRUE(folder);
        write_text(folder->path() / "package.zip", "x");
        kept = folder->path();
        // keep() leaves the folder on disk when the object goes at the end of this scope, but the
        // mark goes with the object.
        folder->keep();
    }
    // Checked before the sweep, so that Missing afterwards is the sweep's doing and not the
    // destructor's.
    EXPECT_EQ(*platform::link_status(kept), platform::LinkKind::Directory);
    platform::remove_abandoned_temp_dirs(dir(), download_form);
    EXPECT_EQ(*platform::link_status(kept), platform::LinkKind::Missing);
}

}  // namespace
