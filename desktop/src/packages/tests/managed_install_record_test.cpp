/*
 * Exercises looking up an application's managed root and reading the record file "current" inside
 * it. A scratch folder stands in for the per-user data folder through LOCALAPPDATA, and the tests
 * build the root by hand, so no installer is involved. A read ends in one of three ways: a parsed
 * record, an empty optional when nothing is installed, or an error whose exact text is compared.
 */
#include "packages/managed_install_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "installed_fixture.h"
#include "result_checks.h"
#include "scratch.h"
#include "test_environment.h"
#include "test_system.h"

namespace {

namespace fs = std::filesystem;
using packages::ManagedInstallRecord;

class ManagedRecordTest : public platform_test::ScratchTest {
protected:
    void SetUp() override {
        // The base goes first because dir() is used right after it. root_ is just computed here; a
        // test that needs the folder creates it.
        ScratchTest::SetUp();
        platform_test::set_env("LOCALAPPDATA", dir());
        root_ = dir() / "Savoli" / "managed" / "kelto";
    }
    void TearDown() override {
        platform_test::unset_env("LOCALAPPDATA");
        ScratchTest::TearDown();
    }

    fs::path root_;
};

TEST_F(ManagedRecordTest, RootBelowTheLocalDataFolder) {
    packages_test::expect_known_folder_follows(dir());
    auto root = packages::managed_app_root(*packages::find_suite_app("kelto"));
    ASSERT_TRUE(succeeded(root));
    EXPECT_EQ(*root, root_);
    EXPECT_FALSE(fs::exists(*root)) << "the root is not created by looking it up";

    // A copy with one changed label is refused although the rest still matches, so a descriptor is
    // recognised by more than its id.
    packages::AppDescriptor stranger = *packages::find_suite_app("kelto");
    stranger.label = "Qx kelto";
    EXPECT_EQ(packages::managed_app_root(stranger).error().message, "Unknown application identity");

    platform_test::unset_env("LOCALAPPDATA");
    EXPECT_EQ(packages::managed_app_root(*packages::find_suite_app("kelto")).error().message,
              "No per-user data directory");
}

TEST_F(ManagedRecordTest, RecordTexts) {
    struct Case {
        std::string text;
        const char* error;  // nullptr: accepted
    };
    const std::string suffix = "a1B2c3D4e5F6";
    // The accepted shape is a version, one hyphen and exactly twelve ASCII letters or digits.
    // Nothing is trimmed: a trailing newline makes thirteen characters and fails. A well-formed
    // suffix behind a bad version gives the version error instead.
    const Case cases[] = {
        {"1.2.3-" + suffix, nullptr},
        {"10.200.3000-ZZZZZZZZZZZZ", nullptr},
        {"1.2.3-" + suffix + "\n", "Invalid managed install record"},
        {"1.2.3-a1B2c3D4e5F", "Invalid managed install record"},
        {"1.2.3-a1B2c3D4e5F6G", "Invalid managed install record"},
        {"1.2.3-a1B2c3D4e5F_", "Invalid managed install record"},
        {"1.2.3" + suffix, "Invalid managed install record"},
        {"", "Invalid managed install record"},
        {"01.2.3-" + suffix, "Invalid application version"},
        {"0.0.0-" + suffix, "Invalid application version"},
        {" 1.2.3-" + suffix, "Invalid application version"},
        {"1.2.3--" + suffix.substr(1), "Invalid managed install record"},
        {"1.2.3-" + suffix + std::string(200, 'x'), "Invalid managed install record"},
        {"\xC3\x28-" + suffix, "stream did not contain valid UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fs::create_directories(root_);
        write_text(root_ / "current", c.text);
        auto read = packages::read_managed_install_record(root_);
        if (c.error == nullptr) {
            EXPECT_TRUE(succeeded(read)) << c.text;
            // Leaves this row after a failed expectation instead of ending the test, so the
            // remaining rows still run.
            if (!read) continue;
            EXPECT_TRUE(read->has_value()) << c.text;
            if (!read->has_value()) continue;
            // The version is the text before the first hyphen and the folder is the whole text:
            // "1.2.3-a1B2c3D4e5F6" gives "1.2.3" and "1.2.3-a1B2c3D4e5F6".
            EXPECT_EQ(**read, (ManagedInstallRecord{c.text.substr(0, c.text.find('-')), c.text}));
        } else {
            EXPECT_FALSE(read) << c.text;
            if (read) continue;
            EXPECT_EQ(read.error().message, c.error) << c.text;
        }
    }
}

TEST_F(ManagedRecordTest, MissingRecordOrRootIsNoManagedInstall) {
    auto no_root = packages::read_managed_install_record(root_);
    ASSERT_TRUE(succeeded(no_root));
    EXPECT_FALSE(no_root->has_value());

    fs::create_directories(root_);
    auto no_record = packages::read_managed_install_record(root_);
    ASSERT_TRUE(succeeded(no_record));
    EXPECT_FALSE(no_record->has_value());
}

// Something that exists under the record's name but is no file is an error, unlike a missing
// record, which reads as no install.
TEST_F(ManagedRecordTest, FolderInPlaceOfTheRecord) {
    fs::create_directories(root_ / "current");
    EXPECT_EQ(packages::read_managed_install_record(root_).error().message, "Invalid managed install record");
}

TEST_F(ManagedRecordTest, LinkInPlaceOfTheRecord) {
    if (!platform_test::makes_links) GTEST_SKIP() << platform_test::no_links_reason;
    fs::create_directories(root_);
    // The target holds a valid record, so the link alone causes the refusal.
    write_text(root_ / "elsewhere", "1.2.3-a1B2c3D4e5F6");
    fs::create_symlink(root_ / "elsewhere", root_ / "current");
    EXPECT_EQ(packages::read_managed_install_record(root_).error().message,
              "Symbolic links are not allowed for managed applications");
}

// Here "current" is a plain file and the link is the root's parent folder, so the check has to
// cover the folders above the root too.
TEST_F(ManagedRecordTest, LinkAboveTheRoot) {
    if (!platform_test::makes_links) GTEST_SKIP() << platform_test::no_links_reason;
    fs::create_directories(dir() / "real" / "kelto");
    write_text(dir() / "real" / "kelto" / "current", "1.2.3-a1B2c3D4e5F6");
    fs::create_directories(dir() / "Savoli");
    fs::create_directory_symlink(dir() / "real", dir() / "Savoli" / "managed");
    EXPECT_EQ(packages::read_managed_install_record(root_).error().message,
              "Symbolic links are not allowed for managed applications");
}

}  // namespace
