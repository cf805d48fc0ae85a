/*
 * Unpacks prepared ZIP archives into an empty scratch folder and compares the resulting tree, or
 * the refusal, with what is expected. Accepted archives must yield exactly the listed names.
 * Refused ones are checked for their effects as well as their text: an ambiguous archive leaves
 * the target empty, an existing file keeps its contents, and nothing is written through a link.
 * The size and count limits are tried on the checking pass alone, which extracts nothing.
 */
#include "packages/managed_archive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "result_checks.h"
#include "scratch.h"
#include "zip_fixtures.h"
#include "test_system.h"

namespace {

namespace fs = std::filesystem;
using packages_test::open_zip_fixture;
using packages_test::tree_of;
using packages_test::zip_fixture;

class ManagedArchiveTest : public platform_test::ScratchTest {
protected:
    fs::path target() const { return dir() / "target"; }
    void SetUp() override {
        // The base goes first because the target lies inside its scratch folder. Extraction is
        // then handed a folder that exists and is empty.
        ScratchTest::SetUp();
        fs::create_directory(target());
    }
};

// The expected text of resources/strings.txt: 50 lines of 6 bytes, 300 bytes in all.
std::string hello_lines() {
    std::string text;
    for (int i = 0; i < 50; ++i) text += "hello\n";
    return text;
}

TEST_F(ManagedArchiveTest, ExtractsArchivesOfBothTools) {
    struct Case {
        const char* archive;
        std::vector<std::string> names;
    };
    // The names are compared as a list, so they stand in the tree's sorted order, with capitals
    // before small letters, and folders end in a slash. The second archive also has an empty
    // folder, which must be created although no file leads to it.
    const std::vector<Case> cases = {
        {"app-kelto.zip",
         {"README.txt", "keltovorn.exe", "keltovorn.exe.versioninfo", "resources/", "resources/strings.txt"}},
        {"app-kelto-infozip.zip",
         {"keltovorn.exe", "keltovorn.exe.versioninfo", "resources/", "resources/empty/", "resources/strings.txt"}},
        {"kind-dos-folder.zip", {"dir/", "dir/a.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        // Files left by the archive before would show up in this one's list of names.
        fs::remove_all(target());
        fs::create_directory(target());
        auto extracted = packages::extract_managed_zip(zip_fixture(c.archive), target());
        EXPECT_TRUE(succeeded(extracted)) << c.archive;
        if (!extracted) continue;
        const auto tree = tree_of(target());
        std::vector<std::string> names;
        for (const auto& [name, contents] : tree) names.push_back(name);
        EXPECT_EQ(names, c.names) << c.archive;
        // The third archive holds neither this file nor the executable, and `at` throws on a
        // missing key, so both content checks ask first.
        if (tree.count("resources/strings.txt") != 0) {
            EXPECT_EQ(tree.at("resources/strings.txt"), hello_lines());
        }
        if (tree.count("keltovorn.exe") != 0) {
            EXPECT_EQ(tree.at("keltovorn.exe").substr(0, 2), "MZ");
        }
    }
}

TEST_F(ManagedArchiveTest, TheFirstPassAcceptsTheLimitsThemselves) {
    for (const char* name : {"count-16000.zip", "size-entry-2gib.zip", "size-total-4gib.zip"}) {
        SCOPED_TRACE(name);
        auto archive = open_zip_fixture(name);
        // Only the check runs, with no target folder, so the large sizes are never written to
        // disk. The plan must have one item for each entry of the archive.
        auto plan = packages::check_managed_archive(archive);
        EXPECT_TRUE(succeeded(plan)) << name;
        if (!plan) continue;
        EXPECT_EQ(plan->size(), archive.entry_count());
    }
}

TEST_F(ManagedArchiveTest, AnExtractedFileIsCreatedNew) {
    // Takes the name of a file the archive holds. Extraction has to fail on it, not overwrite it,
    // and the old contents are compared afterwards.
    write_text(target() / "README.txt", "already here");
    auto extracted = packages::extract_managed_zip(zip_fixture("app-kelto.zip"), target());
    ASSERT_FALSE(extracted);
    EXPECT_NE(extracted.error().message.find("exists"), std::string::npos) << extracted.error().message;
    EXPECT_EQ(read_text(target() / "README.txt"), "already here");
}

// Steps an extraction reached.
class StepLog final : public packages::InstallObserver {
public:
    void reached(packages::InstallStep step) override { steps.push_back(step); }
    std::vector<packages::InstallStep> steps;
};

// Readers that pick another end record than the last, or follow a ZIP64
// locator that the record before it contradicts, read another directory.
TEST_F(ManagedArchiveTest, AnArchiveWhoseEndIsAmbiguousIsRefusedBeforeAnythingIsWritten) {
    for (const char* name : {"forged-two-directories.zip", "forged-end-in-comment.zip", "forged-zip64-locator.zip"}) {
        SCOPED_TRACE(name);
        fs::remove_all(target());
        fs::create_directory(target());
        StepLog log;
        auto extracted = packages::extract_managed_zip(zip_fixture(name), target(), &log);
        ASSERT_FALSE(extracted);
        EXPECT_EQ(extracted.error().message, packages::invalid_archive_message);
        // The observer was passed in, so an empty log shows that the refusal came before the first
        // reported step. The empty folder confirms it on disk.
        EXPECT_TRUE(log.steps.empty());
        EXPECT_TRUE(fs::is_empty(target()));
    }
}

// A link that another process put where an entry goes, a folder's or a file's.
TEST_F(ManagedArchiveTest, ALinkWhereAnEntryGoesIsRefusedAndNotFollowed) {
    if (!platform_test::makes_links) GTEST_SKIP() << platform_test::no_links_reason;
    for (const char* name : {"resources", "README.txt"}) {
        fs::remove_all(target());
        fs::create_directory(target());
        const fs::path outside = dir() / "outside";
        // Made anew for each name, so that the emptiness check at the end speaks for this round
        // alone.
        fs::remove_all(outside);
        fs::create_directory(outside);
        // The folder link leads to a folder that exists, and the file link to a name that does not
        // exist yet. Following either one would create a file in `outside`, so that folder staying
        // empty proves both cases.
        fs::create_symlink(std::string(name) == "resources" ? outside : outside / "README.txt", target() / name);
        auto extracted = packages::extract_managed_zip(zip_fixture("app-kelto.zip"), target());
        EXPECT_FALSE(extracted) << name;
        if (extracted) continue;
        EXPECT_EQ(extracted.error().message, "Symbolic links are not allowed for managed applications") << name;
        EXPECT_TRUE(fs::is_empty(outside)) << name;
    }
}

}  // namespace
