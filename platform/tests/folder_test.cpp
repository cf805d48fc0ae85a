/*
 * Exercises folder handles, through which children are opened or created by single names relative
 * to an open folder. The tests set up links, renames and awkward names around such a handle, then
 * inspect the disk to see that nothing was created elsewhere. The last test covers flushing a
 * group of new files to disk together, from starting the batch to finishing it.
 */
#include "platform/folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "result_checks.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using platform::FileErrorKind;
using platform_test::ScratchTest;

class FolderTest : public ScratchTest {
protected:
    // A failed open is recorded by EXPECT and yields an empty Folder, because ASSERT cannot be
    // used in a function that returns a value.
    platform::Folder open_dir() {
        auto folder = platform::Folder::open(dir());
        EXPECT_TRUE(succeeded(folder));
        return folder ? std::move(*folder) : platform::Folder{};
    }
};

TEST_F(FolderTest, CreatesChildFoldersAndNewFilesAndReopensWhatExists) {
    auto top = open_dir();
    auto child = top.open_or_create_child("app");
    ASSERT_TRUE(succeeded(child));
    // The second call opens the same folder instead of failing, so two handles now refer to "app".
    // A file made through one is therefore a clash for the other further down.
    auto again = top.open_or_create_child("app");
    ASSERT_TRUE(succeeded(again));
    auto file = again->create_file("a.txt", 0600);
    ASSERT_TRUE(succeeded(file));
    ASSERT_TRUE(succeeded(file->write_all(std::string_view("data"))));
    file->close();
    EXPECT_EQ(read_text(dir() / "app" / "a.txt"), "data");
    struct stat info {};
    ASSERT_EQ(stat((dir() / "app" / "a.txt").c_str(), &info), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    auto taken = child->create_file("a.txt", 0600);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().kind, FileErrorKind::AlreadyExists);
    EXPECT_EQ(read_text(dir() / "app" / "a.txt"), "data");
}

TEST_F(FolderTest, NeverFollowsALinkAtAChildName) {
    fs::create_directories(dir() / "outside");
    fs::create_directories(dir() / "inside");
    fs::create_directory_symlink(dir() / "outside", dir() / "inside" / "folder-link");
    // This link's target does not exist, so a creation that followed it would put "target.txt"
    // into the outside folder, which the emptiness check would reveal.
    fs::create_symlink(dir() / "outside" / "target.txt", dir() / "inside" / "file-link");
    write_text(dir() / "inside" / "plain", "file");
    auto inside = platform::Folder::open(dir() / "inside");
    ASSERT_TRUE(succeeded(inside));

    EXPECT_FALSE(inside->open_or_create_child("folder-link"));
    // An existing plain file is no folder to reopen, so the call fails and does not replace it.
    EXPECT_FALSE(inside->open_or_create_child("plain"));
    auto through = inside->create_file("file-link", 0600);
    ASSERT_FALSE(through);
    EXPECT_EQ(through.error().kind, FileErrorKind::AlreadyExists);
    EXPECT_TRUE(fs::is_empty(dir() / "outside"));
    EXPECT_FALSE(platform::Folder::open(dir() / "inside" / "folder-link"));
}

TEST_F(FolderTest, AnOpenFolderIsNotRedirectedByALinkSwappedInAboveIt) {
    fs::create_directories(dir() / "staging" / "app");
    fs::create_directories(dir() / "outside" / "app");
    auto app = platform::Folder::open(dir() / "staging" / "app");
    ASSERT_TRUE(succeeded(app));
    // The rename moves the folder while its handle is open, and the link then takes over the old
    // name. The original path now leads to "outside/app", but the handle still refers to the
    // directory now under "moved", where both new entries must appear.
    fs::rename(dir() / "staging", dir() / "moved");
    fs::create_directory_symlink(dir() / "outside", dir() / "staging");

    auto file = app->create_file("a.txt", 0600);
    ASSERT_TRUE(succeeded(file));
    auto child = app->open_or_create_child("sub");
    ASSERT_TRUE(succeeded(child));
    EXPECT_TRUE(fs::exists(dir() / "moved" / "app" / "a.txt"));
    EXPECT_TRUE(fs::is_directory(dir() / "moved" / "app" / "sub"));
    EXPECT_TRUE(fs::is_empty(dir() / "outside" / "app"));
}

TEST_F(FolderTest, RefusesNamesThatAreNotOneChild) {
    fs::create_directories(dir() / "inner" / "deeper");
    auto inner = platform::Folder::open(dir() / "inner");
    ASSERT_TRUE(succeeded(inner));
    // The slash names point at places that could work if they were resolved: "deeper" exists, and
    // "../escape" would land beside the inner folder. An empty name and the two dot names denote
    // no new child at all.
    for (const char* name : {"", ".", "..", "deeper/x", "../escape"}) {
        EXPECT_FALSE(inner->open_or_create_child(name)) << name;
        EXPECT_FALSE(inner->create_file(name, 0600)) << name;
    }
    EXPECT_TRUE(fs::is_empty(dir() / "inner" / "deeper"));
    EXPECT_FALSE(fs::exists(dir() / "escape"));
}

TEST_F(FolderTest, OpeningAFinalLinkOrAMissingFolderFails) {
    fs::create_directories(dir() / "real");
    fs::create_directory_symlink(dir() / "real", dir() / "link");
    // The link leads to a real folder and is refused all the same; only the last part of the path
    // is a link here.
    EXPECT_FALSE(platform::Folder::open(dir() / "link"));
    auto missing = platform::Folder::open(dir() / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, FileErrorKind::NotFound);
}

TEST_F(FolderTest, AFlushBatchNeedsItsFolderAndFlushesWhatWasAdded) {
    auto missing = platform::DiskFlushBatch::start(dir() / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, FileErrorKind::NotFound);

    // The batch starts before the files are created in its folder and is finished once, after the
    // last one is added.
    auto batch = platform::DiskFlushBatch::start(dir());
    ASSERT_TRUE(succeeded(batch));
    auto top = open_dir();
    for (const char* name : {"one", "two"}) {
        SCOPED_TRACE(name);
        auto file = top.create_file(name, 0600);
        EXPECT_TRUE(succeeded(file));
        if (!file) continue;
        ASSERT_TRUE(succeeded(file->write_all(std::string_view(name))));
        // The file is moved into the batch, so its handle must not be used after this and writing
        // has to be complete before.
        EXPECT_TRUE(succeeded(batch->add(std::move(*file))));
    }
    ASSERT_TRUE(succeeded(batch->finish()));
    EXPECT_EQ(read_text(dir() / "one"), "one");
    EXPECT_EQ(read_text(dir() / "two"), "two");
}

}  // namespace
