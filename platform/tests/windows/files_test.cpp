// Files on Windows: UTF-16 names, create-new, renames with and without
// replacing, share modes, and the system's error texts with their kinds.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "counting_clock.h"
#include "file_access.h"
#include "platform/held_retry.h"
#include "platform/utf8.h"
#include "scratch.h"
#include "windows_fixture.h"

namespace {

namespace fs = std::filesystem;
using platform::FileErrorKind;
using platform::OpenMode;
using platform_test::open_as_another_program;
using platform_test::ScratchTest;

class WindowsFilesTest : public ScratchTest {
protected:
    // The conversion is explicit because a path built straight from a char string would be read in
    // the system's code page on Windows, not as UTF-8.
    fs::path thai(const char* utf8_name) const { return dir() / platform::path_from_utf8(utf8_name); }

    // Reads at most 1024 bytes, ample for the short texts here. A failure is recorded and gives an
    // empty string, so the caller's comparison fails too.
    static std::string read_back(const fs::path& path) {
        auto read = platform::read_all_capped(path, 1024);
        EXPECT_TRUE(read) << read.error().message;
        return read ? *read : std::string();
    }
};

// "โปรเจกต์" (project) and "ไฟล์งาน" (work file): three-byte UTF-8 letters,
// one UTF-16 unit each, with combining vowels.
constexpr const char* project_name = "\xE0\xB9\x82\xE0\xB8\x9B\xE0\xB8\xA3\xE0\xB9\x80\xE0\xB8\x88\xE0\xB8\x81"
                                     "\xE0\xB8\x95\xE0\xB9\x8C.rkproj";
// Seven letters, so 21 bytes in UTF-8 and 7 units in UTF-16.
constexpr const char* work_name = "\xE0\xB9\x84\xE0\xB8\x9F\xE0\xB8\xA5\xE0\xB9\x8C\xE0\xB8\x87\xE0\xB8\xB2\xE0\xB8\x99";

TEST_F(WindowsFilesTest, ThaiNamesRoundTripThroughCreateReadListAndRename) {
    const fs::path folder = thai(work_name);
    ASSERT_TRUE(platform::create_directories(folder / "sub"));
    // The 8 letters and the 7 characters of the ending are 31 bytes in UTF-8 and become 15 units.
    const fs::path file = folder / platform::path_from_utf8(project_name);
    // The system holds the name as UTF-16: one unit per Thai letter.
    EXPECT_EQ(file.filename().native().size(), 8U + 7U);
    {
        // The inner block ends the handle's life before the file is read back and renamed.
        auto created = platform::File::open(file, {OpenMode::CreateNew});
        ASSERT_TRUE(created) << created.error().message;
        ASSERT_TRUE(created->write_all(std::string_view("งาน")));
    }
    EXPECT_EQ(read_back(file), "งาน");

    auto listing = platform::list_directory(folder, 10);
    ASSERT_TRUE(listing) << listing.error().message;
    // A listing has no promised order. After sorting, "sub" comes first, because std::string
    // compares bytes as unsigned and 's' (0x73) is below 0xE0.
    std::sort(listing->names.begin(), listing->names.end());
    EXPECT_EQ(listing->names, (std::vector<std::string>{"sub", project_name}));

    const fs::path renamed = folder / "sub" / platform::path_from_utf8(std::string(work_name) + ".rkproj");
    // The target is in another folder, so this is a move as well as a rename.
    ASSERT_TRUE(platform::rename_no_replace(file, renamed));
    EXPECT_EQ(read_back(renamed), "งาน");
    EXPECT_EQ(platform::path_to_utf8(renamed.filename()), std::string(work_name) + ".rkproj");
    // A missing entry is a normal answer with the kind Missing, not an error, which is why the
    // result can be dereferenced directly.
    EXPECT_EQ(*platform::link_status(file), platform::LinkKind::Missing);
}

TEST_F(WindowsFilesTest, AnUnpairedSurrogateInANameIsListedAsNoUtf8AndStillNamesTheFile) {
    // 0xD800 needs a second half after it, but a full stop follows. NTFS accepts such a name
    // although it is not valid UTF-16.
    const std::wstring lone = std::wstring(L"request-") + static_cast<wchar_t>(0xD800) + L".json";
    auto created = platform::File::open(dir() / lone, {OpenMode::CreateNew});
    if (!created && platform_test::running_under_wine()) {
        GTEST_SKIP() << "Wine keeps names as UTF-8, which cannot hold an unpaired surrogate";
    }
    // Outside Wine a refused creation is a real failure, not a reason to skip.
    ASSERT_TRUE(created) << created.error().message;
    created->close();
    auto listing = platform::list_directory(dir(), 10);
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->names.size(), 1U);
    const std::string& name = listing->names[0];
    // The listed name fails strict UTF-8 validation, yet path_from_utf8 turns it back into the
    // same units. Anyone who replaced the odd bytes on the way would lose the file.
    EXPECT_FALSE(platform::utf8::is_valid(name));
    EXPECT_EQ(platform::path_from_utf8(name).native(), lone);
    // Converting the full path and converting the listed name must give the same bytes, so that
    // joined text still leads to the entry.
    EXPECT_EQ(platform::path_to_utf8(dir() / lone), platform::path_to_utf8(dir()) + "\\" + name);
}

TEST_F(WindowsFilesTest, CreateNewRefusesAnExistingNameAndLeavesItAlone) {
    write_text(dir() / "taken", "first");
    ASSERT_TRUE(platform::create_directory(dir() / "folder"));
    // A folder blocks the name just as a file does, with the same kind and the same system code.
    for (const char* name : {"taken", "folder"}) {
        auto file = platform::File::open(dir() / name, {OpenMode::CreateNew});
        ASSERT_FALSE(file) << name;
        EXPECT_EQ(file.error().kind, FileErrorKind::AlreadyExists) << name;
        EXPECT_EQ(file.error().call, "CreateFileW") << file.error().message;
        // 80 is ERROR_FILE_EXISTS, the code CreateFileW gives when CREATE_NEW meets an existing
        // name.
        EXPECT_TRUE(file.error().message.ends_with(" (os error 80)")) << file.error().message;
    }
    // Unchanged content shows that the refused open did not truncate the file.
    EXPECT_EQ(read_text(dir() / "taken"), "first");
}

TEST_F(WindowsFilesTest, ErrorsCarryTheCallTheSystemTextAndTheKind) {
    struct Case {
        const char* what;
        platform::FileError error;
        FileErrorKind kind;
        const char* ends_with;
    };
    // Must come before the table: its initialisers run the operations, and the listing case needs
    // this file to exist.
    write_text(dir() / "file", "x");
    const Case cases[] = {
        {"missing file", platform::File::open(dir() / "absent", {}).error(), FileErrorKind::NotFound, " (os error 2)"},
        {"missing folder", platform::File::open(dir() / "absent" / "f", {}).error(), FileErrorKind::NotFound,
         " (os error 3)"},
        {"rename of a missing file", platform::rename_replacing(dir() / "absent", dir() / "to").error(),
         FileErrorKind::NotFound, " (os error 2)"},
        {"listing a file", platform::list_directory(dir() / "file", 4).error(), FileErrorKind::Other,
         " (os error 267)"},
        {"removing a missing file", platform::remove_file(dir() / "absent").error(), FileErrorKind::NotFound,
         " (os error 2)"},
    };
    // Codes 2 (no such file) and 3 (no such folder on the way) share the kind NotFound. Code 267,
    // a folder operation on something that is not a folder, falls under Other.
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.kind, c.kind) << c.what;
        EXPECT_TRUE(c.error.message.ends_with(c.ends_with)) << c.what << ": " << c.error.message;
        // The system's own sentence alone; the call's name is kept beside it.
        EXPECT_EQ(c.error.message.find(": "), std::string::npos) << c.error.message;
        // There has to be some text before the code; a bare " (os error 2)" would pass the check
        // of the ending alone.
        EXPECT_GT(c.error.message.size(), std::string_view(c.ends_with).size()) << c.error.message;
        EXPECT_FALSE(c.error.call.empty()) << c.what;
    }
}

TEST_F(WindowsFilesTest, RenameReplacingReplacesTheTarget) {
    write_text(dir() / "current", "old");
    write_text(dir() / ".tmp1", "new");
    ASSERT_TRUE(platform::rename_replacing(dir() / ".tmp1", dir() / "current"));
    EXPECT_EQ(read_text(dir() / "current"), "new");
    // The source name must be gone: a copy that left it behind would also have put "new" in the
    // target.
    EXPECT_EQ(platform::link_status(dir() / ".tmp1").value(), platform::LinkKind::Missing);

    ASSERT_TRUE(platform::write_file_replacing(dir() / "current", "newest"));
    EXPECT_EQ(read_text(dir() / "current"), "newest");
    // The listing holds "current" alone, so write_file_replacing left no temporary file beside the
    // target.
    auto listing = platform::list_directory(dir(), 4);
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->names, std::vector<std::string>{"current"});
}

TEST_F(WindowsFilesTest, RenameWithoutReplacingRefusesAClashAndKeepsBoth) {
    write_text(dir() / "a.part", "new");
    write_text(dir() / "a.json", "old");
    auto moved = platform::rename_no_replace(dir() / "a.part", dir() / "a.json");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().kind, FileErrorKind::AlreadyExists);
    // This call takes its refusal from MoveFileExW itself, not from an earlier look at the target,
    // which another program could outdate.
    EXPECT_EQ(moved.error().call, "MoveFileExW") << moved.error().message;
    EXPECT_EQ(read_text(dir() / "a.part"), "new");
    EXPECT_EQ(read_text(dir() / "a.json"), "old");
}

// The hub's handles share reading, writing and deletion: while it holds a
// file, others may still read, change, rename and delete it.
TEST_F(WindowsFilesTest, TheHubsHandlesLetOthersReadWriteRenameAndDelete) {
    struct Case {
        const char* what;
        platform::OpenOptions options;
    };
    const Case cases[] = {
        {"reading", {OpenMode::ReadOnly}},
        {"a lock file", {OpenMode::OpenOrCreate, platform::FinalLink::Refuse}},
        {"a new file", {OpenMode::CreateNew}},
    };
    for (const Case& c : cases) {
        // Each case uses the same name. The rename and deletion at the end of a pass free it
        // again, which the CreateNew case depends on.
        const fs::path path = dir() / "held";
        // Only the read-only case needs a file beforehand; CreateNew would be refused by one, and
        // OpenOrCreate makes its own.
        if (c.options.mode == OpenMode::ReadOnly) write_text(path, "x");
        auto held = platform::File::open(path, c.options);
        ASSERT_TRUE(held) << c.what << ": " << held.error().message;
        {
            // Windows checks sharing both ways: this access against what the held handle shares,
            // and the held handle's access against what is shared here. Full sharing on this side
            // leaves only the hub's share mode under test.
            const auto other = open_as_another_program(path, GENERIC_READ | GENERIC_WRITE,
                                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
            EXPECT_TRUE(other.valid()) << c.what << ": " << GetLastError();
        }
        // The hub's handle is still open here. Both this rename and the deletion below need it to
        // share deletion.
        EXPECT_TRUE(MoveFileExW(path.c_str(), (dir() / "moved").c_str(), 0)) << c.what << ": " << GetLastError();
        EXPECT_TRUE(DeleteFileW((dir() / "moved").c_str())) << c.what << ": " << GetLastError();
    }
}

// A program that holds a file without sharing it keeps the hub out, and the
// hub says why instead of waiting.
TEST_F(WindowsFilesTest, AFileHeldWithoutSharingIsRefusedWithTheSharingViolation) {
    write_text(dir() / "exclusive", "x");
    // A share mode of 0 refuses every further open for reading, writing or deletion while this
    // handle lives.
    const auto editor = open_as_another_program(dir() / "exclusive", GENERIC_READ | GENERIC_WRITE, 0);
    ASSERT_TRUE(editor.valid());
    for (auto mode : {OpenMode::ReadOnly, OpenMode::OpenOrCreate}) {
        auto refused = platform::File::open(dir() / "exclusive", {mode});
        ASSERT_FALSE(refused);
        // 32 is ERROR_SHARING_VIOLATION, and it must reach the message for either mode.
        EXPECT_TRUE(refused.error().message.ends_with(" (os error 32)")) << refused.error().message;
    }
    auto removed = platform::remove_file(dir() / "exclusive");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().call, "DeleteFileW") << removed.error().message;
    // A writer that lets others read still lets the hub read, but not write.
    const auto writer = open_as_another_program(dir() / "shared-read", GENERIC_WRITE, FILE_SHARE_READ);
    ASSERT_TRUE(writer.valid());
    // This works only because the reading handle also shares writing: the other program already
    // has write access, and an open that did not share it would be refused.
    EXPECT_TRUE(platform::File::open(dir() / "shared-read", {OpenMode::ReadOnly}));
    // OpenOrCreate asks for write access as well, which the writer does not share.
    EXPECT_FALSE(platform::File::open(dir() / "shared-read", {OpenMode::OpenOrCreate}));
}

TEST_F(WindowsFilesTest, StatusTellsKindSizeAndWhenTheFileChanged) {
    write_text(dir() / "five", "12345");
    // OpenOrCreate keeps what an existing file holds, hence the size of 5 below.
    auto file = platform::File::open(dir() / "five", {OpenMode::OpenOrCreate});
    ASSERT_TRUE(file);
    auto before = file->status();
    ASSERT_TRUE(before) << before.error().message;
    EXPECT_TRUE(before->is_regular());
    EXPECT_EQ(before->size, 5U);
    // Without the seek the write would start at offset 0, replace the "1" and leave the size at 5.
    ASSERT_TRUE(file->seek_to(5));
    ASSERT_TRUE(file->write_all(std::string_view("6")));
    ASSERT_TRUE(file->flush_to_disk());
    auto after = file->status();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->size, 6U);
    // The file's identity stays the same while the stamp as a whole differs, so a caller can tell
    // a changed file from another file under the same name.
    EXPECT_EQ(after->stamp.file_id, before->stamp.file_id);
    EXPECT_NE(after->stamp, before->stamp);

    // The default options open a folder too, and status then reports it as one.
    auto folder = platform::File::open(dir(), {});
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_TRUE(folder->status()->is_directory());
}

// The extended-length form, which names every entry whatever its name.
TEST_F(WindowsFilesTest, FinalPathIsTheExtendedLengthForm) {
    const fs::path folder = thai(work_name);
    ASSERT_TRUE(platform::create_directories(folder));
    write_text(folder / "a.rkproj", "x");
    // The first spelling has a "." step that must disappear; the second is already in extended
    // form and must not get a second prefix.
    for (const fs::path& given : {folder / "." / "a.rkproj", fs::path(L"\\\\?\\" + (folder / "a.rkproj").native())}) {
        auto resolved = platform::final_path(given);
        ASSERT_TRUE(resolved) << resolved.error().message;
        const std::wstring& text = resolved->native();
        EXPECT_TRUE(text.starts_with(L"\\\\?\\")) << platform::path_to_utf8(*resolved);
        // The prefix takes positions 0 to 3 and the drive letter position 4, so ":\\" must start
        // at 5. This pins the drive-letter form, not a volume or network name.
        EXPECT_EQ(text.substr(5, 2), L":\\") << platform::path_to_utf8(*resolved);
        EXPECT_TRUE(text.ends_with(L"\\" + platform::path_from_utf8(work_name).native() + L"\\a.rkproj"))
            << platform::path_to_utf8(*resolved);
        EXPECT_EQ(read_back(*resolved), "x");
    }
    // The path is resolved through the entry itself, so a name that does not exist is an error,
    // not a path worked out from text.
    auto missing = platform::final_path(dir() / "missing.rkproj");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, FileErrorKind::NotFound);
}

// A name the plain form would read as something else (a device name, a
// trailing dot) keeps the extended-length form wherever this system would:
// the path given always opens the file itself.
TEST_F(WindowsFilesTest, FinalPathAlwaysNamesTheFileItself) {
    const wchar_t* const names[] = {L"con", L"aux.txt", L"notes."};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        // A folder for each name, so the listing below holds exactly one entry.
        const fs::path folder = dir() / std::to_string(i);
        ASSERT_TRUE(platform::create_directories(folder));
        // The prefix switches off Windows' own rewriting of names, so "con" is no device and
        // "notes." keeps its dot. It also switches off resolving against the current folder, which
        // is why the folder is made absolute first.
        const fs::path file(L"\\\\?\\" + fs::absolute(folder).native() + L"\\" + names[i]);
        SCOPED_TRACE(platform::path_to_utf8(file));
        {
            auto created = platform::File::open(file, {OpenMode::CreateNew});
            ASSERT_TRUE(created) << created.error().message;
            ASSERT_TRUE(created->write_all(std::string_view("inside")));
        }
        // As the folder holds it.
        auto listing = platform::list_directory(folder, 10);
        ASSERT_TRUE(listing) << listing.error().message;
        ASSERT_EQ(listing->names.size(), 1U);
        // The skip leaves the whole test, not just this pass. The name with the trailing dot is
        // the last in the list, so the others have been checked by then.
        if (listing->names[0].ends_with('.') && platform_test::running_under_wine()) {
            GTEST_SKIP() << "Wine's final name of an entry drops its trailing dot";
        }
        auto resolved = platform::final_path(file);
        ASSERT_TRUE(resolved) << resolved.error().message;
        // Compared with the name as listed, not with names[i], so the check follows what the
        // folder really holds.
        EXPECT_TRUE(resolved->native().ends_with(L"\\" + platform::path_from_utf8(listing->names[0]).native()))
            << platform::path_to_utf8(*resolved);
        // Reading through the resolved path proves it leads to this file and not to a device or to
        // a name without the dot.
        EXPECT_EQ(read_back(*resolved), "inside") << platform::path_to_utf8(*resolved);
    }
}

// Past MAX_PATH the plain form no longer names the entry. Wine names an open
// entry only within MAX_PATH and answers ERROR_MORE_DATA however large the
// buffer: a failure once the buffer holds the longest path, never a buffer
// grown without end.
TEST_F(WindowsFilesTest, FinalPathPastMaxPathIsTheExtendedFormOrAnErrorUnderWine) {
    // The prefix lets the calls below go past MAX_PATH. Each pass of the loop adds 41 units, a
    // separator and 40 letters, until the path has at least 300 (260 + 40), while each single name
    // stays well under the file system's own limit.
    fs::path deep(L"\\\\?\\" + fs::absolute(dir()).native());
    while (deep.native().size() < MAX_PATH + 40) deep /= std::wstring(40, L'd');
    ASSERT_TRUE(platform::create_directories(deep));
    write_text(deep / "a.rkproj", "x");
    auto resolved = platform::final_path(deep / "a.rkproj");
    if (platform_test::running_under_wine()) {
        // The message dereferences the result, which is fine here because it is built only when
        // the result holds a path.
        ASSERT_FALSE(resolved) << platform::path_to_utf8(*resolved);
        EXPECT_EQ(resolved.error().call, "GetFinalPathNameByHandleW") << resolved.error().message;
        EXPECT_NE(resolved.error().message.find("(os error 234)"), std::string::npos) << resolved.error().message;
        return;
    }
    ASSERT_TRUE(resolved) << resolved.error().message;
    EXPECT_TRUE(resolved->native().starts_with(L"\\\\?\\")) << platform::path_to_utf8(*resolved);
    // The ending shows that the long path came back whole, not cut at a buffer's size.
    EXPECT_TRUE(resolved->native().ends_with(L"\\a.rkproj")) << platform::path_to_utf8(*resolved);
}

TEST_F(WindowsFilesTest, FoldersAreCreatedWithTheirParentsAndRemovedWithTheirContents) {
    const fs::path deep = thai(work_name) / "a" / "b";
    ASSERT_TRUE(platform::create_directories(deep));
    // Repeated on purpose: create_directories accepts folders that already exist, while
    // create_directory below reports the same folder as AlreadyExists.
    ASSERT_TRUE(platform::create_directories(deep));
    write_text(deep / "f", "x");
    auto again = platform::create_directory(deep);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, FileErrorKind::AlreadyExists);
    // "f" is a file, so nothing can be created below it, and this must not count as already
    // existing.
    EXPECT_FALSE(platform::create_directories(deep / "f" / "below"));

    // An open file inside does not keep the tree: the hub's handles share deletion.
    auto open_inside = platform::File::open(deep / "f", {});
    ASSERT_TRUE(open_inside);
    open_inside->close();
    ASSERT_TRUE(platform::remove_tree(thai(work_name)));
    EXPECT_EQ(*platform::link_status(thai(work_name)), platform::LinkKind::Missing);
    // Removing a tree that is already gone succeeds, so a removal can be repeated.
    EXPECT_TRUE(platform::remove_tree(thai(work_name)));
}

TEST_F(WindowsFilesTest, ALinkToAFolderIsNeverFollowedAndGoesAsItself) {
    ASSERT_TRUE(platform::create_directories(dir() / "outside"));
    write_text(dir() / "outside" / "precious", "keep");
    ASSERT_TRUE(platform::create_directories(dir() / "tree" / "sub"));
    write_text(dir() / "tree" / "sub" / "file", "x");
    // One link lies inside the tree that is removed, the other is removed directly. Both lead to
    // the folder with the file that must survive.
    const platform_test::FolderLink inner(dir() / "outside", dir() / "tree" / "sub" / "link");
    const platform_test::FolderLink top(dir() / "outside", dir() / "top-link");
    if (!inner.made() || !top.made()) GTEST_SKIP() << "this system makes no link to a folder";

    // Both removals run before any check, so the test for the surviving file counts even on a
    // system where a removal fails.
    const auto removed_tree = platform::remove_tree(dir() / "tree");
    const auto removed_top = platform::remove_file(dir() / "top-link");
    EXPECT_EQ(read_text(dir() / "outside" / "precious"), "keep");
    if (!inner.removable()) return;  // Wine cannot remove a Unix link as itself, and says so
    ASSERT_TRUE(removed_tree) << removed_tree.error().message;
    ASSERT_TRUE(removed_top) << removed_top.error().message;
    EXPECT_EQ(*platform::link_status(dir() / "tree"), platform::LinkKind::Missing);
    EXPECT_EQ(*platform::link_status(dir() / "top-link"), platform::LinkKind::Missing);
}

TEST_F(WindowsFilesTest, ATreeGoesWithItsReadOnlyFiles) {
    ASSERT_TRUE(platform::create_directories(dir() / "tree" / "sub"));
    write_text(dir() / "tree" / "sub" / "locked", "x");
    write_text(dir() / "tree" / "top", "x");
    // One file at the top and one in a subfolder, so the handling of the attribute has to reach
    // every level.
    for (const char* name : {"sub/locked", "top"}) {
        // A plain DeleteFileW refuses a file with this attribute, so remove_tree has to get past
        // it by itself.
        ASSERT_TRUE(SetFileAttributesW((dir() / "tree" / name).c_str(), FILE_ATTRIBUTE_READONLY)) << name;
    }
    auto removed = platform::remove_tree(dir() / "tree");
    EXPECT_TRUE(removed) << removed.error().message;
    EXPECT_EQ(*platform::link_status(dir() / "tree"), platform::LinkKind::Missing);
}

// A scanner opens a file it saw written for a moment, without sharing its
// deletion: the removal waits a little for it to let go, then gives up
// with the system's text.
TEST_F(WindowsFilesTest, AFileHeldForAMomentGoesOnceLetGoAndOneHeldOnStops) {
    const DWORD no_deletion = FILE_SHARE_READ | FILE_SHARE_WRITE;
    ASSERT_TRUE(platform::create_directories(dir() / "tree"));
    write_text(dir() / "tree" / "scanned", "x");
    // An optional, so that the clock's callback can close the handle while remove_tree is still
    // running.
    std::optional<platform_test::RawHandle> brief;
    brief.emplace(CreateFileW((dir() / "tree" / "scanned").c_str(), GENERIC_READ, no_deletion, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(brief->valid());
    // The callback gets the number of the reading and lets the file go at the third. The removal
    // therefore has to fail, read the clock again and retry before it can succeed, with no real
    // program or timing involved.
    const platform_test::CountingClock releasing([&](int reading) {
        if (reading == 3) brief.reset();
    });
    auto removed = platform::remove_tree(dir() / "tree", releasing);
    // If the handle is still there, remove_tree finished before the third reading and the retry
    // was not exercised.
    EXPECT_FALSE(brief.has_value()) << "removed without the retry";
    EXPECT_TRUE(removed) << removed.error().message;
    EXPECT_EQ(*platform::link_status(dir() / "tree"), platform::LinkKind::Missing);

    ASSERT_TRUE(platform::create_directories(dir() / "tree"));
    write_text(dir() / "tree" / "scanned", "x");
    // Stays open to the end of the test, so no retry can succeed.
    const platform_test::RawHandle lasting = open_as_another_program(dir() / "tree" / "scanned", GENERIC_READ, no_deletion);
    // Keeps the number of the latest reading, which is the total once remove_tree returns.
    int readings = 0;
    const platform_test::CountingClock counting([&](int reading) { readings = reading; });
    auto refused = platform::remove_tree(dir() / "tree", counting);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, FileErrorKind::Held);
    EXPECT_TRUE(refused.error().message.ends_with("(os error 32)")) << refused.error().message;
    // 2000 ms divided by 100 ms gives 20. Fewer readings would mean that the removal gave up
    // early.
    EXPECT_GE(readings, 20) << "two seconds of 100 ms readings";
}

// What the system is asked for, through the layer's seam: the POSIX forms
// first, the older calls where a system answers that it lacks them.
TEST_F(WindowsFilesTest, DeletionAndReplacementAskForThePosixFormsFirst) {
    struct Call {
        int information_class;
        DWORD flags;
        std::wstring name;
    };
    std::vector<Call> calls;
    std::vector<DWORD> moves;
    // The lambdas capture this by reference, so each case below changes the simulated system by
    // assigning it.
    DWORD answer = ERROR_SUCCESS;
    const platform::FileCalls recording{
        [&](HANDLE, FILE_INFO_BY_HANDLE_CLASS information, void* data, DWORD) -> BOOL {
            Call call{static_cast<int>(information), 0, {}};
            if (information == static_cast<FILE_INFO_BY_HANDLE_CLASS>(22)) {
                const auto* rename = static_cast<const FILE_RENAME_INFO*>(data);
                call.flags = rename->Flags;
                // FileNameLength counts bytes, so it is divided by the size of a unit: a name of
                // 10 letters is stored as 20. The length is used because the name need not end in
                // a null.
                call.name.assign(rename->FileName, rename->FileNameLength / sizeof(wchar_t));
            } else if (information == static_cast<FILE_INFO_BY_HANDLE_CLASS>(21)) {
                // For this class the data begins with its flags, a single DWORD. Other classes
                // leave flags at 0 in the record.
                call.flags = *static_cast<const DWORD*>(data);
            }
            calls.push_back(call);
            // Only the first call of each operation is answered so.
            const bool refused = calls.size() == 1 && answer != ERROR_SUCCESS;
            // Set last before returning, because the caller learns the reason for a FALSE from
            // GetLastError.
            SetLastError(refused ? answer : ERROR_SUCCESS);
            return refused ? FALSE : TRUE;
        },
        [&](const wchar_t*, const wchar_t*, DWORD flags) -> BOOL {
            moves.push_back(flags);
            return TRUE;
        }};
    write_text(dir() / "from", "x");
    write_text(dir() / "file", "x");
    // A real handle, with the right to delete, for delete_opened to pass on; the recorder keeps
    // the file from actually going.
    const platform_test::RawHandle file(
        CreateFileW((dir() / "file").c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 7, nullptr,
                    OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file.valid());

    struct Case {
        const char* what;
        DWORD answer;
        std::vector<int> classes;  // FileRenameInfoEx 22, FileDispositionInfoEx 21, FileDispositionInfo 4
        std::vector<DWORD> moves;
        bool succeeds;
    };
    // Only the answer that the form is unknown leads to MoveFileExW. Access denied means the
    // system knows the form but the target is held, so the older call is not tried and the error
    // is returned.
    const Case renames[] = {
        {"POSIX rename", ERROR_SUCCESS, {22}, {}, true},
        {"a system without it", ERROR_INVALID_PARAMETER, {22}, {MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH}, true},
        {"a held target", ERROR_ACCESS_DENIED, {22}, {}, false},
    };
    for (const Case& c : renames) {
        calls.clear();
        moves.clear();
        answer = c.answer;
        auto renamed = platform::rename_replacing_with(recording, dir() / "from", dir() / "to");
        EXPECT_EQ(renamed.ok(), c.succeeds) << c.what;
        if (!renamed) {
            EXPECT_EQ(renamed.error().kind, FileErrorKind::Held) << c.what;
        }
        // One call in each case, also with the fallback, since MoveFileExW goes through the other
        // function and lands in moves.
        ASSERT_EQ(calls.size(), 1U) << c.what;
        EXPECT_EQ(calls[0].information_class, 22) << c.what;
        EXPECT_EQ(calls[0].flags, DWORD{FILE_RENAME_FLAG_POSIX_SEMANTICS | FILE_RENAME_FLAG_REPLACE_IF_EXISTS}) << c.what;
        // The system gets the target as a full path, so the result does not depend on the current
        // folder.
        EXPECT_EQ(calls[0].name, fs::absolute(dir() / "to").native()) << c.what;
        EXPECT_EQ(moves, c.moves) << c.what;
    }
    const Case deletions[] = {
        {"POSIX deletion", ERROR_SUCCESS, {21}, {}, true},
        {"a system without it", ERROR_INVALID_PARAMETER, {21, 4}, {}, true},
        {"a system without it on another file system", ERROR_INVALID_FUNCTION, {21, 4}, {}, true},
    };
    // moves is neither cleared nor compared here: a deletion has its fallback in the older
    // information class, {21, 4}, on the same handle.
    for (const Case& c : deletions) {
        calls.clear();
        answer = c.answer;
        auto deleted = platform::delete_opened(recording, file.get());
        EXPECT_EQ(deleted.ok(), c.succeeds) << c.what;
        std::vector<int> classes;
        for (const Call& call : calls) classes.push_back(call.information_class);
        EXPECT_EQ(classes, c.classes) << c.what;
        ASSERT_FALSE(calls.empty()) << c.what;
        // The read-only flag is part of the first request, so such a file needs no separate change
        // of its attributes where the POSIX form exists.
        EXPECT_EQ(calls[0].flags, DWORD{FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                                        FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE})
            << c.what;
    }
}

// A scanner or an indexer holds a file with full sharing for a moment after
// a write: Windows' POSIX rename replaces it all the same, MoveFileExW is
// refused. Wine 8 has no POSIX rename (it answers ERROR_INVALID_PARAMETER),
// and its MoveFileExW refuses as Windows' does.
TEST_F(WindowsFilesTest, ATargetAnotherProgramHoldsIsReplacedWhereTheSystemHasPosixRenames) {
    write_text(dir() / "current", "old");
    write_text(dir() / ".tmp1", "new");
    // Even with reading, writing and deletion shared, this open handle is enough to make the older
    // rename fail.
    const platform_test::RawHandle held = open_as_another_program(dir() / "current", GENERIC_READ, 7);
    ASSERT_TRUE(held.valid());
    auto replaced = platform::rename_replacing(dir() / ".tmp1", dir() / "current");
    if (platform_test::running_under_wine()) {
        ASSERT_FALSE(replaced);
        // Code 5 is access denied, yet the kind is Held, so a caller can treat it like a sharing
        // violation and try again later.
        EXPECT_EQ(replaced.error().kind, FileErrorKind::Held);
        EXPECT_EQ(replaced.error().call, "MoveFileExW");
        EXPECT_TRUE(replaced.error().message.ends_with(" (os error 5)")) << replaced.error().message;
        return;
    }
    ASSERT_TRUE(replaced) << replaced.error().message;
    // Read by name while the other program still has its handle, so the name already leads to the
    // new file.
    EXPECT_EQ(read_text(dir() / "current"), "new");
}

}  // namespace
