/*
 * Checks temporary files and folders that belong to an owner object: how their names are drawn,
 * when the owner removes them, and how they are moved to a final place. Dropping an owner removes
 * its path unless it was kept, moved from or persisted, so many tests end an owner in an inner
 * scope, or assign over it, and then look at the disk. The sweep test covers folders left behind
 * without a living owner. Tests that touch the disk work in a fresh scratch folder.
 */
#include "platform/temp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include <algorithm>
#include <cctype>

#include "result_checks.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using platform::FileErrorKind;
using platform::NameGenerator;
using platform::TempDir;
using platform::TempFile;
using platform::TempName;
using platform_test::ScratchTest;

class TempTest : public ScratchTest {};

bool is_letters_and_digits(const std::string& text) {
    // The parameter is unsigned because isalnum() is undefined for negative values, and the bound
    // of 0x80 shuts out letters that a locale might add beyond ASCII.
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) != 0 && c < 0x80; });
}

TEST(NameGenerator, DrawsLettersAndDigitsOfTheAskedLength) {
    NameGenerator names(7);
    for (std::size_t length : {0U, 6U, 12U}) {
        SCOPED_TRACE(length);
        const std::string name = names.draw(length);
        EXPECT_EQ(name.size(), length);
        EXPECT_TRUE(is_letters_and_digits(name)) << name;
    }
    // Equal seeds must give equal names; the test of a taken name relies on this to foresee a
    // draw.
    NameGenerator a(42);
    NameGenerator b(42);
    EXPECT_EQ(a.draw(12), b.draw(12));
}

TEST(NameGenerator, ReachesTheWholeAlphabetAndSeedsApart) {
    NameGenerator names;
    std::set<std::string> seen;
    std::set<char> used;
    // 24,000 characters are drawn, about 387 for each of the 62 letters and digits, so one missing
    // by chance is practically impossible.
    for (int i = 0; i < 2000; ++i) {
        const std::string name = names.draw(12);
        used.insert(name.begin(), name.end());
        seen.insert(name);
    }
    EXPECT_EQ(seen.size(), 2000U);
    EXPECT_EQ(used.size(), 62U);
    NameGenerator other;
    EXPECT_NE(names.draw(16), other.draw(16));
}

TEST_F(TempTest, FileNameIsPrefixRandomPartAndSuffix) {
    NameGenerator names;
    auto temp = TempFile::create_in(dir(), TempName{"request-", ".part", 6}, names);
    ASSERT_TRUE(succeeded(temp));
    const std::string name = temp->path().filename().string();
    // Eight bytes of prefix, six drawn, five of suffix. The random part therefore starts at 8 and
    // the suffix at 14.
    ASSERT_EQ(name.size(), 8U + 6U + 5U);
    EXPECT_EQ(name.substr(0, 8), "request-");
    EXPECT_EQ(name.substr(14), ".part");
    EXPECT_TRUE(is_letters_and_digits(name.substr(8, 6)));
    EXPECT_EQ(temp->path().parent_path(), dir());
}

TEST_F(TempTest, ATakenNameIsDrawnAgain) {
    const TempName shape{"t", "", 6};
    // A generator with the same seed tells which name create_in() will draw first, which makes the
    // clash certain instead of a matter of luck.
    const fs::path taken = dir() / ("t" + NameGenerator(99).draw(6));
    write_text(taken, "existing");

    NameGenerator names(99);
    auto temp = TempFile::create_in(dir(), shape, names);
    ASSERT_TRUE(succeeded(temp));
    EXPECT_NE(temp->path(), taken);
    EXPECT_EQ(read_text(taken), "existing");

    // The same name is now taken by a folder, which TempDir must treat as a clash too and not
    // adopt as its own.
    fs::remove(taken);
    fs::create_directory(taken);
    // A new generator is needed, since `names` has moved past the clashing draw.
    NameGenerator same(99);
    auto folder = TempDir::create_in(dir(), shape, same);
    ASSERT_TRUE(succeeded(folder));
    EXPECT_NE(folder->path(), taken);
}

TEST_F(TempTest, DroppedFileIsRemovedUnlessKept) {
    fs::path dropped;
    fs::path kept;
    {
        auto first = TempFile::create_in(dir(), TempName{"a", ".tmp"});
        auto second = TempFile::create_in(dir(), TempName{"b", ".tmp"});
        ASSERT_TRUE(first && second);
        ASSERT_TRUE(succeeded(first->file().write_all(std::string_view("x"))));
        dropped = first->path();
        kept = second->path();
        // Both owners end with this scope; only the second has given up its claim on the file.
        second->keep();
        EXPECT_TRUE(fs::exists(dropped));
    }
    EXPECT_FALSE(fs::exists(dropped));
    EXPECT_TRUE(fs::exists(kept));
}

TEST_F(TempTest, MovedFromOwnerRemovesNothing) {
    auto temp = TempFile::create_in(dir(), TempName{"m", ""});
    ASSERT_TRUE(succeeded(temp));
    const fs::path path = temp->path();
    {
        // `temp` lives on as a moved-from owner while `moved` holds the file, so the file goes at
        // the end of this scope, not with `temp`.
        TempFile moved = std::move(*temp);
        EXPECT_TRUE(fs::exists(path));
    }
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(TempTest, PersistReplacesTheTargetInOneStep) {
    write_text(dir() / "current", "old");
    auto temp = TempFile::create_in(dir(), TempName{".tmp", ""});
    ASSERT_TRUE(succeeded(temp));
    ASSERT_TRUE(succeeded(temp->file().write_all(std::string_view("new"))));
    // The target exists already and must be replaced, not reported as a clash. Afterwards the
    // owner's path is the target.
    ASSERT_TRUE(succeeded(temp->persist_to(dir() / "current")));
    EXPECT_EQ(temp->path(), dir() / "current");
    temp = TempFile::create_in(dir(), TempName{"other", ""});  // drops the persisted owner
    EXPECT_EQ(read_text(dir() / "current"), "new");
}

TEST_F(TempTest, PersistWithoutReplaceRefusesAClashAndTheFileGoesWhenDropped) {
    write_text(dir() / "request-x.json", "theirs");
    fs::path part;
    {
        auto temp = TempFile::create_in(dir(), TempName{"request-", ".part"});
        ASSERT_TRUE(succeeded(temp));
        part = temp->path();
        // A refused move must leave the owner as it was, still holding the .part file, so that
        // dropping it cleans up. The existing target keeps its contents.
        auto moved = temp->persist_no_replace(dir() / "request-x.json");
        ASSERT_FALSE(moved);
        EXPECT_EQ(moved.error().kind, FileErrorKind::AlreadyExists);
        EXPECT_EQ(temp->path(), part);
    }
    EXPECT_FALSE(fs::exists(part));
    EXPECT_EQ(read_text(dir() / "request-x.json"), "theirs");
}

TEST_F(TempTest, DroppedFolderIsRemovedWithItsContentsUnlessKept) {
    fs::path dropped;
    fs::path kept;
    {
        auto first = TempDir::create_in(dir(), TempName{"stage-", ""});
        // With no prefix or suffix the whole name is the 12 drawn characters.
        auto second = TempDir::create_in(dir(), TempName{"", "", 12});
        ASSERT_TRUE(first && second);
        // Nested content makes sure that removal is recursive, as removing a folder that is not
        // empty would fail.
        fs::create_directories(first->path() / "a" / "b");
        write_text(first->path() / "a" / "b" / "f", "x");
        dropped = first->path();
        kept = second->path();
        EXPECT_EQ(kept.filename().string().size(), 12U);
        second->keep();
    }
    EXPECT_FALSE(fs::exists(dropped));
    EXPECT_TRUE(fs::is_directory(kept));
}

TEST_F(TempTest, FolderPersistsToItsTarget) {
    auto stage = TempDir::create_in(dir(), TempName{"stage-", ""});
    ASSERT_TRUE(succeeded(stage));
    write_text(stage->path() / "font.ttf", "glyphs");
    ASSERT_TRUE(succeeded(stage->persist_to(dir() / "fonts")));
    // Assigning a new folder ends the old owner, so the read below proves that a persisted folder
    // no longer goes with it.
    stage = TempDir::create_in(dir(), TempName{"next-", ""});
    EXPECT_EQ(read_text(dir() / "fonts" / "font.ttf"), "glyphs");
}

TEST(TempNameTest, MatchesOnlyTheNamesItCanDraw) {
    const TempName form{"savoli-package-", "", 6};
    for (const char* name : {"savoli-package-abc123", "savoli-package-ABCDEF"}) EXPECT_TRUE(form.matches(name)) << name;
    for (const char* name : {"savoli-package-abc12", "savoli-package-abc1234", "savoli-package-abc.12",
                             "savoli-package-abc 12", "savoli-font-download-abc123", "xsavoli-package-abc12"}) {
        // The refused names have five or seven drawn characters, a dot or space among them, or
        // another prefix. The last is 21 bytes long like a valid name, so checking the length
        // alone would not do.
        EXPECT_FALSE(form.matches(name)) << name;
    }
    EXPECT_TRUE((TempName{"request-", ".part", 6}.matches("request-Zz09aA.part")));
    EXPECT_FALSE((TempName{"request-", ".part", 6}.matches("request-Zz09aA.json")));
}

// What a sweep removes: only unmarked real folders of the form that belong
// to this user. A marked folder, a link of the form (and what it points
// at), a folder of another user and other names stay.
TEST_F(TempTest, SweepRemovesOnlyAbandonedFoldersOfItsForm) {
    const TempName form{"savoli-package-", "", 6};
    // The mark lasts as long as this owner, and it is what must hold the sweep back, as the name
    // itself fits the form.
    auto live = TempDir::create_marked_in(dir(), form);
    ASSERT_TRUE(succeeded(live));
    write_text(live->path() / "package.zip", "live");

    fs::create_directories(dir() / "savoli-package-dead01" / "inner");
    write_text(dir() / "savoli-package-dead01" / "inner" / "package.zip", "dead");
    fs::create_directory(dir() / "outside");
    write_text(dir() / "outside" / "keep", "keep");
    // `link01` fits the form, so the name does not protect it. The sweep must neither remove the
    // link nor follow it into `outside`.
    fs::create_directory_symlink(dir() / "outside", dir() / "savoli-package-link01");
    fs::create_directory(dir() / "savoli-package-other");
    // Giving a folder to another user takes the right to change owners, which on Linux usually
    // means running as root; without it the test stops here.
    ASSERT_EQ(::chown((dir() / "savoli-package-other").c_str(), 65534, 65534), 0);
    // Seven characters after the prefix, where the form asks for six; the next name has a
    // different prefix.
    fs::create_directory(dir() / "savoli-package-longer1");
    fs::create_directory(dir() / "savoli-font-download-abc123");

    platform::remove_abandoned_temp_dirs(dir(), form);

    // symlink_status() looks at the entry itself, so even a dangling link left under this name
    // would count as present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir() / "savoli-package-dead01")));
    EXPECT_EQ(read_text(live->path() / "package.zip"), "live");
    EXPECT_TRUE(fs::is_symlink(dir() / "savoli-package-link01"));
    EXPECT_EQ(read_text(dir() / "outside" / "keep"), "keep");
    for (const char* name : {"savoli-package-other", "savoli-package-longer1", "savoli-font-download-abc123"}) {
        EXPECT_TRUE(fs::is_directory(dir() / name)) << name;
    }

    // Once its owner drops it, nothing marks the folder and it goes itself.
    const fs::path was_live = live->path();
    // Without keep() the assignment below would delete the folder, and the second sweep would have
    // nothing to prove. With it, the folder stays on disk unmarked, like one that was abandoned.
    live->keep();
    live = TempDir::create_in(dir(), TempName{"unrelated-", ""});
    platform::remove_abandoned_temp_dirs(dir(), form);
    EXPECT_FALSE(fs::exists(was_live));
}

TEST_F(TempTest, CreatingInAMissingFolderFailsWithTheSystemText) {
    auto temp = TempFile::create_in(dir() / "absent", TempName{"x", ""});
    ASSERT_FALSE(temp);
    // The parent is not created on demand: the system's ENOENT text comes back with its number, 2.
    EXPECT_EQ(temp.error().message, "No such file or directory (os error 2)");
}

}  // namespace
