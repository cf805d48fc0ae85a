/*
 * Checks the second look at a downloaded package before installation, in which its path, the
 * clock, the signed metadata and the file's bytes are judged anew. `download` lays a package and a
 * matching signed envelope in a scratch folder; a case then spoils one thing, and the recheck has
 * to answer with the message expected for it. The folder is rebuilt between the table's cases, so
 * that one doesn't meet the files of another. A separate table pins how `path_is_inside` compares
 * paths.
 */
#include "packages/package_recheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "packages/app_table.h"
#include "packages/release_verify.h"
#include "packages/testing/signed_release.h"
#include "platform/sha256.h"
#include "result_checks.h"
#include "scratch.h"
#include "test_system.h"

namespace {

namespace fs = std::filesystem;
using packages::ReleaseChannel;
using namespace packages_test;

// A downloaded package in a fresh folder, under metadata signed with the
// key that the local build trusts.
class PackageRecheck : public platform_test::ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        // A fatal failure in the base SetUp returns only from the base, so without this check the
        // folders would be built on a directory that may not exist.
        if (HasFatalFailure()) return;
        // The parent of the download folder, so a case can put a file outside folder_ that still
        // lies inside the scratch directory.
        root_ = dir();
        folder_ = root_ / "savoli-package-abc123";
        fs::create_directory(folder_);
    }

    // The real clock, because some tests call the recheck without a clock of their own and the
    // metadata has to be current then.
    static std::uint64_t real_now() { return *packages::unix_now_secs(); }

    packages::DownloadedPackage download(ReleaseChannel channel, const std::string& bytes) {
        const fs::path path = folder_ / "package.bin";
        std::ofstream(path, std::ios::binary) << bytes;
        ManifestDoc doc = good_manifest(channel, "ravik", real_now());
        // Digest, size and URL are settled before the signing below, since the signature covers
        // this text; a later change would fail as a bad signature and hide the fault a case is
        // about.
        doc.set_text("sha256", platform::sha256_hex(bytes));
        doc.set_number("size", bytes.size());
        fix_url(doc, channel);
        const TestSigner signer = TestSigner::from_pem_file(SAVOLI_DEV_PKI_DIR "/release-signing.pem");
        const std::string envelope = envelope_text(signer, doc.object_text());
        // Only the channel and the envelope are filled in, so the digest and size that the first
        // test finds in the result cannot have been copied from this struct.
        packages::VerifiedRelease release;
        release.channel = channel;
        release.signed_envelope.assign(envelope.begin(), envelope.end());
        return {path, release, folder_};
    }

    fs::path root_;
    fs::path folder_;
};

const packages::AppDescriptor& ravik() { return packages::suite_apps()[1]; }

// The explicit length keeps the NUL after MSI, where a plain C string would end. The 31 bytes are
// the 30 written characters, that NUL included, and the literal's own terminator.
const std::string msi_bytes(std::string_view("MSI\0 package bytes of the test", 31));

TEST_F(PackageRecheck, ReturnsTheReverifiedReleaseOfAnUnchangedPackage) {
    for (ReleaseChannel channel : {ReleaseChannel::Stable, ReleaseChannel::EmployeeTest}) {
        SCOPED_TRACE(channel == ReleaseChannel::Stable ? "stable" : "employee test");
        const auto package = download(channel, msi_bytes);
        auto release = packages::reverify_downloaded_package(ravik(), package);
        EXPECT_TRUE(succeeded(release));
        if (!release) continue;
        EXPECT_EQ(release->channel, channel);
        EXPECT_EQ(release->size, msi_bytes.size());
        EXPECT_EQ(release->manifest.sha256, platform::sha256_hex(msi_bytes));
        EXPECT_EQ(release->signed_envelope, package.release.signed_envelope);
    }
}

TEST_F(PackageRecheck, RefusesAChangedPathFileOrTime) {
    struct Case {
        const char* name;
        ReleaseChannel channel;
        std::function<void(packages::DownloadedPackage&, const fs::path& root)> change;
        std::optional<std::uint64_t> clock_offset;  // seconds after now; nullopt: the clock is before 1970
        const char* error;
    };
    // Replaces the file's bytes while the envelope keeps the old size and digest. The bytes are
    // captured by value, as the change runs later, in the loop below.
    const auto rewrite = [](const std::string& bytes) {
        return [bytes](packages::DownloadedPackage& p, const fs::path&) {
            std::ofstream(p.path, std::ios::binary | std::ios::trunc) << bytes;
        };
    };
    const std::uint64_t day = 86'400;
    // Case holds bare char pointers, so this string has to outlive the table that points into it.
    const std::string missing = platform_test::missing_file_text();
    std::string one_changed = msi_bytes;
    // Index 3 is the NUL. The length stays 31, so a size check alone would pass and the digest has
    // to tell the difference.
    one_changed[3] = 'X';
    // The first four rows share a message but not a reason. Where they copy the package, the path
    // names a real file, so a missing file can't be the cause. The path with `..` begins with the
    // folder's own components yet leads to root/package.bin; the twin, savoli-package-abc123x,
    // begins with the folder's text but is another component.
    const Case cases[] = {
        {"a package outside its folder", ReleaseChannel::Stable,
         [](packages::DownloadedPackage& p, const fs::path& root) {
             fs::copy_file(p.path, root / "package.bin");
             p.path = root / "package.bin";
         },
         0, "Package path changed"},
        {"a package path that climbs out with ..", ReleaseChannel::Stable,
         [](packages::DownloadedPackage& p, const fs::path& root) {
             fs::copy_file(p.path, root / "package.bin");
             p.path = p.download_folder / ".." / "package.bin";
         },
         0, "Package path changed"},
        {"the folder itself as the package", ReleaseChannel::Stable,
         [](packages::DownloadedPackage& p, const fs::path&) { p.path = p.download_folder; }, 0, "Package path changed"},
        {"a folder whose name only starts like the download folder", ReleaseChannel::Stable,
         [](packages::DownloadedPackage& p, const fs::path&) {
             const fs::path twin = p.download_folder.string() + "x";
             fs::create_directory(twin);
             fs::copy_file(p.path, twin / "package.bin");
             p.path = twin / "package.bin";
         },
         0, "Package path changed"},
        {"a clock before 1970", ReleaseChannel::Stable, [](auto&, auto&) {}, std::nullopt, "System clock is invalid"},
        {"employee-test metadata that expired since the download", ReleaseChannel::EmployeeTest,
         [](auto&, auto&) {}, day, "TEST release metadata is expired"},
        {"stable metadata that expired since the download", ReleaseChannel::Stable, [](auto&, auto&) {}, day,
         "Release metadata is expired or has an invalid date"},
        {"a missing file", ReleaseChannel::Stable,
         [](packages::DownloadedPackage& p, const fs::path&) { fs::remove(p.path); }, 0, missing.c_str()},
        {"one byte shorter", ReleaseChannel::Stable, rewrite(msi_bytes.substr(1)), 0,
         "Downloaded package changed before installation"},
        {"one byte longer", ReleaseChannel::EmployeeTest, rewrite(msi_bytes + "!"), 0,
         "Downloaded package changed before installation"},
        {"one byte changed", ReleaseChannel::Stable, rewrite(one_changed), 0,
         "Downloaded package changed before installation"},
    };
    for (const Case& c : cases) {
        auto package = download(c.channel, msi_bytes);
        c.change(package, root_);
        // The clock takes milliseconds: an offset of 86'400 gives (now + 86'400) * 1000.
        const FixedWallClock clock(c.clock_offset ? std::optional((real_now() + *c.clock_offset) * 1000) : std::nullopt);
        auto release = packages::reverify_downloaded_package(ravik(), package, clock);
        EXPECT_FALSE(release) << c.name;
        if (release) continue;
        EXPECT_EQ(release.error().message, c.error) << c.name;
        // copy_file throws when its target exists, and two rows copy to root/package.bin, so
        // leftovers have to go. This removes folder_ too, and create_directories makes both levels
        // again for the next download.
        fs::remove_all(root_);
        fs::create_directories(folder_);
    }

    packages::AppDescriptor unknown = ravik();
    // The rest of the descriptor still belongs to a suite app and the package is good, so the
    // altered stem alone has to cause the refusal.
    unknown.exe_stem = "ravik";
    EXPECT_EQ(packages::reverify_downloaded_package(unknown, download(ReleaseChannel::Stable, msi_bytes)).error().message,
              "Unknown application identity");
}

TEST_F(PackageRecheck, RefusesALinkedPackage) {
    if (!platform_test::makes_links) GTEST_SKIP() << platform_test::no_links_reason;
    auto package = download(ReleaseChannel::Stable, msi_bytes);
    // The link takes over the expected path and leads to the unchanged bytes, so neither path
    // text, size nor digest gives it away.
    fs::rename(package.path, root_ / "real.bin");
    fs::create_symlink(root_ / "real.bin", package.path);
    auto release = packages::reverify_downloaded_package(ravik(), package);
    ASSERT_FALSE(release);
    EXPECT_EQ(release.error().message, "Symbolic links are not allowed for managed applications");
}

TEST(PathIsInside, ComparesComponentsNotText) {
    struct Case {
        const char* path;
        const char* folder;
        bool inside;
    };
    // `/t/dlx` shares the text of `/t/dl` but not its last component, and a folder is not inside
    // itself. `..` is resolved first, so /t/dl/../p.msi counts as /t/p.msi, while `.` drops out.
    const Case cases[] = {
        {"/t/dl/p.msi", "/t/dl", true},    {"/t/dl/p.msi", "/t/dl/", true},   {"/t/dl/sub/p.msi", "/t/dl", true},
        {"/t/dlx/p.msi", "/t/dl", false},  {"/t/dl", "/t/dl", false},         {"/t/dl/../p.msi", "/t/dl", false},
        {"/t/dl/./p.msi", "/t/dl", true},  {"/t/other/p.msi", "/t/dl", false}, {"t/dl/p.msi", "/t/dl", false},
    };
    for (const Case& c : cases) EXPECT_EQ(packages::path_is_inside(c.path, c.folder), c.inside) << c.path;
}

}  // namespace
