/*
 * Installs fixture archives into a managed root below a scratch folder and checks what is on disk
 * afterwards. An install unpacks into a staging folder, ends as a version folder of its own, and
 * takes effect when the file "current" names that folder. The tests compare whole folder trees
 * before and after refusals, plant links on the way, and kill a separate installing process at
 * named steps. Whatever happens, "current" has to name a complete version, and nothing outside the
 * root may change.
 */
#include "packages/managed_install.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "installed_fixture.h"
#include "packages/managed_exe.h"
#include "packages/managed_install_record.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "result_checks.h"
#include "scratch.h"
#include "zip_fixtures.h"
#include "test_environment.h"
#include "test_system.h"

namespace {

namespace fs = std::filesystem;
using packages_test::tree_of;
using packages_test::zip_fixture;

// The lookup result is dereferenced unchecked, so "kelto" has to stay a known suite application.
const packages::AppDescriptor& kelto() { return *packages::find_suite_app("kelto"); }

class ManagedInstallTest : public platform_test::ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        // The folder is prepared before the variables point at it. root_ is spelled out by hand so
        // that the tests do not take the location from the code they check.
        packages_test::fresh_local_app_data(dir() / "local");
        platform_test::set_env("LOCALAPPDATA", dir() / "local");
        dev::set_handed("SystemRoot", platform::path_to_utf8(packages_test::stand_in_system_root()));
        packages_test::expect_known_folder_follows(dir() / "local");
        root_ = dir() / "local" / "Savoli" / "managed" / "kelto";
    }
    void TearDown() override {
        // Both variables outlive the test object, so they are cleared here lest a later test in
        // the same process sees this scratch folder.
        platform_test::unset_env("LOCALAPPDATA");
        dev::unset_handed("SystemRoot");
        ScratchTest::TearDown();
    }

    std::string current() const { return read_text(root_ / "current"); }

    packages::InstalledApp install(const std::string& archive, const std::string& version) {
        auto installed = packages::install_managed_zip(kelto(), zip_fixture(archive), version);
        // A fatal assertion cannot be used in a function that returns a value. A failed install is
        // therefore recorded here and yields an empty InstalledApp, whose empty path makes the
        // caller's own checks fail as well.
        EXPECT_TRUE(succeeded(installed)) << archive;
        return installed ? *installed : packages::InstalledApp{};
    }

    fs::path root_;
};

TEST_F(ManagedInstallTest, InstallsIntoANewVersionFolderAndPointsCurrentAtIt) {
    const packages::InstalledApp first = install("app-kelto.zip", "1.4.2");
    const fs::path folder = first.exe_path.parent_path();
    EXPECT_EQ(folder.parent_path(), root_);
    EXPECT_EQ(first.version, "1.4.2");
    EXPECT_FALSE(first.named_by_label);
    EXPECT_EQ(first.exe_path.filename(), "keltovorn.exe");
    EXPECT_EQ(current(), folder.filename().string());
    auto record = packages::read_managed_install_record(root_);
    ASSERT_TRUE(record && *record);
    EXPECT_EQ((*record)->version, "1.4.2");
    EXPECT_EQ(tree_of(folder).size(), 5u);

    // The same version again: a second folder, the first one kept.
    const packages::InstalledApp again = install("app-kelto-infozip.zip", "1.4.2");
    // Two installs of 1.4.2 differ in the suffix of their folder names, so a reinstall does not
    // write over files that may be in use.
    EXPECT_NE(again.exe_path.parent_path(), folder);
    EXPECT_EQ(current(), again.exe_path.parent_path().filename().string());
    EXPECT_TRUE(fs::exists(first.exe_path));

    // A newer one, then an older one that is refused before anything is made.
    const packages::InstalledApp newer = install("app-kelto-1.5.0.zip", "1.5.0");
    EXPECT_EQ(current(), newer.exe_path.parent_path().filename().string());
    // The tree is taken with 1.5.0 current, so the refused 1.4.2 can be shown to have changed
    // neither "current" nor the folders.
    const auto before = tree_of(root_);
    auto older = packages::install_managed_zip(kelto(), zip_fixture("app-kelto.zip"), "1.4.2");
    ASSERT_FALSE(older);
    EXPECT_EQ(older.error().message, "A newer managed version is already installed");
    EXPECT_EQ(tree_of(root_), before);
    std::size_t folders = 0;
    for (const auto& entry : fs::directory_iterator(root_)) {
        // Skips the file "current". The three folders are 1.4.2 twice and 1.5.0 once.
        if (entry.is_directory()) ++folders;
    }
    // Version folders accumulate: no install removes an earlier one.
    EXPECT_EQ(folders, 3u);
    EXPECT_TRUE(fs::exists(again.exe_path));
    // The very first folder still verifies after two later installs and one refusal, so it is kept
    // whole and not just present.
    EXPECT_TRUE(succeeded(packages::verify_managed_exe(kelto(), folder, "1.4.2")));
}

TEST_F(ManagedInstallTest, EveryRefusalLeavesTheManagedRootAsItWas) {
    struct Case {
        std::string archive;
        std::string error;
        // The default lets most rows give just an archive and its error. The last row of the table
        // overrides it with "1.4.02", whose leading zero is refused although its archive is a good
        // one.
        std::string version = "1.4.2";
    };
    const std::string unsafe = "Unsafe Windows package path";
    const std::string special = "Windows archive contains a link or special file";
    const std::string not_x64 = "Managed package requires a Windows x64 executable";
    const std::string invalid_exe = "Invalid managed executable";
    std::vector<Case> cases = {
        {"not-a-zip.zip", "Invalid Windows archive"},
        {"count-0.zip", "Invalid Windows archive entry count"},
        {"count-16001.zip", "Invalid Windows archive entry count"},
        {"data-encrypted.zip", "Invalid Windows archive entry"},
        {"method-bzip2.zip", "Invalid Windows archive entry"},
        {"method-lzma.zip", "Invalid Windows archive entry"},
        {"method-zstd.zip", "Invalid Windows archive entry"},
        {"symlink-infozip.zip", special},
        {"kind-symlink.zip", special},
        {"kind-fifo.zip", special},
        {"kind-chardev.zip", special},
        {"kind-folder-with-data.zip", special},
        {"kind-folder-as-file.zip", special},
        {"kind-file-as-folder.zip", special},
        {"dup-case.zip", "Duplicate Windows archive entry"},
        {"dup-folder-file.zip", "Duplicate Windows archive entry"},
        {"conflict-spelling.zip", "Conflicting Windows archive paths"},
        {"conflict-file-folder.zip", "Conflicting Windows archive paths"},
        {"size-entry-over-2gib.zip", "Expanded Windows package is too large"},
        {"size-total-over-4gib.zip", "Expanded Windows package is too large"},
        {"data-crc.zip", "Cannot expand Windows package"},
        {"data-longer.zip", "Expanded Windows entry size differs"},
        {"data-shorter.zip", "Expanded Windows entry size differs"},
        {"name-cp437.zip", unsafe},
        {"name-utf8.zip", unsafe},
        {"name-cp437-raw.zip", unsafe},
        {"name-utf8-flag-cp437.zip", unsafe},
        {"name-utf8-flag-control.zip", unsafe},
        {"app-no-exe.zip", platform_test::missing_file_text()},
        {"app-exe-folder.zip", "Managed application executable is missing"},
        {"app-exe-text.zip", invalid_exe},
        {"app-exe-short.zip", invalid_exe},
        {"app-exe-offset-63.zip", invalid_exe},
        {"app-exe-offset-131073.zip", invalid_exe},
        {"app-exe-pe-cut.zip", invalid_exe},
        {"app-exe-no-signature.zip", not_x64},
        {"app-exe-arm64.zip", not_x64},
        {"app-exe-pe32.zip", not_x64},
        {"app-kelto-label.zip", "Managed executable identity or version differs from the signed release"},
        {"app-kelto-other-version.zip", "Managed executable identity or version differs from the signed release"},
        {"app-kelto.zip", "Invalid application version", "1.4.02"},
    };
    // Each name becomes an archive name, so "dotdot" stands for "unsafe-dotdot.zip". These rows
    // share one error text because every one of them is refused for its entry path.
    for (const char* name : {"dotdot", "dotdot-inner", "backslash", "drive", "drive-slash", "unc", "absolute",
                             "reserved-nul", "reserved-nul-ext", "reserved-com", "reserved-lpt-ext", "reserved-conout",
                             "reserved-aux-spaces", "reserved-folder", "long-name", "many-parts", "long-part",
                             "trailing-space", "double-slash-end", "empty-part", "control-byte", "nul-byte"}) {
        cases.push_back({std::string("unsafe-") + name + ".zip", unsafe});
    }

    // A version is installed first so that the comparison catches a damaged or replaced install as
    // well as leftovers. With an empty root, losing the old version would go unnoticed.
    install("app-kelto.zip", "1.4.2");
    const auto before = tree_of(root_);
    ASSERT_FALSE(before.empty());
    for (const Case& c : cases) {
        auto installed = packages::install_managed_zip(kelto(), zip_fixture(c.archive), c.version);
        EXPECT_FALSE(installed) << c.archive;
        if (installed) continue;
        EXPECT_EQ(installed.error().message, c.error) << c.archive;
        // Compared after every row, so the message names the archive that changed the tree and not
        // a later one.
        EXPECT_EQ(tree_of(root_), before) << c.archive << " left something behind";
    }
    // The tree comparison sees nothing outside the root. These two places lie four and two levels
    // above it, where an entry that climbs out of its folder could land.
    EXPECT_FALSE(fs::exists(dir() / "evil.txt"));
    EXPECT_FALSE(fs::exists(dir() / "local" / "Savoli" / "evil.txt"));
}

// A user folder as Windows names one for a Thai account name with a space.
TEST_F(ManagedInstallTest, InstallsBelowALocalAppDataWithThaiLettersAndASpace) {
    // The name goes through path_from_utf8 because a path built from narrow text on Windows is
    // read in the active code page, which need not hold Thai letters.
    const fs::path local = dir() / platform::path_from_utf8("ผู้ใช้ ทดสอบ") / "AppData" / "Local";
    fs::create_directories(local);
    platform_test::set_env("LOCALAPPDATA", local);
    // SetUp computed root_ from the earlier LOCALAPPDATA, so this test needs a root of its own and
    // must not use current().
    const fs::path root = local / "Savoli" / "managed" / "kelto";
    const packages::InstalledApp installed = install("app-kelto.zip", "1.4.2");
    EXPECT_EQ(installed.exe_path.parent_path().parent_path(), root);
    auto record = packages::read_managed_install_record(root);
    ASSERT_TRUE(record && *record);
    // Compared as paths, with the record's UTF-8 text converted first, so the check does not
    // depend on how the platform stores file names.
    EXPECT_EQ(installed.exe_path.parent_path().filename(), platform::path_from_utf8((*record)->folder));
    EXPECT_TRUE(succeeded(packages::verify_managed_exe(kelto(), root / (*record)->folder, "1.4.2")));
}

// Counterpart of the offsets 63 and 131073 refused above: 64 and 131072 are the first and last
// accepted values. The expectation inside install() does the checking.
TEST_F(ManagedInstallTest, HeaderOffsetsAtTheirLimitsAreAccepted) {
    install("app-exe-offset-64.zip", "1.4.2");
    install("app-exe-offset-131072.zip", "1.4.2");
}

TEST_F(ManagedInstallTest, LinksOnTheWayAreRefused) {
    if (!platform_test::makes_links) GTEST_SKIP() << platform_test::no_links_reason;
    install("app-kelto.zip", "1.4.2");
    const std::string before = current();
    // The genuine record is moved out and linked back, so its content is still valid and the link
    // is the one thing wrong.
    fs::rename(root_ / "current", dir() / "elsewhere");
    fs::create_symlink(dir() / "elsewhere", root_ / "current");
    auto installed = packages::install_managed_zip(kelto(), zip_fixture("app-kelto.zip"), "1.4.2");
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message, "Symbolic links are not allowed for managed applications");
    // The linked file is unchanged, so the install did not write through the link.
    EXPECT_EQ(read_text(dir() / "elsewhere"), before);

    // Second case: the link is now a folder above the root. The old tree has to go first, since
    // the link takes the place of "managed".
    fs::remove_all(dir() / "local");
    fs::create_directories(dir() / "outside");
    fs::create_directories(dir() / "local" / "Savoli");
    fs::create_directory_symlink(dir() / "outside", dir() / "local" / "Savoli" / "managed");
    installed = packages::install_managed_zip(kelto(), zip_fixture("app-kelto.zip"), "1.4.2");
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message, "Symbolic links are not allowed for managed applications");
    // Had the link been followed, the application's folder would have been created in here.
    EXPECT_TRUE(fs::is_empty(dir() / "outside"));
}

// Plants a link to a folder outside the managed root inside the staging
// folder, as another process could, before the install fails.
class PlantLink final : public packages::InstallObserver {
public:
    PlantLink(fs::path root, fs::path outside) : root_(std::move(root)), outside_(std::move(outside)) {}
    void reached(packages::InstallStep step) override {
        // At this step the staging folder exists and nothing has been unpacked into it, so the
        // link is in place before the first entry is written.
        if (step != packages::InstallStep::HeadersChecked) return;
        for (const auto& entry : fs::directory_iterator(root_)) {
            // The root also holds finished version folders and "current". The prefix together with
            // being empty singles out the staging folder of the install in progress.
            if (entry.is_directory() &&
                entry.path().filename().string().starts_with(packages::managed_staging_prefix) &&
                fs::is_empty(entry.path())) {
                fs::create_directory_symlink(outside_, entry.path() / "link");
                planted = true;
            }
        }
    }
    // Lets the test prove that the link was really made. Without it, a change of prefix or step
    // would leave the test passing with nothing tested.
    bool planted = false;

private:
    fs::path root_;
    fs::path outside_;
};

TEST_F(ManagedInstallTest, RemovingAStagingFolderNeverFollowsALinkOutOfIt) {
    if (!platform_test::makes_links) GTEST_SKIP() << platform_test::no_links_reason;
    const fs::path outside = dir() / "outside";
    fs::create_directories(outside / "inner");
    write_text(outside / "keep.txt", "keep");
    write_text(outside / "inner" / "keep.txt", "keep");
    // Taken before the install so that both the file beside the inner folder and the one within it
    // are covered.
    const auto outside_before = tree_of(outside);

    install("app-kelto.zip", "1.4.2");
    const auto root_before = tree_of(root_);
    PlantLink planter(root_, outside);
    // This archive passes the header checks and fails while being expanded. The observer therefore
    // gets its turn, and the clean-up then meets the planted link.
    auto installed = packages::install_managed_zip(kelto(), zip_fixture("data-crc.zip"), "1.4.2", &planter);
    ASSERT_TRUE(planter.planted);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message, "Cannot expand Windows package");
    EXPECT_EQ(tree_of(outside), outside_before);
    // The staging folder is gone, link included, and the earlier install is as it was.
    EXPECT_EQ(tree_of(root_), root_before);
}

// Kills an installing process at one step and returns how it ended.
int run_installer(const std::string& archive, const std::string& version, const std::string& step) {
    // A separate process is needed because the kill would otherwise end the test program. The
    // arguments are the archive, the version and the step; an empty step lets the install run to
    // its end.
    platform::ChildCommand command{MANAGED_INSTALLER, {zip_fixture(archive).string(), version, step}, {}};
    auto child = platform::ChildProcess::start_piped(command);
    EXPECT_TRUE(succeeded(child));
    if (!child) return -1;
    // The outer result tells whether waiting worked, the inner one whether the child ended within
    // sixty seconds. Either failure is recorded and returned as -1.
    auto ended = child->wait_within(platform::SteadyClock(), std::chrono::seconds(60));
    EXPECT_TRUE(ended && *ended);
    return ended && *ended ? **ended : -1;
}

TEST_F(ManagedInstallTest, AKilledInstallLeavesTheOldOrTheNewCompleteVersion) {
    struct Case {
        std::string step;
        bool new_version_current;
    };
    // Replacing the record is the turning point: a kill at any of the four earlier steps leaves
    // 1.4.2 current, a kill right after it leaves 1.5.0.
    const std::vector<Case> cases = {
        {"headers", false}, {"piece", false}, {"extracted", false}, {"record-written", false},
        {"record-replaced", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // Every row starts from a new folder with just 1.4.2 in it; otherwise the 1.5.0 installed
        // at the end of one row would be current in the next.
        packages_test::fresh_local_app_data(dir() / "local");
        install("app-kelto.zip", "1.4.2");
        EXPECT_EQ(run_installer("app-kelto-1.5.0.zip", "1.5.0", c.step), platform_test::killed_exit_code) << c.step;

        auto record = packages::read_managed_install_record(root_);
        EXPECT_TRUE(record && *record) << c.step;
        if (!(record && *record)) continue;
        EXPECT_EQ((*record)->version, c.new_version_current ? "1.5.0" : "1.4.2") << c.step;
        // Checks the folder that the record names, since a record with the right version would be
        // no use if it pointed at a missing or partial folder.
        auto checked = packages::verify_managed_exe(kelto(), root_ / (*record)->folder, (*record)->version);
        EXPECT_TRUE(succeeded(checked)) << c.step;
        if (c.new_version_current) {
            // The large file must be there in full: 3 << 20 is 3,145,728 bytes. at() throws if the
            // file is missing.
            EXPECT_EQ(tree_of(root_ / (*record)->folder).at("data/large.bin").size(), 3u << 20) << c.step;
        }

        // Whatever the kill left must not block the next install. In the last row 1.5.0 is already
        // current, and installing the same version again is accepted.
        EXPECT_EQ(run_installer("app-kelto-1.5.0.zip", "1.5.0", ""), 0) << c.step << ": a fresh install after it";
        record = packages::read_managed_install_record(root_);
        EXPECT_TRUE(record && *record);
        if (!(record && *record)) continue;
        EXPECT_EQ((*record)->version, "1.5.0");
    }
}

// An install killed part way leaves its staging folder, named unlike any
// version folder, and at worst a temporary record. The next install of the
// app removes them without following a link named like one; every version
// folder and anything else stays.
TEST_F(ManagedInstallTest, TheNextInstallRemovesWhatKilledInstallsLeft) {
    const auto names = [&](const std::function<bool(const std::string&)>& wanted) {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(root_)) {
            const std::string name = entry.path().filename().string();
            if (wanted(name)) found.insert(name);
        }
        return found;
    };
    const auto version_folders = [&] {
        // A version folder is recognised by its name parsing as a record, since "current" holds
        // exactly that name. Staging folders, "current" and "notes" do not parse.
        return names([](const std::string& name) { return packages::parse_managed_install_record(name).ok(); });
    };
    const auto staging_folders = [&] {
        return names([](const std::string& name) { return name.starts_with(packages::managed_staging_prefix); });
    };
    const auto temp_records = [&] { return names([](const std::string& name) { return name.starts_with(".tmp"); }); };

    // Two kills with no version installed yet, so clearing leftovers is shown not to depend on an
    // existing record.
    for (const char* step : {"piece", "extracted"}) {
        EXPECT_EQ(run_installer("app-kelto.zip", "1.4.2", step), platform_test::killed_exit_code) << step;
    }
    EXPECT_EQ(staging_folders().size(), 1U) << "a first install killed twice: the second took the first's folder";
    EXPECT_TRUE(version_folders().empty());
    install("app-kelto.zip", "1.4.2");
    const std::string first = current();
    EXPECT_EQ(version_folders(), std::set<std::string>{first});
    EXPECT_TRUE(staging_folders().empty());

    // Each run clears what the one before it left. Only the last gets as far as a temporary
    // record, so one staging folder and one such record remain.
    for (const char* step : {"headers", "piece", "extracted", "record-written"}) {
        EXPECT_EQ(run_installer("app-kelto-1.5.0.zip", "1.5.0", step), platform_test::killed_exit_code) << step;
    }
    EXPECT_EQ(staging_folders().size(), 1U) << "only the last killed install's";
    EXPECT_EQ(temp_records().size(), 1U) << "the record written before the kill";
    // Even the run killed after writing its record shows no new version folder: the unpacked files
    // still sit under the staging name at that step.
    EXPECT_EQ(version_folders(), std::set<std::string>{first});
    EXPECT_EQ(current(), first);

    const fs::path outside = dir() / "outside";
    fs::create_directories(outside / "inner");
    write_text(outside / "inner" / "keep.txt", "keep");
    std::set<std::string> links;
    if (platform_test::makes_links) {
        // Both links carry names that the clean-up looks for, so they are passed over for being
        // links and not for their names. Where links cannot be made the set stays empty, and
        // nothing at all may be left.
        const std::string staging_link = std::string(packages::managed_staging_prefix) + "LinkLinkLink";
        fs::create_directory_symlink(outside, root_ / staging_link);
        fs::create_symlink(outside / "inner" / "keep.txt", root_ / ".tmpLnkLnk");
        links = {staging_link, ".tmpLnkLnk"};
    }
    // A folder matching none of the patterns stands for foreign content, which the clean-up must
    // leave alone.
    fs::create_directory(root_ / "notes");
    write_text(root_ / "notes" / "read-me", "mine");

    const packages::InstalledApp newer = install("app-kelto-1.5.0.zip", "1.5.0");
    const std::string second = current();
    EXPECT_EQ(newer.exe_path.parent_path().filename().string(), second);
    EXPECT_EQ(version_folders(), (std::set<std::string>{first, second}));
    // Gathers everything that still has a leftover's name. These helpers match by name alone, so
    // links are counted too.
    std::set<std::string> left = staging_folders();
    left.merge(temp_records());
    EXPECT_EQ(left, links) << "only the links stay";
    // Removing through either link would have deleted this file.
    EXPECT_EQ(read_text(outside / "inner" / "keep.txt"), "keep");
    EXPECT_EQ(read_text(root_ / "notes" / "read-me"), "mine");
    EXPECT_TRUE(succeeded(packages::verify_managed_exe(kelto(), root_ / first, "1.4.2"))) << "an earlier version stays";
}

}  // namespace
