/*
 * Runs the platform file functions against a real scratch folder and checks each outcome twice
 * where it can: by the returned result, and by looking at the disk through separate helpers. Most
 * tests prepare files, links or folders, make one call, then confirm both what changed and what
 * had to stay untouched. Error texts are compared exactly, so they depend on Linux error numbers
 * and wording. Cases that could hang or need another user run under a time guard or in a child
 * process.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "bounded_run.h"
#include "child.h"
#include "result_checks.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using platform::FileErrorKind;
using platform::LinkKind;
using platform::OpenMode;
using platform::OpenOptions;
using platform_test::ScratchTest;

class FilesTest : public ScratchTest {};

// The directory iterator returns entries in no fixed order, so the names are sorted to compare
// with a literal list. Hidden names are included, which is how a leftover temporary file shows up
// as an extra entry.
std::vector<std::string> sorted_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(FilesTest, CreateNewRefusesAnExistingNameAndLeavesItAlone) {
    const auto path = dir() / "taken";
    write_text(path, "first");
    // Exclusive creation fails on a name that is taken, before anything is written, so the old
    // text must survive the refusal.
    auto file = platform::File::open(path, {OpenMode::CreateNew});
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().kind, FileErrorKind::AlreadyExists);
    EXPECT_EQ(file.error().message, "File exists (os error 17)");
    EXPECT_EQ(file.error().call, "open") << "the call stays beside the text, for a developer";
    EXPECT_EQ(read_text(path), "first");
}

TEST_F(FilesTest, CreateNewGivesTheRequestedPermissions) {
    const auto path = dir() / "new";
    // The mode passes through the process umask, which can only clear bits: 0600 under a umask of
    // 022 is still 0600. A file made with a wider default would show group or other bits in the
    // check below.
    auto file = platform::File::open(path, {OpenMode::CreateNew, platform::FinalLink::Follow, 0600});
    ASSERT_TRUE(succeeded(file));
    ASSERT_TRUE(succeeded(file->write_all(std::string_view("data"))));
    ASSERT_TRUE(succeeded(file->flush_to_disk()));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_text(path), "data");
}

TEST_F(FilesTest, OpenOrCreateKeepsExistingContents) {
    const auto path = dir() / "lock";
    {
        // The inner block ends the first handle's life before the reopen, so the second open meets
        // a finished file and not one still in use.
        auto created = platform::File::open(path, {OpenMode::OpenOrCreate});
        ASSERT_TRUE(succeeded(created));
        ASSERT_TRUE(succeeded(created->write_all(std::string_view("kept"))));
    }
    auto reopened = platform::File::open(path, {OpenMode::OpenOrCreate});
    ASSERT_TRUE(succeeded(reopened));
    // A size of 4 right after the reopen shows that opening neither truncated the file nor created
    // a fresh one.
    EXPECT_EQ(reopened->status()->size, 4U);
    EXPECT_EQ(read_text(path), "kept");
}

TEST_F(FilesTest, RefusingAFinalLinkOpensNoLinkedFile) {
    write_text(dir() / "target", "x");
    fs::create_symlink(dir() / "target", dir() / "link");
    // Both modes are tried because one of them may create a file: the refusal must hold there too,
    // and not turn into opening or creating the link's target.
    for (auto mode : {OpenMode::ReadOnly, OpenMode::OpenOrCreate}) {
        SCOPED_TRACE(mode == OpenMode::ReadOnly ? "read-only" : "open or create");
        auto refused = platform::File::open(dir() / "link", {mode, platform::FinalLink::Refuse});
        EXPECT_FALSE(refused);
        if (refused) continue;
        EXPECT_EQ(refused.error().message, "Too many levels of symbolic links (os error 40)");
        // The same path and mode succeed once links may be followed, so the refusal above came
        // from the link itself and not from the target or its rights.
        EXPECT_TRUE(succeeded(platform::File::open(dir() / "link", {mode, platform::FinalLink::Follow})));
    }
    // Create-new never follows a link, even to a missing target.
    fs::create_symlink(dir() / "missing", dir() / "dangling");
    // The link's own name counts as taken although it leads nowhere, hence AlreadyExists and not
    // NotFound. Had the link been followed, the file "missing" would now exist.
    auto created = platform::File::open(dir() / "dangling", {OpenMode::CreateNew});
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().kind, FileErrorKind::AlreadyExists);
    EXPECT_FALSE(fs::exists(dir() / "missing"));
}

TEST_F(FilesTest, OpeningAMissingFileCarriesTheSystemText) {
    // Default options do not create: an absent name is an error, with the kind for code to branch
    // on and the text for people.
    auto file = platform::File::open(dir() / "absent", {});
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().kind, FileErrorKind::NotFound);
    EXPECT_EQ(file.error().message, "No such file or directory (os error 2)");
    // A file failure passes on as a plain error.
    auto forwarded = [&]() -> platform::Result<int> { return file.failure(); }();
    // The conversion from a file error to the general error type drops the kind but must keep both
    // the text and the name of the failed call.
    EXPECT_EQ(forwarded.error().message, "No such file or directory (os error 2)");
    EXPECT_EQ(forwarded.error().call, "open");
}

TEST_F(FilesTest, StatusOfTheHandleTellsKindAndSize) {
    write_text(dir() / "five", "12345");
    auto file = platform::File::open(dir() / "five", {});
    ASSERT_TRUE(succeeded(file));
    auto status = file->status();
    ASSERT_TRUE(succeeded(status));
    EXPECT_TRUE(status->is_regular());
    EXPECT_FALSE(status->is_directory());
    EXPECT_EQ(status->size, 5U);

    // Opening a folder with default options succeeds, so a caller that needs a plain file has to
    // ask the handle's status; a successful open does not prove it.
    auto folder = platform::File::open(dir(), {});
    ASSERT_TRUE(succeeded(folder));
    EXPECT_TRUE(folder->status()->is_directory());
}

// Each case runs its open under a ten-second limit. If the open blocks, the guard's last callback
// opens the FIFO for writing, which releases the reader so that the test can fail instead of
// hanging.
TEST_F(FilesTest, OpeningAFifoNeverWaitsForItsWriter) {
    const fs::path fifo = dir() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        OpenOptions options;
    };
    const Case cases[] = {
        {"by default", {}},
        {"told never to wait", {.final_link = platform::FinalLink::Refuse, .wait = platform::OpenWait::Never}},
    };
    for (const Case& c : cases) {
        // The result starts out as a failure, so an open that fails inside the lambda is reported
        // below and cannot pass for a valid status.
        platform::Result<platform::FileStatus, platform::FileError> status = platform::fail(platform::FileError{});
        // A FIFO opened for reading waits for a writer; the guard plays one.
        const bool ended = platform_test::ends_within(
            [&] {
                auto file = platform::File::open(fifo, c.options);
                if (file) status = file->status();
            },
            std::chrono::seconds(10), [&] { platform_test::visit_fifo_as_writer(fifo); });
        EXPECT_TRUE(ended) << c.name << ": the open waited for a writer";
        if (!ended) continue;
        EXPECT_TRUE(succeeded(status)) << c.name;
        if (!status) continue;
        // The reader tells it from a file by what the opened handle is.
        EXPECT_EQ(status->kind, platform::FileKind::Other) << c.name;
    }
}

// One row of the read-limit table: a file of size bytes, read with the given cap, is either
// returned whole or refused.
struct CapCase {
    std::size_t size;
    std::size_t cap;
    bool accepted;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// CapCase. Without it, a failing case would be printed as raw bytes.
void PrintTo(const CapCase& c, std::ostream* out) { *out << c.size << " bytes, cap " << c.cap; }

class ReadCapTest : public ScratchTest, public ::testing::WithParamInterface<CapCase> {};

// The cap is inclusive. With a cap of 96, a file of 96 bytes is returned whole and one of 97 is
// refused; a refused read gives an error, never the first 96 bytes. The message has no system
// error number because no system call failed.
TEST_P(ReadCapTest, ReadsUpToTheCapAndRefusesMore) {
    const auto [size, cap, accepted] = GetParam();
    const std::string text(size, 'r');
    write_text(dir() / "f", text);
    auto read = platform::read_all_capped(dir() / "f", cap);
    if (accepted) {
        ASSERT_TRUE(succeeded(read));
        EXPECT_EQ(*read, text);
    } else {
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind, FileErrorKind::TooLarge);
        EXPECT_EQ(read.error().message, "File is larger than its read limit");
    }
}

// The rows sit on and next to each limit. A cap of 0 still accepts an empty file and refuses a
// single byte, and the 200,000 pair repeats the boundary at a larger size.
INSTANTIATE_TEST_SUITE_P(Sizes, ReadCapTest,
                         ::testing::Values(CapCase{0, 0, true}, CapCase{1, 0, false}, CapCase{96, 96, true},
                                           CapCase{97, 96, false}, CapCase{95, 96, true},
                                           CapCase{200'000, 200'000, true}, CapCase{200'001, 200'000, false}));

TEST(ReadCap, StopsAtTheCapWhenTheSizeSaysNothing) {
    // A device reports size 0 and never ends; the read must stop at cap + 1.
    auto read = platform::read_all_capped("/dev/zero", 100'000);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, FileErrorKind::TooLarge);
}

TEST_F(FilesTest, ReplacingWriteCreatesAndReplacesWithoutStrayFiles) {
    const auto path = dir() / "record.json";
    ASSERT_TRUE(succeeded(platform::write_file_replacing(path, "old")));
    EXPECT_EQ(read_text(path), "old");
    ASSERT_TRUE(succeeded(platform::write_file_replacing(path, "new contents")));
    EXPECT_EQ(read_text(path), "new contents");
    // The folder holds exactly one name after two writes, so neither the creating nor the
    // replacing write left its temporary file behind.
    EXPECT_EQ(sorted_names(dir()), std::vector<std::string>{"record.json"});
}

// A write killed between its temporary file and the rename leaves that file;
// the next write there removes such files, and only the user's own plain ones.
TEST_F(FilesTest, ReplacingWriteRemovesTheTemporaryFilesThatKilledWritesLeft) {
    const auto path = dir() / "record.json";
    ASSERT_TRUE(succeeded(platform::write_file_replacing(path, "old")));
    // Both names have six characters after ".tmp", the form that the next write clears away. The
    // entries that follow each miss one condition: ".tmpLonger7" has seven characters, "notes.tmp"
    // has another shape, ".tmpFoldr1" is a folder and ".tmpLinked" is a symbolic link.
    write_text(dir() / ".tmpAb12Cd", "killed");
    write_text(dir() / ".tmp9zY8xW", "killed");
    write_text(dir() / ".tmpLonger7", "not of the form");
    write_text(dir() / "notes.tmp", "mine");
    fs::create_directory(dir() / ".tmpFoldr1");
    fs::create_directory(dir() / "outside");
    write_text(dir() / "outside" / "keep", "keep");
    fs::create_symlink(dir() / "outside" / "keep", dir() / ".tmpLinked");

    ASSERT_TRUE(succeeded(platform::write_file_replacing(path, "new")));
    EXPECT_EQ(read_text(path), "new");
    // Only the two killed files are gone. The link with a matching name stays as well, since the
    // link itself is examined and not the plain file it points at.
    EXPECT_EQ(sorted_names(dir()), (std::vector<std::string>{".tmpFoldr1", ".tmpLinked", ".tmpLonger7", "notes.tmp",
                                                              "outside", "record.json"}));
    EXPECT_EQ(read_text(dir() / "outside" / "keep"), "keep");
}

TEST_F(FilesTest, ReaderSeesOnlyWholeVersionsDuringReplacement) {
    const auto path = dir() / "record";
    // The two versions differ in both letter and length, 262,144 against 307,200 bytes, so a
    // mixture, a short read or an empty file equals neither of them.
    const std::string first(256 * 1024, 'a');
    const std::string second(300 * 1024, 'b');
    ASSERT_TRUE(succeeded(platform::write_file_replacing(path, first)));

    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            const std::string seen = read_text(path);
            // Anything other than one of the two whole versions counts as torn. The counter is
            // atomic because this thread writes it, and the test judges it only after the join.
            if (seen != first && seen != second) ++torn;
        }
    });
    for (int round = 0; round < 40; ++round) {
        // The file starts as the first version, so round 0 writes the second, round 1 the first,
        // and so on: every round really changes the contents under the reader.
        ASSERT_TRUE(succeeded(platform::write_file_replacing(path, round % 2 == 0 ? second : first)));
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(sorted_names(dir()), std::vector<std::string>{"record"});
}

TEST_F(FilesTest, FailedReplacementKeepsTheTargetAndLeavesNoTemporaryFile) {
    // A folder of that name cannot be replaced by a file.
    fs::create_directory(dir() / "target");
    write_text(dir() / "target" / "inside", "kept");
    // The rename onto a folder fails with EISDIR, after which the new text must not linger under a
    // temporary name. The listing below would show it beside "target".
    auto written = platform::write_file_replacing(dir() / "target", "new");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "Is a directory (os error 21)");
    EXPECT_EQ(sorted_names(dir()), std::vector<std::string>{"target"});
    EXPECT_EQ(read_text(dir() / "target" / "inside"), "kept");
}

// In a folder its user may write in but not read, the new entry goes in and
// only the flush of the folder, which must open it, fails: the record is
// saved, and the write says so.
TEST_F(FilesTest, ReplacingWriteSucceedsWhenOnlyTheFolderFlushAfterTheRenameFails) {
    const auto folder = dir() / "write-only";
    fs::create_directory(folder);
    write_text(folder / "record.json", "old");
    // The write runs in the helper process, so that process alone can give up root for good while
    // the test keeps the rights it needs to check and clean up.
    std::vector<std::string> arguments = {"replace", (folder / "record.json").string(), "new contents"};
    if (::geteuid() == 0) {
        // Root reads any folder; the helper writes as another user instead.
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        // This makes the scratch folder mode 0701: the other user may pass through to the inner
        // folder but cannot list what lies beside it.
        fs::permissions(dir(), fs::perms::owner_all | fs::perms::others_exec);
        // The prefix turns the command into "as 65534 replace PATH TEXT"; the helper switches user
        // first and then handles the rest as usual.
        arguments.insert(arguments.begin(), {"as", "65534"});
    }
    // Mode 0300 allows entries to be added and renamed but not the folder to be opened for
    // reading. The old record's own mode is no obstacle, because a rename needs rights on the
    // folder and not on the file it replaces.
    fs::permissions(folder, fs::perms::owner_write | fs::perms::owner_exec);
    platform_test::Child child(arguments);
    const std::string said = child.read_all();
    const int code = child.wait();
    // Read permission returns before any check, since listing the folder below needs it when the
    // test does not run as root.
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(code, 0) << said;
    EXPECT_EQ(read_text(folder / "record.json"), "new contents");
    EXPECT_EQ(sorted_names(folder), std::vector<std::string>{"record.json"});
}

TEST_F(FilesTest, RenameNoReplaceRefusesAClashAndKeepsBothFiles) {
    write_text(dir() / "a.part", "new");
    write_text(dir() / "a.json", "old");
    // A plain rename would silently replace "a.json". Here the clash is an error, and both names
    // must keep their own contents.
    auto moved = platform::rename_no_replace(dir() / "a.part", dir() / "a.json");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().kind, FileErrorKind::AlreadyExists);
    EXPECT_EQ(moved.error().message, "File exists (os error 17)");
    EXPECT_EQ(read_text(dir() / "a.part"), "new");
    EXPECT_EQ(read_text(dir() / "a.json"), "old");

    // The same source moves without trouble to a free name, which shows that the refusal came from
    // the clash and left the source usable.
    ASSERT_TRUE(succeeded(platform::rename_no_replace(dir() / "a.part", dir() / "b.json")));
    EXPECT_EQ(read_text(dir() / "b.json"), "new");
    EXPECT_FALSE(fs::exists(dir() / "a.part"));
}

TEST_F(FilesTest, RenameReplacingReplacesTheTarget) {
    write_text(dir() / "from", "new");
    write_text(dir() / "to", "old");
    ASSERT_TRUE(succeeded(platform::rename_replacing(dir() / "from", dir() / "to")));
    EXPECT_EQ(read_text(dir() / "to"), "new");
    EXPECT_FALSE(fs::exists(dir() / "from"));
    // The first rename consumed the source, so repeating it fails with NotFound although the
    // target is there.
    auto missing = platform::rename_replacing(dir() / "from", dir() / "to");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, FileErrorKind::NotFound);
}

TEST_F(FilesTest, LinkStatusTellsEachKindWithoutFollowingLinks) {
    write_text(dir() / "file", "x");
    fs::create_directory(dir() / "folder");
    fs::create_symlink(dir() / "file", dir() / "link-to-file");
    fs::create_directory_symlink(dir() / "folder", dir() / "link-to-folder");
    fs::create_symlink(dir() / "nowhere", dir() / "dangling");
    ASSERT_EQ(mkfifo((dir() / "fifo").c_str(), 0600), 0);

    // Links report as Symlink whether they lead to a file, a folder or nothing. A path below a
    // missing folder and a path below a plain file both count as Missing, although the system
    // reports the second with a different error (ENOTDIR).
    const std::vector<std::pair<fs::path, LinkKind>> cases = {
        {dir() / "file", LinkKind::Regular},
        {dir() / "folder", LinkKind::Directory},
        {dir() / "link-to-file", LinkKind::Symlink},
        {dir() / "link-to-folder", LinkKind::Symlink},
        {dir() / "dangling", LinkKind::Symlink},
        {dir() / "fifo", LinkKind::Other},
        {dir() / "missing", LinkKind::Missing},
        {dir() / "missing" / "below", LinkKind::Missing},
        {dir() / "file" / "below", LinkKind::Missing},
    };
    for (const auto& [path, kind] : cases) {
        auto status = platform::link_status(path);
        EXPECT_TRUE(succeeded(status)) << path;
        // A failed status has no value, so the kind is compared only after success and the loop
        // goes on to the other paths.
        if (!status) continue;
        EXPECT_EQ(*status, kind) << path;
    }
}

TEST_F(FilesTest, CreateDirectoriesMakesParentsAndAcceptsAnExistingFolder) {
    const auto deep = dir() / "a" / "b" / "c";
    ASSERT_TRUE(succeeded(platform::create_directories(deep)));
    EXPECT_TRUE(fs::is_directory(deep));
    // Repeating the call on a complete path succeeds, so callers need not check for the folder
    // first.
    EXPECT_TRUE(succeeded(platform::create_directories(deep)));

    write_text(dir() / "file", "x");
    // A plain file in the middle of the path cannot serve as a parent, so this is a real failure
    // and not an existing folder to accept.
    EXPECT_FALSE(platform::create_directories(dir() / "file" / "sub"));

    // The single-folder call is strict where the one above is lenient: an existing folder is
    // AlreadyExists, so a caller can tell whether it made the folder itself.
    auto again = platform::create_directory(deep);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, FileErrorKind::AlreadyExists);
}

// The hub's folders are its user's alone, also under a umask that would
// let the group in; a folder that exists keeps the rights it has.
TEST_F(FilesTest, FoldersAreCreatedOwnerOnlyWhateverTheUmask) {
    // A umask of 002 clears only the write bit for others. A folder requested with 0777 would come
    // out as 0775, while one requested with 0700 stays 0700, so the mode must come from the
    // request. The umask belongs to the whole process, so the steps before its restoration use
    // EXPECT, which does not return early.
    const mode_t previous = ::umask(002);
    fs::create_directory(dir() / "existing");
    // The mode is set explicitly because the umask shaped the folder's creation; 0755 is then a
    // known value that the later calls must leave alone.
    fs::permissions(dir() / "existing", fs::perms(0755));
    // The trailing slash must not yield an extra or differently protected folder: "b" is checked
    // for 0700 like its parent "a".
    EXPECT_TRUE(succeeded(platform::create_directories(dir() / "existing" / "a" / "b/")));
    EXPECT_TRUE(succeeded(platform::create_directory(dir() / "single")));
    ::umask(previous);

    const auto mode_of = [](const fs::path& path) { return static_cast<unsigned>(fs::status(path).permissions()); };
    EXPECT_EQ(mode_of(dir() / "existing"), 0755U);
    for (const fs::path& made : {dir() / "existing" / "a", dir() / "existing" / "a" / "b", dir() / "single"}) {
        EXPECT_EQ(mode_of(made), 0700U) << made;
    }
}

// Exactly as many entries as the cap is a complete listing, so with three files a cap of 3 is not
// truncated, while a cap of 2 gives two names and sets the flag. A cap of 0 gives no names but
// still tells that the folder holds something.
TEST_F(FilesTest, ListingReadsAtMostTheCap) {
    for (const char* name : {"one", "two", "three"}) write_text(dir() / name, "");
    struct Case {
        std::size_t cap;
        std::size_t names;
        bool truncated;
    };
    for (const auto& [cap, names, truncated] : {Case{3, 3, false}, Case{4, 3, false}, Case{2, 2, true}, Case{0, 0, true}}) {
        SCOPED_TRACE(cap);
        auto listing = platform::list_directory(dir(), cap);
        EXPECT_TRUE(succeeded(listing));
        if (!listing) continue;
        // Only the number of names is compared, because which two of the three arrive under a cap
        // of 2 depends on the order of the file system.
        EXPECT_EQ(listing->names.size(), names) << cap;
        EXPECT_EQ(listing->truncated, truncated) << cap;
    }
    auto all = platform::list_directory(dir(), 10);
    std::sort(all->names.begin(), all->names.end());
    EXPECT_EQ(all->names, (std::vector<std::string>{"one", "three", "two"}));

    auto missing = platform::list_directory(dir() / "absent", 10);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

TEST_F(FilesTest, RemoveTreeRemovesLinksButNotWhatTheyPointAt) {
    const auto outside = dir() / "outside";
    fs::create_directory(outside);
    write_text(outside / "precious", "keep");

    const auto tree = dir() / "tree";
    fs::create_directories(tree / "sub" / "deeper");
    write_text(tree / "sub" / "deeper" / "file", "x");
    // A removal that descended through this link would empty the outside folder, so the link must
    // be unlinked as an entry of its own.
    fs::create_directory_symlink(outside, tree / "sub" / "link-to-outside");
    fs::create_symlink(outside / "precious", tree / "file-link");

    ASSERT_TRUE(succeeded(platform::remove_tree(tree)));
    // symlink_status looks at the name itself. A plain exists would follow a link and call a
    // dangling one absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(read_text(outside / "precious"), "keep");

    // A link given as the tree itself goes alone.
    fs::create_directory_symlink(outside, dir() / "top-link");
    ASSERT_TRUE(succeeded(platform::remove_tree(dir() / "top-link")));
    EXPECT_EQ(read_text(outside / "precious"), "keep");

    // A tree that is already gone counts as removed, so cleanup can be repeated; removing a single
    // missing file is an error instead.
    EXPECT_TRUE(succeeded(platform::remove_tree(dir() / "never-there")));
}

TEST_F(FilesTest, RemoveFileReportsAMissingFile) {
    write_text(dir() / "f", "x");
    ASSERT_TRUE(succeeded(platform::remove_file(dir() / "f")));
    // The second removal must say that nothing was there, so a caller that does not mind has to
    // accept NotFound itself.
    auto again = platform::remove_file(dir() / "f");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, FileErrorKind::NotFound);
}

TEST(PathText, Utf8RoundTrips) {
    // The text mixes ASCII with characters of several bytes each, so a conversion that went byte
    // by byte through a narrower encoding would not give it back unchanged.
    const std::string text = "Savoli/โปรเจกต์/a.rkproj";
    EXPECT_EQ(platform::path_to_utf8(platform::path_from_utf8(text)), text);
}

}  // namespace
