// Reparse points on the hub's paths: the name-surrogate rule over the tags
// Windows reports, and a real link to a folder refused wherever it stands.
#include "platform/path_guard.h"

#include <gtest/gtest.h>

#include "file_access.h"
#include "scratch.h"
#include "windows_fixture.h"

namespace {

namespace fs = std::filesystem;
using platform::ReparseKind;
using platform_test::ScratchTest;

// Checks how reparse points are sorted and then refused. Two tests pass attributes and tags
// straight to reparse_kind and file_kind, without touching the disk. The fixture's tests make a
// real link or junction beside a plain folder tree and ask the guard about paths on either side.
// The guard's message depends on the kind of reparse point, so its text is compared and not just
// the refusal.
constexpr const char* links_refused = "Symbolic links are not allowed for managed applications";
constexpr const char* reparse_refused = "Reparse points are not allowed for managed applications";

TEST(ReparseKind, NameSurrogateTagsAreLinksAndOtherTagsAreOtherReparsePoints) {
    constexpr DWORD reparse = FILE_ATTRIBUTE_REPARSE_POINT;
    struct Case {
        const char* what;
        platform::OwnAttributes own;
        ReparseKind kind;
    };
    // The attribute is looked at first: without it a leftover tag means nothing. With it, bit
    // 0x20000000 of the tag decides. The symbolic link tag 0xA000000C has that bit and is a name
    // surrogate; the Unix socket tag 0x80000023 lacks it and is Other, as is a tag of 0.
    const Case cases[] = {
        {"plain folder", {FILE_ATTRIBUTE_DIRECTORY, 0}, ReparseKind::None},
        {"plain file, stale tag", {FILE_ATTRIBUTE_NORMAL, IO_REPARSE_TAG_SYMLINK}, ReparseKind::None},
        {"symbolic link", {reparse, IO_REPARSE_TAG_SYMLINK}, ReparseKind::NameSurrogate},
        {"junction", {reparse | FILE_ATTRIBUTE_DIRECTORY, IO_REPARSE_TAG_MOUNT_POINT}, ReparseKind::NameSurrogate},
        {"any tag with the surrogate bit", {reparse, 0x20000000}, ReparseKind::NameSurrogate},
        {"cloud file", {reparse, IO_REPARSE_TAG_CLOUD_1}, ReparseKind::Other},
        {"deduplicated file", {reparse, IO_REPARSE_TAG_DEDUP}, ReparseKind::Other},
        {"Unix socket", {reparse, IO_REPARSE_TAG_AF_UNIX}, ReparseKind::Other},
        {"no tag readable", {reparse | FILE_ATTRIBUTE_DIRECTORY, 0}, ReparseKind::Other},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::reparse_kind(c.own), c.kind) << c.what;
}

// An open file's status: a reparse point of any tag is no regular file.
TEST(ReparseKind, AnOpenReparsePointOfAnyTagIsNoRegularFile) {
    constexpr DWORD reparse = FILE_ATTRIBUTE_REPARSE_POINT;
    using platform::FileKind;
    struct Case {
        const char* what;
        platform::OwnAttributes own;
        FileKind kind;
    };
    // Here the surrogate bit makes no difference: the reparse attribute alone turns a file into
    // Other, so links and cloud files end up alike.
    const Case cases[] = {
        {"plain file", {FILE_ATTRIBUTE_NORMAL, 0}, FileKind::Regular},
        {"plain folder", {FILE_ATTRIBUTE_DIRECTORY, 0}, FileKind::Directory},
        {"symbolic link", {reparse, IO_REPARSE_TAG_SYMLINK}, FileKind::Other},
        {"cloud file", {reparse, IO_REPARSE_TAG_CLOUD_1}, FileKind::Other},
        {"deduplicated file", {reparse, IO_REPARSE_TAG_DEDUP}, FileKind::Other},
        {"Unix socket", {reparse, IO_REPARSE_TAG_AF_UNIX}, FileKind::Other},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::file_kind(c.own), c.kind) << c.what;
}

class WindowsPathGuardTest : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on
        // real/sub/file.
        ASSERT_TRUE(platform::create_directories(dir() / "real" / "sub"));
        write_text(dir() / "real" / "sub" / "file", "x");
    }

    // The refusal the name-surrogate rule gives for the link this system made.
    static std::string expected_refusal(const fs::path& link) {
        auto own = platform::own_attributes(link);
        EXPECT_TRUE(own) << own.error().message;
        // Systems differ in the link they make, so the expected text follows the tag found on
        // disk. If the attributes cannot be read, the check above has already failed the test and
        // the second text is only a filler.
        return own && platform::reparse_kind(*own) == ReparseKind::NameSurrogate ? links_refused : reparse_refused;
    }
};

TEST_F(WindowsPathGuardTest, ALinkToAFolderIsRefusedAsThePathOrAnyParent) {
    const platform_test::FolderLink link(dir() / "real", dir() / "link");
    // Any kind of link will do here, since the expected message is taken from the link itself.
    if (!link.made()) GTEST_SKIP() << "this system makes no link to a folder";
    const std::string refusal = expected_refusal(dir() / "link");
    struct Case {
        fs::path path;
        bool refused;
    };
    // A missing tail is no reason to refuse: real/sub/missing/deeper passes because the folders
    // that exist are plain, while link/sub/missing fails for the link above it. Joining "" adds a
    // trailing separator, which must not make the guard look at the link's target instead of the
    // link.
    const Case cases[] = {
        {dir() / "real" / "sub" / "file", false},
        {dir() / "real" / "sub" / "missing" / "deeper", false},
        {dir() / "link", true},
        {dir() / "link" / "", true},
        {dir() / "link" / "sub" / "file", true},
        {dir() / "link" / "sub" / "missing", true},
    };
    for (const Case& c : cases) {
        auto verdict = platform::reject_reparse_points(c.path);
        if (!c.refused) {
            // The streamed text is evaluated only when the check fails, so error() is not called
            // on a success.
            EXPECT_TRUE(verdict) << platform::path_to_utf8(c.path) << ": " << verdict.error().message;
            continue;
        }
        ASSERT_FALSE(verdict) << platform::path_to_utf8(c.path);
        EXPECT_EQ(verdict.error().message, refusal) << platform::path_to_utf8(c.path);
        EXPECT_TRUE(platform::has_reparse_point_up_to_root(c.path)) << platform::path_to_utf8(c.path);
    }
    // The counterpart: a plain folder is not blamed for the link that stands beside its parent.
    EXPECT_FALSE(platform::has_reparse_point_up_to_root(dir() / "real" / "sub"));
}

// Where the system makes junctions, one is a name surrogate and is refused
// as a link, also when the hub opens it without following it.
TEST_F(WindowsPathGuardTest, AJunctionIsASymbolicLinkToTheGuardAndToTheOpen) {
    const platform_test::FolderLink junction(dir() / "real", dir() / "junction");
    if (!junction.removable()) GTEST_SKIP() << "this system makes no junction (Wine 8 does not)";
    // The path ends below the junction, so the guard has to find it among the parents.
    auto verdict = platform::reject_reparse_points(dir() / "junction" / "sub");
    ASSERT_FALSE(verdict);
    EXPECT_EQ(verdict.error().message, links_refused);
    EXPECT_EQ(*platform::link_status(dir() / "junction"), platform::LinkKind::Symlink);
    // The two opens differ only in FinalLink. As the second succeeds on the same path, the refusal
    // comes from the junction and not from the target being a folder.
    EXPECT_FALSE(platform::File::open(dir() / "junction", {platform::OpenMode::ReadOnly, platform::FinalLink::Refuse}));
    EXPECT_TRUE(platform::File::open(dir() / "junction", {platform::OpenMode::ReadOnly, platform::FinalLink::Follow}));
}

}  // namespace
