/*
 * Tests the record that remembers which release was installed, and the later check that turns it
 * back into a channel. The tests work in a scratch folder that LOCALAPPDATA points to.
 * `signed_release` makes a properly signed release, `save` writes its record, a case may damage
 * the file or move the clock, and `verdict` gives the outcome. The envelope inside the record is
 * judged as of the stored install time, so the rows move that time and the present separately.
 */
#include "packages/provenance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "installed_fixture.h"
#include "packages/release_verify.h"
#include "packages/testing/signed_release.h"
#include "result_checks.h"
#include "scratch.h"
#include "test_environment.h"
#include "test_system.h"

namespace {

namespace fs = std::filesystem;
using packages::ReleaseChannel;
using packages::provenance::Record;
using namespace packages_test;

// A fixed moment for both the metadata and the default clock, so the expiry results don't depend
// on the day the tests run.
constexpr std::uint64_t install_time = 1'790'000'000;
constexpr std::uint64_t day = 86'400;

// Seconds go in and the clock gets milliseconds; an empty value passes through as a clock before
// 1970.
FixedWallClock clock_at(std::optional<std::uint64_t> secs) {
    return FixedWallClock(secs ? std::optional<std::uint64_t>(*secs * 1000) : std::nullopt);
}

const packages::AppDescriptor& kelto_app() { return *packages::find_suite_app("kelto"); }

// A release verified by the real rules with the key the build trusts.
packages::VerifiedRelease signed_release(ReleaseChannel channel, const std::string& app = "kelto") {
    const TestSigner signer = TestSigner::from_pem_file(SAVOLI_DEV_PKI_DIR "/release-signing.pem");
    const std::string envelope = envelope_text(signer, good_manifest(channel, app, install_time).object_text());
    const auto key = packages::decode_release_key();
    EXPECT_TRUE(succeeded(key));
    // Checked at the same second the manifest was made for, so the release is in date here
    // whatever a case later does to the clock.
    auto verified = packages::recheck_release_envelope(channel, *packages::find_suite_app(app), bytes_of(envelope),
                                                       *key, install_time);
    EXPECT_TRUE(succeeded(verified));
    return *verified;
}

class ProvenanceTest : public platform_test::ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        fs::create_directories(dir() / "local");
        platform_test::set_env("LOCALAPPDATA", dir() / "local");
        expect_known_folder_follows(dir() / "local");
    }
    void TearDown() override {
        // The variable belongs to the whole process, so it is cleared before the base class does
        // its own cleanup.
        platform_test::unset_env("LOCALAPPDATA");
        ScratchTest::TearDown();
    }

    fs::path folder() const { return dir() / "local" / "Savoli" / "install-provenance"; }
    fs::path record_file() const { return folder() / "kelto.json"; }

    // The ASSERT ends only this helper; the calling test runs on after a failed save.
    void save(const packages::VerifiedRelease& release, std::uint64_t at = install_time) {
        auto saved = packages::save_provenance_record(kelto_app(), release, clock_at(at));
        ASSERT_TRUE(succeeded(saved));
    }

    Record stored_record() {
        auto parsed = packages::parse_provenance_record(read_text(record_file()));
        EXPECT_TRUE(succeeded(parsed));
        return *parsed;
    }

    // The refresh's verdict: a channel, or none for every other outcome.
    std::optional<ReleaseChannel> verdict(std::optional<std::uint64_t> now = install_time, std::string version = "1.4.2") {
        // A failed check and a successful one without a channel both come out as nullopt. A test
        // that must tell them apart has to call check_provenance itself, as NoRecordIsNoError
        // does.
        auto checked = packages::check_provenance(kelto_app(), packages::InstalledApp{version, {}, false}, clock_at(now));
        return checked ? *checked : std::nullopt;
    }
};

TEST_F(ProvenanceTest, SavesTheExactRecordAndVerifiesItOnBothChannels) {
    for (ReleaseChannel channel : {ReleaseChannel::Stable, ReleaseChannel::EmployeeTest}) {
        SCOPED_TRACE(channel == ReleaseChannel::Stable ? "stable" : "employee test");
        const packages::VerifiedRelease release = signed_release(channel);
        // The second pass saves over the record of the first, so the directory listing below also
        // covers replacement.
        save(release);
        const std::string envelope(release.signed_envelope.begin(), release.signed_envelope.end());
        const Record expected{1,
                              "kelto",
                              "1.4.2",
                              release.manifest.sha256,
                              channel == ReleaseChannel::Stable ? "stable" : "employee-test",
                              install_time,
                              envelope};
        EXPECT_EQ(read_text(record_file()), packages::serialize_provenance_record(expected));
        // Ten characters, enough to show that the object form is written and not the array form
        // that the parser also takes.
        EXPECT_EQ(read_text(record_file()).substr(0, 10), "{\"schema\":");
        EXPECT_EQ(verdict(), channel);
        EXPECT_EQ(verdict(install_time + 3 * day), channel) << "judged as of the install, not of today";
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder())) {
            names.push_back(platform::path_to_utf8(entry.path().filename()));
        }
        EXPECT_EQ(names, std::vector<std::string>{"kelto.json"}) << "no temporary file is left";
    }
}

TEST_F(ProvenanceTest, EveryFaultGivesUnknown) {
    const packages::VerifiedRelease stable = signed_release(ReleaseChannel::Stable);
    const packages::VerifiedRelease test = signed_release(ReleaseChannel::EmployeeTest);
    // Gives back a change that runs after the save, when there is a record to read. It alters the
    // parsed fields and serializes them again, so the file stays well-formed and the altered value
    // has to be what the check notices.
    const auto rewrite = [this](const std::function<void(Record&)>& change) {
        return [this, change] {
            Record record = stored_record();
            change(record);
            write_text(record_file(), packages::serialize_provenance_record(record));
        };
    };
    // Spaces after the JSON are legal, so nothing but the size differs. The record has to be
    // shorter than the target, as the subtraction is unsigned.
    const auto pad_to = [this](std::size_t size) {
        return [this, size] {
            std::string bytes = read_text(record_file());
            bytes.append(size - bytes.size(), ' ');
            write_text(record_file(), bytes);
        };
    };
    // `version` is what the installed app reports, not what the record says.
    struct Case {
        const char* name;
        const packages::VerifiedRelease* release;
        std::function<void()> change;
        std::optional<std::uint64_t> now;  // none: the clock reads before 1970
        bool verified;
        const char* version = "1.4.2";
        bool needs_link = false;
    };
    // The row with a changed version sets both record and installed app to 1.4.3, so the signed
    // 1.4.2 is what contradicts them. The checksum row swaps one hex digit for another, keeping
    // the form valid. In the tampered envelope, 13 past the start of `signature` falls in its
    // value: 9 letters, then quote, colon, quote and one character. An install time may lie 300 s
    // ahead of the clock, but not 301. Moving it two days along with the clock makes the release
    // expired at its install; moving the clock alone does not.
    const std::vector<Case> cases = {
        {"untouched", &stable, [] {}, install_time, true},
        {"padded to exactly the cap", &stable, pad_to(524'288), install_time, true},
        {"one byte over the cap", &stable, pad_to(524'289), install_time, false},
        {"no record", &stable, [this] { fs::remove(record_file()); }, install_time, false},
        {"no folder", &stable, [this] { fs::remove_all(folder()); }, install_time, false},
        {"a folder in its place", &stable,
         [this] {
             // The file has to go first, as a directory can't be made under a name that is taken.
             fs::remove(record_file());
             fs::create_directory(record_file());
         },
         install_time, false},
        {"a link to a good record", &stable,
         [this] {
             // The good record stays intact outside the folder, so the link itself is the reason
             // for the refusal.
             fs::rename(record_file(), dir() / "good.json");
             fs::create_symlink(dir() / "good.json", record_file());
         },
         install_time, false, "1.4.2", true},
        {"another version installed", &stable, [] {}, install_time, false, "1.3.0"},
        {"another app's record", &stable, rewrite([](Record& r) { r.app = "ravik"; }), install_time, false},
        {"schema 2", &stable, rewrite([](Record& r) { r.schema = 2; }), install_time, false},
        {"channel Stable", &stable, rewrite([](Record& r) { r.channel = "Stable"; }), install_time, false},
        {"channel swapped", &stable, rewrite([](Record& r) { r.channel = "employee-test"; }), install_time, false},
        {"version changed", &stable, rewrite([](Record& r) { r.version = "1.4.3"; }), install_time, false, "1.4.3"},
        {"checksum changed", &stable, rewrite([](Record& r) { r.package_sha256[0] = r.package_sha256[0] == 'a' ? 'b' : 'a'; }),
         install_time, false},
        {"envelope tampered", &stable,
         rewrite([](Record& r) { r.signed_envelope.insert(r.signed_envelope.find("signature") + 13, "A"); }),
         install_time, false},
        {"installed 300 s ahead", &stable, rewrite([](Record& r) { r.installed_at += 300; }), install_time, true},
        {"installed 301 s ahead", &stable, rewrite([](Record& r) { r.installed_at += 301; }), install_time, false},
        {"stable expired at its install time", &stable, rewrite([](Record& r) { r.installed_at += 2 * day; }),
         install_time + 2 * day, false},
        {"test release expired since its install", &test, [] {}, install_time + 2 * day, true},
        {"test release expired at its install time", &test, rewrite([](Record& r) { r.installed_at += 2 * day; }),
         install_time + 2 * day, false},
        {"an eighth key", &stable,
         [this] {
             std::string bytes = read_text(record_file());
             // The record ends with its closing brace, so one before the end is where a further
             // member fits.
             bytes.insert(bytes.size() - 1, ",\"extra\":1");
             write_text(record_file(), bytes);
         },
         install_time, false},
        {"a clock before 1970", &stable, [] {}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        if (c.needs_link && !platform_test::makes_links) continue;  // Wine makes no symbolic links
        fresh_local_app_data(dir() / "local");
        // good.json lies beside `local`, not in it, so the fresh folder doesn't clear it away.
        fs::remove_all(dir() / "good.json");
        // Saving comes before the change, because the changes read, move or delete the stored
        // record.
        save(*c.release);
        c.change();
        const auto expected = c.verified ? std::optional<ReleaseChannel>(c.release->channel) : std::nullopt;
        EXPECT_EQ(verdict(c.now, c.version), expected) << c.name;
    }
}

TEST_F(ProvenanceTest, NoRecordIsNoError) {
    auto checked = packages::check_provenance(kelto_app(), {"1.4.2", {}, false}, clock_at(install_time));
    ASSERT_TRUE(succeeded(checked));
    EXPECT_FALSE(*checked);
}

TEST_F(ProvenanceTest, AReleaseThatCannotBeRecordedKeepsThePreviousRecord) {
    save(signed_release(ReleaseChannel::Stable));
    const std::string before = read_text(record_file());

    packages::VerifiedRelease not_utf8 = signed_release(ReleaseChannel::EmployeeTest);
    // 0xFF occurs nowhere in valid UTF-8, so this envelope can't be kept as JSON text.
    not_utf8.signed_envelope.push_back(0xFF);
    // The later time and the other channel would alter the file's bytes, so the comparison below
    // would show a record written in spite of the failure.
    EXPECT_FALSE(packages::save_provenance_record(kelto_app(), not_utf8, clock_at(install_time + 10)));
    packages::VerifiedRelease other_app = signed_release(ReleaseChannel::Stable, "ravik");
    EXPECT_FALSE(packages::save_provenance_record(kelto_app(), other_app, clock_at(install_time + 10)));
    EXPECT_FALSE(packages::save_provenance_record(kelto_app(), signed_release(ReleaseChannel::Stable), clock_at(std::nullopt)));
    EXPECT_EQ(read_text(record_file()), before);

    // Left to the end because it takes away the place where records are kept; by now the previous
    // record has been compared.
    platform_test::unset_env("LOCALAPPDATA");
    auto saved = packages::save_provenance_record(kelto_app(), signed_release(ReleaseChannel::Stable), clock_at(install_time));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "No per-user data directory");
}

}  // namespace
