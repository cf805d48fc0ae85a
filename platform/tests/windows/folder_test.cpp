// Children reached from an open folder's handle, never by a path above it.
#include "platform/folder.h"

#include <gtest/gtest.h>

#include "scratch.h"
#include "windows_fixture.h"

namespace {

namespace fs = std::filesystem;
using platform::FileErrorKind;
using platform_test::ScratchTest;

// Holds a folder open by handle and checks where its children land. One test moves the folder's
// parent away and builds a new tree at the old path; the other offers names that are no single
// child, or that a file or a junction already holds. Results are read back through ordinary paths,
// so a child made in the wrong place is noticed as well as a wrong answer.
class WindowsFolderTest : public ScratchTest {};

TEST_F(WindowsFolderTest, CreatesChildrenRelativeToTheHandleEvenAfterTheFolderMoved) {
    ASSERT_TRUE(platform::create_directories(dir() / "staging" / "app"));
    auto app = platform::Folder::open(dir() / "staging" / "app");
    ASSERT_TRUE(app) << app.error().message;
    ASSERT_TRUE(MoveFileExW((dir() / "staging").c_str(), (dir() / "moved").c_str(), 0)) << GetLastError();
    // A decoy at the old path: a Folder that went by its remembered path would succeed here too,
    // and only the Missing check below would tell.
    ASSERT_TRUE(platform::create_directories(dir() / "staging" / "app"));

    auto child = app->open_or_create_child("\xE0\xB8\x87\xE0\xB8\xB2\xE0\xB8\x99");  // "งาน"
    ASSERT_TRUE(child) << child.error().message;
    auto file = child->create_file("a.txt", 0600);
    ASSERT_TRUE(file) << file.error().message;
    ASSERT_TRUE(file->write_all(std::string_view("data")));
    file->close();
    EXPECT_EQ(read_text(dir() / "moved" / "app" / platform::path_from_utf8("งาน") / "a.txt"), "data");
    EXPECT_EQ(*platform::link_status(dir() / "staging" / "app" / platform::path_from_utf8("งาน")),
              platform::LinkKind::Missing);

    // The child exists by now, so this call goes the "open" way of open_or_create_child.
    auto again = app->open_or_create_child("\xE0\xB8\x87\xE0\xB8\xB2\xE0\xB8\x99");
    ASSERT_TRUE(again);
    auto taken = again->create_file("A.TXT", 0600);  // names compare without case
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().kind, FileErrorKind::AlreadyExists);
}

TEST_F(WindowsFolderTest, RefusesNamesThatAreNotOneChildAndFilesOrLinksAtAChildName) {
    ASSERT_TRUE(platform::create_directories(dir() / "inner" / "deeper"));
    write_text(dir() / "inner" / "plain", "file");
    ASSERT_TRUE(platform::create_directories(dir() / "outside"));
    // A junction, where the system makes one, is refused at a child's name.
    const platform_test::FolderLink junction(dir() / "outside", dir() / "inner" / "link");
    auto inner = platform::Folder::open(dir() / "inner");
    ASSERT_TRUE(inner);
    // Both calls must refuse each name: empty, the folder itself, its parent, either separator, a
    // stream suffix, and a byte that is not UTF-8.
    for (const char* name : {"", ".", "..", "deeper/x", "deeper\\x", "..\\escape", "plain:stream", "\xFF"}) {
        EXPECT_FALSE(inner->open_or_create_child(name)) << name;
        EXPECT_FALSE(inner->create_file(name, 0600)) << name;
    }
    EXPECT_FALSE(inner->open_or_create_child("plain"));
    EXPECT_EQ(read_text(dir() / "inner" / "plain"), "file");
    // Without a junction nothing stands at "link", and both calls could rightly create it.
    if (junction.removable()) {
        EXPECT_FALSE(inner->open_or_create_child("link"));
        EXPECT_FALSE(inner->create_file("link", 0600));
    }
    EXPECT_EQ(platform::list_directory(dir() / "outside", 4)->names.size(), 0U);
    // "deeper/x" taken as a path would have left an x here.
    EXPECT_EQ(platform::list_directory(dir() / "inner" / "deeper", 4)->names.size(), 0U);
}

}  // namespace
