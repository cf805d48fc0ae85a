#include "packages/msi_install.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "installed_fixture.h"
#include "packages/release_verify.h"
#include "packages/testing/signed_release.h"
#include "platform/process.h"
#include "platform/sha256.h"
#include "result_checks.h"
#include "running_app.h"
#include "test_environment.h"
#include "test_system.h"

namespace {

namespace fs = std::filesystem;
using packages::ReleaseChannel;
using namespace packages_test;

const fs::path fixtures = SAVOLI_MSI_FIXTURES;
constexpr const char* release_version = "1.4.2";  // the fixtures' ProductVersion

// A POSIX child keeps only the low 8 bits of its exit code: the stand-in's
// codes come back here as Windows Installer's own.
packages::HelperRunSeams windows_exit_codes() {
    packages::HelperRunSeams seams;
    seams.exit_code = [](std::int32_t code) {
        // 3010 & 0xFF is 194 and 1603 & 0xFF is 67, so a child's 194 becomes 3010 again and its 67
        // becomes 1603. Other codes, such as 5, pass unchanged, as do full 3010 and 1603 where the
        // platform keeps them whole.
        for (std::int32_t windows : {3010, 1603}) {
            if (code == (windows & 0xFF)) return windows;
        }
        return code;
    };
    return seams;
}

class MsiInstall : public InstalledFixture {
protected:
    void SetUp() override {
        InstalledFixture::SetUp();
        install_folder_ = local() / "Savoli Desktop" / "install";
        // The install does not create this folder itself: without it, making the log fails, which
        // a later test relies on.
        fs::create_directories(install_folder_);
        record_ = dir() / "msiexec-arguments";
        platform_test::set_env("MSIEXEC_STAND_IN_RECORD", record_);
    }
    void TearDown() override {
        for (const char* name : {"MSIEXEC_STAND_IN_RECORD", "MSIEXEC_STAND_IN_EXIT", "MSIEXEC_STAND_IN_PLACE",
                                 "MSIEXEC_STAND_IN_PRODUCT", "MSIEXEC_STAND_IN_VERSION", "MSIEXEC_STAND_IN_LOG"}) {
            platform_test::unset_env(name);
        }
        InstalledFixture::TearDown();
    }

    // The fixture as a downloaded package under stable metadata signed with
    // the key the local build trusts, naming its real size and SHA-256.
    packages::DownloadedPackage download(const std::string& fixture, const std::string& folder_name = "savoli-package-abc123",
                                         const char* app_id = "kelto") {
        const fs::path folder = dir() / folder_name;
        fs::create_directories(folder);
        const fs::path path = folder / "kelto-1.4.2.msi";
        // Overwriting lets the table tests use one folder again and again. A test that needs two
        // packages at once must give them different folder names, because the file name is the
        // same for all.
        fs::copy_file(fixtures / (fixture + ".msi"), path, fs::copy_options::overwrite_existing);
        const std::string bytes = read_text(path);
        ManifestDoc doc = good_manifest(ReleaseChannel::Stable, app_id, *packages::unix_now_secs(), "windows-msi");
        // Digest and size come from the file as it is, even for a deliberately bad fixture. The
        // package then matches its metadata, and the refusal comes from the check of the MSI
        // itself.
        doc.set_text("sha256", platform::sha256_hex(bytes));
        doc.set_number("size", bytes.size());
        fix_url(doc, ReleaseChannel::Stable);
        const std::string envelope =
            envelope_text(TestSigner::from_pem_file(SAVOLI_DEV_PKI_DIR "/release-signing.pem"), doc.object_text());
        packages::VerifiedRelease release;
        release.version = release_version;
        // The envelope travels with the package because the install checks the file against it
        // once more before running anything.
        release.signed_envelope.assign(envelope.begin(), envelope.end());
        return {path, release, folder};
    }

    platform::Result<packages::InstalledApp> install(const packages::DownloadedPackage& package,
                                                     const packages::AppDescriptor& descriptor = app("kelto")) {
        // Cleared on each call, so stages_ describes the latest install alone.
        stages_.clear();
        return packages::install_msi_package(descriptor, package, release_version, install_folder_,
                                             [this](std::string_view stage) { stages_.emplace_back(stage); },
                                             windows_exit_codes());
    }

    std::vector<std::string> logs() const {
        std::vector<std::string> names;
        // Throws if the folder is missing, so a test that removes it must not ask for logs
        // afterwards.
        for (const auto& entry : fs::directory_iterator(install_folder_)) {
            names.push_back(platform::path_to_utf8(entry.path().filename()));
        }
        return names;
    }

    // What the stand-in msiexec was given, one entry per argument; none when it never ran.
    std::optional<std::vector<std::string>> msiexec_call() const {
        if (!fs::exists(record_)) return std::nullopt;
        std::vector<std::string> arguments;
        std::string current;
        for (char c : read_text(record_)) {
            // Every argument ends with a NUL byte, which keeps spaces and empty arguments intact.
            // Text after the last NUL would not be counted.
            if (c == '\0') {
                arguments.push_back(current);
                current.clear();
            } else {
                current += c;
            }
        }
        return arguments;
    }

    std::string error_of(const platform::Result<packages::InstalledApp>& result) const {
        // Gives a wrongly accepted install a text that matches no expected error, so the
        // comparison fails readably and error() is not called on a success.
        return result ? std::string("(installed)") : result.error().message;
    }

    fs::path install_folder_;
    fs::path record_;
    std::vector<std::string> stages_;
};

TEST(MsiVerdict, EachCheckerOutputGivesItsText) {
    struct Case {
        std::string output;
        const char* error;  // nullptr: accepted
    };
    // White space around the word is ignored, but the word must match exactly, including its case.
    // Each known failure word has its own message, and anything else, even no output, is refused.
    // The byte 0xFF cannot occur in UTF-8, so that row fails as unreadable text and not as an
    // unknown word.
    const Case cases[] = {
        {"ok", nullptr},
        {"ok\r\n", nullptr},
        {" \tok\n", nullptr},
        {"OK", "ตัวตรวจสอบ MSI ส่งผลที่ไม่รู้จัก"},
        {"ok ok", "ตัวตรวจสอบ MSI ส่งผลที่ไม่รู้จัก"},
        {"", "ตัวตรวจสอบ MSI ส่งผลที่ไม่รู้จัก"},
        {"open\r\n", "Windows Installer เปิดฐานข้อมูล MSI ไม่ได้"},
        {"identity\r\n", "ตรวจชื่อ รุ่น หรือรหัสอัปเกรดของ MSI ไม่สำเร็จ"},
        {"architecture\r\n", "ตรวจสถาปัตยกรรม Windows x64 ของ MSI ไม่สำเร็จ"},
        {"actions\r\n", "ตรวจคำสั่งใน MSI ไม่สำเร็จ"},
        {"payload\r\n", "ตรวจไฟล์ที่บรรจุใน MSI ไม่สำเร็จ"},
        {"ok\xff", "อ่านผลการตรวจไฟล์ MSI ไม่ได้"},
    };
    for (const Case& c : cases) {
        auto verdict = packages::read_msi_verdict(c.output);
        if (c.error == nullptr) {
            EXPECT_TRUE(succeeded(verdict)) << c.output;
        } else {
            EXPECT_FALSE(verdict) << c.output;
            if (verdict) continue;
            EXPECT_EQ(verdict.error().message, c.error) << c.output;
        }
    }
}

// Every refusal before Windows Installer runs leaves no log and no install.
TEST_F(MsiInstall, EachFixtureGetsItsVerdict) {
    struct Case {
        const char* fixture;
        const char* error;  // nullptr: installed
    };
    const Case cases[] = {
        {"good", nullptr},
        {"wrong-name", "ตรวจชื่อ รุ่น หรือรหัสอัปเกรดของ MSI ไม่สำเร็จ"},
        {"wrong-version", "ตรวจชื่อ รุ่น หรือรหัสอัปเกรดของ MSI ไม่สำเร็จ"},
        {"wrong-upgrade", "ตรวจชื่อ รุ่น หรือรหัสอัปเกรดของ MSI ไม่สำเร็จ"},
        {"not-x64", "ตรวจสถาปัตยกรรม Windows x64 ของ MSI ไม่สำเร็จ"},
        {"custom-action", "ตรวจคำสั่งใน MSI ไม่สำเร็จ"},
        {"external-cabinet", "ตรวจไฟล์ที่บรรจุใน MSI ไม่สำเร็จ"},
        {"broken-database", "Windows Installer เปิดฐานข้อมูล MSI ไม่ได้"},
        {"not-compound", "Invalid MSI compound-file header"},
        {"seven-bytes", "failed to fill whole buffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // Removes the copy and the recorded call of the row before; otherwise a refused package
        // would seem to have been installed.
        fs::remove_all(local() / "Programs");
        fs::remove(record_);
        auto installed = install(download(c.fixture));
        if (c.error == nullptr) {
            EXPECT_TRUE(succeeded(installed)) << c.fixture;
            if (!installed) continue;
            // Version, path and the flag for a copy named by its label are compared together. The
            // path has to be the per-user one.
            EXPECT_EQ(*installed, (packages::InstalledApp{"1.4.2", per_user_exe(app("kelto")), false}));
            // Both stages, in this order, and no others. A refused package reports none, since the
            // first stage is announced after the checks have passed.
            EXPECT_EQ(stages_, (std::vector<std::string>{"กำลังติดตั้ง", "กำลังตรวจสอบผลติดตั้ง"}));
        } else {
            EXPECT_EQ(error_of(installed), c.error) << c.fixture;
            EXPECT_FALSE(msiexec_call()) << c.fixture << ": Windows Installer ran";
            EXPECT_FALSE(fs::exists(per_user_exe(app("kelto")))) << c.fixture;
            EXPECT_TRUE(stages_.empty()) << c.fixture;
        }
        // Holds for the successful row too: a log is removed once the install is confirmed.
        EXPECT_TRUE(logs().empty()) << c.fixture << ": a log was left behind";
    }
}

TEST_F(MsiInstall, InstallerExitCodesAndTheLogThatStays) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> stand_in;  // what the stand-in msiexec does
        const char* error;                                          // nullptr: installed
        // A log stays when msiexec has run, the install counts as failed and the log has content.
        // An empty one is removed even on failure, and then the message does not mention it.
        bool log_kept;
    };
    const std::string refusal_1603 = "Windows Installer ติดตั้งไม่สำเร็จ · OS helper refused the operation (exit Some(1603))";
    // Exit codes 0 and 3010 are accepted, but neither is enough: the installed copy is looked up
    // afterwards and must have the right product and version. With 3010 and no copy found, the
    // message also tells the user to restart first.
    const Case cases[] = {
        {"success", {}, nullptr, false},
        {"success, restart required", {{"MSIEXEC_STAND_IN_EXIT", "3010"}}, nullptr, false},
        {"install failure", {{"MSIEXEC_STAND_IN_EXIT", "1603"}, {"MSIEXEC_STAND_IN_PLACE", "none"}},
         refusal_1603.c_str(), true},
        {"install failure with an empty log",
         {{"MSIEXEC_STAND_IN_EXIT", "1603"}, {"MSIEXEC_STAND_IN_PLACE", "none"}, {"MSIEXEC_STAND_IN_LOG", "empty"}},
         refusal_1603.c_str(), false},
        {"exit code outside the accepted ones", {{"MSIEXEC_STAND_IN_EXIT", "5"}},
         "Windows Installer ติดตั้งไม่สำเร็จ · OS helper refused the operation (exit Some(5))", true},
        {"nothing installed", {{"MSIEXEC_STAND_IN_PLACE", "none"}},
         "ตัวติดตั้งทำงานจบแล้ว แต่ไม่พบ Savoli Kelto ในตำแหน่งติดตั้ง", true},
        {"restart required, nothing installed yet", {{"MSIEXEC_STAND_IN_EXIT", "3010"}, {"MSIEXEC_STAND_IN_PLACE", "none"}},
         "Windows แจ้งว่าต้องรีสตาร์ตก่อนตรวจรุ่นใหม่ · ตัวติดตั้งทำงานจบแล้ว แต่ไม่พบ Savoli Kelto ในตำแหน่งติดตั้ง", true},
        {"another version installed", {{"MSIEXEC_STAND_IN_VERSION", "1.4.1.0"}},
         "ตรวจพบ Savoli Kelto รุ่น 1.4.1 แต่ควรเป็นรุ่น 1.4.2", true},
        {"installed copy named by its label", {{"MSIEXEC_STAND_IN_PRODUCT", "Qx Kelto"}},
         "ตรวจพบ Savoli Kelto รุ่น 1.4.2 แต่ควรเป็นรุ่น 1.4.2", true},
        {"installed copy of another product", {{"MSIEXEC_STAND_IN_PRODUCT", "Savoli Ravik"}},
         "ตรวจผลติดตั้ง Savoli Kelto ไม่สำเร็จ · Installed application identity differs", true},
    };
    for (const Case& c : cases) {
        fs::remove_all(local() / "Programs");
        // A log kept by the previous row would spoil the count, and the folder must exist again
        // before the next install.
        fs::remove_all(install_folder_);
        fs::create_directories(install_folder_);
        for (const auto& [name, value] : c.stand_in) platform_test::set_env(name, value);
        auto installed = install(download("good"));
        // Unset straight after the install, ahead of the checks below that may skip to the next
        // row.
        for (const auto& [name, value] : c.stand_in) platform_test::unset_env(name);

        const std::vector<std::string> left = logs();
        if (c.error == nullptr) {
            EXPECT_TRUE(succeeded(installed)) << c.name;
            if (!installed) continue;
            EXPECT_EQ(installed->version, "1.4.2") << c.name;
        } else {
            EXPECT_FALSE(installed) << c.name;
            if (installed) continue;
            std::string expected = c.error;
            // Part of the log's name is made up by the install, so the expected text takes it from
            // the folder. If there is not exactly one log, the text is left as it is and the row
            // fails.
            if (c.log_kept && left.size() == 1) expected += " · ดูบันทึกที่ " + (install_folder_ / left[0]).string();
            EXPECT_EQ(installed.error().message, expected) << c.name;
        }
        EXPECT_EQ(left.size(), c.log_kept ? 1u : 0u) << c.name;
        if (left.size() != (c.log_kept ? 1u : 0u)) continue;
        if (c.log_kept) {
            // "kelto-msi-" has ten characters and ".log" four, so a length of 20 leaves six for
            // the part that varies.
            EXPECT_TRUE(left[0].starts_with("kelto-msi-") && left[0].ends_with(".log") && left[0].size() == 20)
                << left[0];
            EXPECT_FALSE(read_text(install_folder_ / left[0]).empty()) << c.name;
        }
    }
}

// The paths are single arguments: msiexec sees the same eight, whatever
// spaces or "=" the folders hold, so nothing in a path becomes a property.
TEST_F(MsiInstall, PathsWithSpacesAndEqualsSignsStayOneArgumentEach) {
    // The folder names imitate msiexec properties, which are given as NAME=value. Split at its
    // spaces, this path would hand over REBOOT=Force, against the REBOOT=ReallySuppress that the
    // install passes itself.
    install_folder_ = local() / "Savoli Desktop" / "install REBOOT=Force" / "a b";
    fs::create_directories(install_folder_);
    platform_test::set_env("MSIEXEC_STAND_IN_EXIT", "1603");  // keeps the log, so its name can be read back
    const auto package = download("good", "savoli-package-x y=z TRANSFORMS=t.mst");
    auto installed = install(package);
    ASSERT_FALSE(installed);
    const std::vector<std::string> left = logs();
    ASSERT_EQ(left.size(), 1u) << installed.error().message;
    const fs::path log = install_folder_ / left[0];

    const auto call = msiexec_call();
    ASSERT_TRUE(call) << installed.error().message;
    // The written-out list fixes the exact arguments and their order; the next line ties
    // msiexec_arguments to the same call.
    EXPECT_EQ(*call, (std::vector<std::string>{"/i", package.path.string(), "/qb", "/norestart", "/L*v", log.string(),
                                               "REBOOT=ReallySuppress", "MSIRESTARTMANAGERCONTROL=Disable"}));
    EXPECT_EQ(*call, packages::msiexec_arguments(package.path, log));
}

TEST_F(MsiInstall, RefusalsBeforeTheInstallerRuns) {
    // The names resemble a suite application, but the id has no upgrade code to check the MSI
    // against, so the install stops there.
    const packages::AppDescriptor stranger{"zzz", "Savoli Kelto", "", "keltovorn", "Qx Kelto"};
    auto unknown = install(download("good"), stranger);
    EXPECT_EQ(error_of(unknown), "Unknown upgrade identity");

    // The MSI checker is found through the Windows system directory, so without this variable it
    // cannot start. The variable is put back for the cases that follow, which have to get past
    // this point.
    platform_test::unset_env("SystemRoot");
    EXPECT_EQ(error_of(install(download("good"))), "เปิดตัวตรวจสอบไฟล์ MSI ไม่สำเร็จ · Windows system directory unavailable");
    platform_test::set_env("SystemRoot", packages_test::stand_in_system_root());

    // A good package under the metadata of another file of the same size.
    auto swapped = download("good");
    // The second package needs its own folder: in the first one it would overwrite the good file,
    // and file and metadata would match again. With equal sizes, only the digest tells the two
    // apart.
    swapped.release = download("wrong-name", "savoli-package-other").release;
    EXPECT_EQ(error_of(install(swapped)), "Downloaded package changed before installation");

    // The package itself is fine here, so the install gets as far as creating its log and fails on
    // the missing folder.
    fs::remove_all(install_folder_);
    EXPECT_EQ(error_of(install(download("good"))),
              "สร้างบันทึก Windows Installer ไม่สำเร็จ · " + platform_test::missing_file_text(3));
    // One check at the end covers all the attempts above, because the record is not removed
    // between them.
    EXPECT_FALSE(msiexec_call());
}

// Another app than the other tests use, since its process is visible to
// every test running at the same time.
TEST_F(MsiInstall, ARunningAppIsNotReplaced) {
    const packages::AppDescriptor& wopu = app("wopu");
    // The first install shows that this package is good, so the later refusal is due to the
    // running process. It also puts the program in place to be started.
    ASSERT_TRUE(succeeded(install(download("wopu", "savoli-package-first", "wopu"), wopu))) << "installs while closed";
    EXPECT_TRUE(fs::exists(per_user_exe(wopu)));
    // Forgets the first call, so that a record at the end could come only from the second attempt.
    fs::remove(record_);

    // Runs the very file that the second install would replace.
    const auto running = start_running_app(per_user_exe(wopu));
    // The check for a running application ends with code 7, which the install reports as a refusal
    // before it starts msiexec.
    EXPECT_EQ(error_of(install(download("wopu", "savoli-package-second", "wopu"), wopu)),
              "ตรวจว่าแอปปิดอยู่ก่อนติดตั้งไม่สำเร็จ · OS helper refused the operation (exit Some(7))");
    EXPECT_FALSE(msiexec_call());
}

}  // namespace
