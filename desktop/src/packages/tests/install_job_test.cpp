// The install job end to end: the stand-in release service over loopback
// HTTPS, a real sign-in in a Secret Service of the test's own, managed ZIP
// installs into a scratch local data folder.
#include "packages/install_job.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "child.h"
#include "dev_services.h"
#include "launch_fixture.h"
#include "native_auth/session.h"
#include "packages/app_launch.h"
#include "packages/installed_state.h"
#include "packages/package_recheck.h"
#include "packages/provenance.h"
#include "packages/provenance_record.h"
#include "packages/release_feed.h"
#include "platform/base64.h"
#include "platform/file_lock.h"
#include "platform/process.h"
#include "platform/sha256.h"
#include "release_service_fixture.h"
#include "result_checks.h"
#include "stored_sign_in.h"
#include "zip_fixtures.h"
#include "test_environment.h"

namespace {

namespace fs = std::filesystem;
using packages::InstallCheckpoint;
using packages::ReleaseChannel;

// Common start of the package's path on the release service. package_url_path adds version, hash
// and ".zip" to it, so that a fault can be set on the package request alone while the feed keeps
// answering.
const std::string kelto_target = "/native-test-updates/kelto/x86_64-pc-windows-msvc/";

// Calls a test's action at one checkpoint.
class CheckpointAction final : public packages::InstallJobObserver {
public:
    CheckpointAction(InstallCheckpoint at, std::function<void()> action) : at_(at), action_(std::move(action)) {}
    // Runs inside the job's own call, so the job stands still until the action returns. Whatever
    // the action changes on disk or raises is in place before the job's next step.
    void reached(InstallCheckpoint checkpoint) override {
        if (checkpoint == at_ && action_) action_();
    }

private:
    InstallCheckpoint at_;
    std::function<void()> action_;
};

// What one job left to check: its outcome, and the reports that arrived while it ran. The report
// callbacks write straight into it, so it has to outlive the call to download_and_install.
struct JobRun {
    // Starts as a failure, so a helper that returns before the job has begun cannot be taken for a
    // successful install.
    platform::Result<packages::InstalledApp> result = platform::fail("not run");
    ReleaseChannel channel = ReleaseChannel::Stable;
    bool provenance_not_saved = false;
    std::vector<std::string> stages;
    std::uint64_t progress_events = 0;

    void take(packages::InstallOutcome outcome) {
        result = std::move(outcome.installed);
        channel = outcome.channel;
        provenance_not_saved = outcome.provenance_not_saved;
    }
};

class InstallJobTest : public packages_test::ReleaseServiceFixture {
public:
    // The base fixture comes first because dir() and services_ are used below. The temporary
    // folder has to exist before the override names it, and the sign-in has to be stored before a
    // job asks the employee-test channel for a release.
    void SetUp() override {
        ReleaseServiceFixture::SetUp();
        // A fatal failure inside the base SetUp only ends that function; without this check the
        // rest would run on a half-made fixture.
        if (HasFatalFailure()) return;
        // The job's own temporary folder, watched for anything left behind.
        fs::create_directories(temp());
        temp_folder_.emplace(temp());
        ASSERT_NO_FATAL_FAILURE(native_auth_test::sign_in_by_hand(*services_));
        package_ = read_text(packages_test::zip_fixture("app-kelto.zip"));
    }
    // Undoes SetUp in reverse: the override ends while the base fixture is still standing.
    void TearDown() override {
        temp_folder_.reset();
        ReleaseServiceFixture::TearDown();
    }

    fs::path temp() const { return dir() / "tmp"; }
    // The lock sits under "Savoli Desktop", not "Savoli". So footprint() does not see it, and
    // clearing the "Savoli" folder between cases leaves it where it is.
    fs::path lock_path() const { return local() / "Savoli Desktop" / "install" / "kelto.lock"; }

    // One feed of an app (kelto unless given) serves `served` under a manifest with these members.
    void publish_feed(const std::string& channel, const std::string& feed, const std::string& served,
                      const std::string& fields, const std::string& id = "kelto") {
        // A package is binary and the control message is JSON, so the bytes travel as base64.
        const std::string encoded = platform::base64_encode(
            std::span(reinterpret_cast<const unsigned char*>(served.data()), served.size()),
            platform::Base64Variant::Standard);
        // The strings are pasted in without escaping. `fields` has to be ready JSON members
        // without the outer braces, such as "version":"1.4.2", and the other values must hold no
        // quotes.
        const std::string body = R"({"app":")" + id + R"(","channel":")" + channel + R"(","feed":")" + feed +
                                 R"(","package":")" + encoded + R"(","fields":{)" + fields + "}}";
        auto set = services_->control("releases", body);
        // An ASSERT here returns from this helper only; a caller that must not go on after a
        // failed publish has to look at HasFatalFailure itself.
        ASSERT_TRUE(succeeded(set));
    }

    // The employee-test managed feed of kelto serves `served` under a
    // manifest signed for `signed_bytes` (the same package unless given).
    void publish(const std::string& served, const std::optional<std::string>& signed_bytes = std::nullopt,
                 const std::string& version = "1.4.2") {
        // Hash and size come from these bytes while the service hands out `served`, which is how a
        // mismatch is made: a package of n bytes served one short is still signed as n. value_or
        // returns a copy, and binding it to a const reference keeps it alive to the end of the
        // function.
        const std::string& meant = signed_bytes.value_or(served);
        publish_feed("employee-test", "managed.json", served,
                     R"("version":")" + version + R"(","sha256":")" + platform::sha256_hex(meant) + R"(","size":)" +
                         std::to_string(meant.size()));
    }

    // The hash is that of package_, so the path fits only a release signed for package_, whatever
    // bytes are served under it.
    std::string package_url_path(const std::string& version = "1.4.2") const {
        return kelto_target + version + "-" + platform::sha256_hex(package_) + ".zip";
    }

    // Runs one employee-test install of kelto and collects its reports. The observer acts at
    // checkpoints and on_progress during the transfer; both can raise `cancel` while the job is
    // under way. The tests count on copies of a CancelFlag sharing one state, since the callbacks
    // raise a copy of their own.
    JobRun run(packages::InstallJobObserver* observer = nullptr, const platform::CancelFlag& cancel = {},
               std::function<void(std::uint64_t)> on_progress = {}) {
        JobRun run;
        // The `false` leaves automatic mode off; install_msi passes true in the same place.
        const packages::InstallJobInput input{app("kelto"), ReleaseChannel::EmployeeTest, false, cancel};
        const packages::InstallReports reports{
            [&](std::string_view stage) { run.stages.emplace_back(stage); },
            [&](std::uint64_t bytes, std::uint64_t) {
                ++run.progress_events;
                if (on_progress) on_progress(bytes);
            }};
        run.take(packages::download_and_install(input, reports, observer));
        return run;
    }

    // What an install changes: the managed folders, the records and the temporary folder.
    std::map<std::string, std::string> footprint() const {
        // The provenance and temporary trees get a prefix of their own, so that a file of the same
        // name in two trees takes two keys and neither hides the other. File contents are part of
        // the map, so a rewritten file shows up as well as an added or missing one.
        auto tree = packages_test::tree_of(local() / "Savoli" / "managed");
        for (const auto& [name, content] : packages_test::tree_of(local() / "Savoli" / "install-provenance")) {
            tree["provenance/" + name] = content;
        }
        for (const auto& [name, content] : packages_test::tree_of(temp())) tree["tmp/" + name] = content;
        return tree;
    }

    // Passes only if the job failed with exactly this text and the footprint equals `before`,
    // contents included.
    void expect_refused(const JobRun& run, std::string_view error, const std::map<std::string, std::string>& before) {
        // Has to be fatal: a successful result has no error to read on the next line.
        ASSERT_FALSE(run.result);
        EXPECT_EQ(run.result.error().message, error);
        EXPECT_EQ(footprint(), before) << "something was left behind";
    }

    // Installs whatever the caller published last and expects it to be 1.4.2, so it suits package_
    // but not the 1.5.0 fixture. It also serves as proof that an earlier refusal or a lock left on
    // disk does not block the next install.
    void expect_installs() {
        const JobRun run = this->run();
        ASSERT_TRUE(succeeded(run.result));
        EXPECT_EQ(run.result->version, "1.4.2");
        EXPECT_TRUE(packages_test::tree_of(temp()).empty());
    }

    // The download folder's name is not known beforehand, only its prefix, so it is looked up
    // while the job is stopped at a checkpoint. The first match is taken, and without a match the
    // path is empty.
    fs::path downloaded_package() const {
        for (const auto& entry : fs::directory_iterator(temp())) {
            if (entry.path().filename().string().starts_with("savoli-package-")) return entry.path() / "package.zip";
        }
        return {};
    }

    // The stable feed of `id` publishes the MSI fixture `fixture` as `version`,
    // and the job installs it in automatic mode.
    JobRun install_msi(const char* id, const char* fixture, const std::string& version) {
        JobRun run;
        publish_feed("stable", "latest.json", read_text(fs::path(SAVOLI_MSI_FIXTURES) / fixture),
                     R"("version":")" + version + R"(")", id);
        // If publishing failed, the job would run against whatever the feed held before. The early
        // return hands back a run whose result is still "not run".
        if (HasFatalFailure()) return run;
        const packages::InstallJobInput input{app(id), ReleaseChannel::Stable, true, platform::CancelFlag()};
        // The progress callback is left empty, so progress_events stays 0 for these runs.
        const packages::InstallReports reports{[&](std::string_view stage) { run.stages.emplace_back(stage); }, {}};
        run.take(packages::download_and_install(input, reports));
        return run;
    }

    packages::provenance::Record saved_record(const char* id) const {
        auto record = packages::parse_provenance_record(
            read_text(local() / "Savoli" / "install-provenance" / (std::string(id) + ".json")));
        // EXPECT, because an ASSERT cannot be used in a function that returns a value. On failure
        // the caller gets an empty record, so its comparisons fail instead of reading a value that
        // is not there.
        EXPECT_TRUE(succeeded(record));
        return record ? record.value() : packages::provenance::Record{};
    }

    // The signed 1.4.2 package in its proper form; tests that need damaged bytes work on copies of
    // it.
    std::string package_;
    // Optional so that the override begins and ends at chosen points in SetUp and TearDown, not
    // with the fixture object.
    std::optional<platform_test::TempFolderOverride> temp_folder_;
};

TEST_F(InstallJobTest, InstallsTheSignedPackageAndRecordsWhereItCameFrom) {
    publish(package_);
    const JobRun run = this->run();
    ASSERT_TRUE(succeeded(run.result));
    EXPECT_EQ(run.result->version, "1.4.2");
    EXPECT_EQ(run.channel, ReleaseChannel::EmployeeTest);
    EXPECT_FALSE(run.provenance_not_saved);
    // The Thai texts say "checking the installer" and "installing". The whole list is compared, so
    // a missing, repeated or reordered stage fails the test.
    EXPECT_EQ(run.stages, (std::vector<std::string>{"กำลังตรวจสอบตัวติดตั้ง", "กำลังติดตั้ง"}));
    EXPECT_GE(run.progress_events, 2u);  // the zero event and at least one piece
    // The job's own success does not prove that the record fits the copy, so the channel is read
    // back through the check that other code would use.
    auto provenance = packages::check_provenance(app("kelto"), run.result.value());
    ASSERT_TRUE(succeeded(provenance));
    EXPECT_EQ(provenance.value(), ReleaseChannel::EmployeeTest);
    EXPECT_TRUE(packages_test::tree_of(temp()).empty());
    EXPECT_TRUE(fs::exists(lock_path()));  // locks stay, and do not block the next install
    expect_installs();
}

TEST_F(InstallJobTest, UpdatesAManagedCopyToANewerRelease) {
    publish(package_);
    expect_installs();
    // Replaces the feed's 1.4.2 with 1.5.0, signed for its own bytes, so the second run is an
    // ordinary update.
    publish(read_text(packages_test::zip_fixture("app-kelto-1.5.0.zip")), std::nullopt, "1.5.0");
    const JobRun run = this->run();
    ASSERT_TRUE(succeeded(run.result));
    EXPECT_EQ(run.result->version, "1.5.0");
    // Looks at the disk afresh. The copy found there has to equal the one the job reported, path
    // and version alike.
    auto detected = packages::detect_installed_app(app("kelto"));
    ASSERT_TRUE(detected && detected.value());
    EXPECT_EQ(*detected.value(), run.result.value());
}

TEST_F(InstallJobTest, InstallsAWindowsInstallerPackageFromTheStableFeed) {
    const JobRun run = install_msi("kelto", "good.msi", "1.4.2");
    ASSERT_TRUE(succeeded(run.result));
    EXPECT_EQ(run.result->version, "1.4.2");
    EXPECT_EQ(run.result->exe_path, per_user_exe(app("kelto")));
    EXPECT_EQ(run.channel, ReleaseChannel::Stable);
    EXPECT_FALSE(run.provenance_not_saved);
    ASSERT_FALSE(run.stages.empty());
    // Only the first stage is pinned, unlike the ZIP install, where the full list is compared.
    EXPECT_EQ(run.stages.front(), "กำลังตรวจสอบตัวติดตั้ง");
    EXPECT_TRUE(packages_test::tree_of(temp()).empty());
}

TEST_F(InstallJobTest, UpdatesAWindowsInstallerCopyToANewerRelease) {
    const JobRun first = install_msi("kelto", "good.msi", "1.4.2");
    ASSERT_TRUE(succeeded(first.result));
    const JobRun update = install_msi("kelto", "good-1.5.0.msi", "1.5.0");
    ASSERT_TRUE(succeeded(update.result));
    EXPECT_EQ(update.result->version, "1.5.0");
    // The update has to land on the same path as the first install, replacing it and not standing
    // beside it.
    EXPECT_EQ(update.result->exe_path, first.result->exe_path);
    EXPECT_FALSE(update.provenance_not_saved);

    auto detected = packages::detect_installed_app(app("kelto"));
    ASSERT_TRUE(detected && detected.value());
    EXPECT_EQ(*detected.value(), update.result.value());
    // The record now names the update, and no longer vouches for the old copy.
    const packages::provenance::Record record = saved_record("kelto");
    EXPECT_EQ(record.version, "1.5.0");
    EXPECT_EQ(record.channel, packages::provenance::stable_channel_text);
    EXPECT_EQ(record.package_sha256, platform::sha256_hex(read_text(fs::path(SAVOLI_MSI_FIXTURES) / "good-1.5.0.msi")));
    auto provenance = packages::check_provenance(app("kelto"), update.result.value());
    ASSERT_TRUE(succeeded(provenance));
    EXPECT_EQ(provenance.value(), ReleaseChannel::Stable);
    // The path is the same for both copies, so it is the version that tells them apart: the record
    // says 1.5.0 and this copy says 1.4.2. That is no error but a success without a channel.
    auto old_copy = packages::check_provenance(app("kelto"), first.result.value());
    ASSERT_TRUE(succeeded(old_copy));
    EXPECT_EQ(old_copy.value(), std::nullopt);
    EXPECT_TRUE(packages_test::tree_of(temp()).empty());

    // Going back to the older package is refused and leaves the update in place.
    const JobRun back = install_msi("kelto", "good.msi", "1.4.2");
    // The feed offers 1.4.2 again with a proper signature, so the refusal rests on the version
    // alone. The record is read again afterwards because a refused job must not overwrite it.
    ASSERT_FALSE(back.result);
    EXPECT_EQ(back.result.error().message, packages::newer_installed_message);
    EXPECT_EQ(saved_record("kelto").version, "1.5.0");
}

// A copy just installed through the job opens with a project whose folder and
// name hold spaces and Thai letters, each path reaching the app as one word.
TEST_F(InstallJobTest, AFreshlyInstalledCopyOpensWithItsProject) {
    const JobRun run = install_msi("ravik", "ravik-recording.msi", "1.4.2");
    ASSERT_TRUE(succeeded(run.result));
    const fs::path exe = run.result->exe_path;
    ASSERT_EQ(exe, per_user_exe(app("ravik")));
    // Guards the test's premise: without a space in the path, the launch would prove nothing about
    // paths staying in one piece.
    ASSERT_NE(exe.string().find(' '), std::string::npos);
    const std::string project = packages_test::LaunchFixture::thai_project(dir());
    // The launch asks this callback for the arguments. The project path is one element of the
    // vector, so a split at its spaces would show up as extra words in the recorded start.
    const packages::ProjectArguments arguments = [&](const packages::AppDescriptor&) {
        return platform::Result<std::vector<std::string>>(std::vector<std::string>{"--", project});
    };

    auto launched = packages::launch_installed_app(app("ravik"), run.result.value(), platform::CancelFlag(), arguments);
    ASSERT_TRUE(succeeded(launched));
    // The recorded start lists the working folder first and then the arguments as the app received
    // them.
    EXPECT_EQ(packages_test::LaunchFixture::recorded_start(exe),
              (std::vector<std::string>{packages_test::LaunchFixture::working_folder(), "--", project}));
}

// A package streamed by the release service in any size, without a file of
// its own: stored in pieces of 64 KiB, the last one short, one report each.
TEST_F(InstallJobTest, AGeneratedPackageIsStoredPieceByPiece) {
    // 1,048,576 + 7 bytes make sixteen full pieces of 65,536 and a last one of 7.
    constexpr std::uint64_t size = (1u << 20) + 7;
    auto set = services_->control(
        "releases", R"({"app":"kelto","channel":"stable","feed":"latest.json","generated":)" + std::to_string(size) + "}");
    ASSERT_TRUE(succeeded(set));
    // Goes below the job, straight to the feed and the download, so that the piece reports can be
    // counted without the stages around them.
    auto release = packages::fetch_stable_release(app("kelto"));
    ASSERT_TRUE(release && release.value()) << (release ? "none published" : release.error().message);
    const packages::Manifest& manifest = release.value()->manifest;
    ASSERT_EQ(manifest.size, size);

    const fs::path path = temp() / "package.msi";
    std::vector<std::uint64_t> reported;
    auto stored = packages::download_package_file(path, manifest, platform::CancelFlag(),
                                                  [&](std::uint64_t bytes, std::uint64_t total) {
                                                      EXPECT_EQ(total, size);
                                                      // Each report carries the running total, not the
                                                      // size of the piece.
                                                      reported.push_back(bytes);
                                                  });
    ASSERT_TRUE(succeeded(stored));
    EXPECT_EQ(fs::file_size(path), size);
    EXPECT_EQ(platform::sha256_hex(read_text(path)), manifest.sha256);
    // 1,048,583 / 65,536 is 16, plus one for the short piece: 17 reports. The zero event that a
    // whole job sends is not among them, so the first report is already 65,536.
    ASSERT_EQ(reported.size(), size / packages::package_piece_bytes + 1);
    EXPECT_EQ(reported.front(), packages::package_piece_bytes);
    EXPECT_EQ(reported.back(), size);

    // The file is made new: a second download to the same place is refused.
    EXPECT_FALSE(packages::download_package_file(path, manifest, platform::CancelFlag(), {}));
    // The refusal must come before the existing file is cut or written over.
    EXPECT_EQ(fs::file_size(path), size);
}

TEST_F(InstallJobTest, PackagesThatDoNotMatchTheirSignatureAreRefused) {
    std::string wrong_byte = package_;
    // Flipping the lowest bit of the middle byte keeps the size right, so only the hash can give
    // the change away.
    wrong_byte[wrong_byte.size() / 2] = static_cast<char>(wrong_byte[wrong_byte.size() / 2] ^ 0x01);
    struct Case {
        const char* what;
        std::string served;
        std::string_view error;
    };
    // A body that is too long has a text of its own because its size already exceeds the signed
    // one. A short body and a wrong byte share the mismatch text.
    const Case cases[] = {
        {"one byte short", package_.substr(0, package_.size() - 1), packages::package_mismatch_message},
        {"one byte long", package_ + "x", packages::package_over_signed_size_message},
        {"one wrong byte", wrong_byte, packages::package_mismatch_message},
    };
    const auto before = footprint();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Serves the damaged bytes under a manifest signed for the proper package.
        publish(c.served, package_);
        expect_refused(run(), c.error, before);
    }
}

TEST_F(InstallJobTest, LongerBodyWithoutLengthStopsBeforeTheExtraByteIsStored) {
    publish(package_);
    dev::Fault fault;
    fault.path = package_url_path();
    fault.kind = dev::FaultKind::Stream;
    // The first chunk is the complete package and fills the signed size exactly; the extra byte
    // comes separately. The job cannot learn of it from an announced length and has to count what
    // arrives.
    fault.chunks = {package_, "x"};
    ASSERT_TRUE(succeeded(services_->set_fault(fault)));
    expect_refused(run(), packages::package_over_signed_size_message, footprint());
}

TEST_F(InstallJobTest, ServerRefusalsAndBrokenTransfers) {
    publish(package_);
    struct Case {
        const char* what;
        dev::Fault fault;
        std::string_view error;
    };
    // The middle case answers 404 and also announces one byte more than was signed. It has to be
    // reported as a refusal, which shows that the status is judged before the size.
    const Case cases[] = {
        {"404", dev::Fault{.path = package_url_path(), .kind = dev::FaultKind::Status, .status = 404},
         packages::download_refused_message},
        {"404 announcing more than the signed size",
         dev::Fault{.path = package_url_path(), .kind = dev::FaultKind::Body, .status = 404, .size = package_.size() + 1},
         packages::download_refused_message},
        {"dropped before any reply", dev::Fault{.path = package_url_path(), .kind = dev::FaultKind::Drop},
         packages::download_failed_message},
    };
    const auto before = footprint();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases fault the same path, so the previous fault is cleared before the next one is
        // set.
        ASSERT_TRUE(succeeded(services_->clear_faults()));
        ASSERT_TRUE(succeeded(services_->set_fault(c.fault)));
        expect_refused(run(), c.error, before);
    }
}

// The download folder cannot be made: the system says why.
TEST_F(InstallJobTest, AMissingTemporaryFolderGivesTheSystemsText) {
    publish(package_);
    const fs::path missing = dir() / "no-such-temp";
    // Makes a folder under the missing parent to obtain the system's own wording, which the job's
    // error has to repeat. The test thus depends on no particular text.
    auto probe = platform::create_directory(missing / "probe");
    ASSERT_FALSE(probe);
    const auto before = footprint();
    {
        // Lies over the fixture's own override for this block only. footprint() is not affected,
        // as temp() is worked out from dir().
        const platform_test::TempFolderOverride gone(missing);
        expect_refused(run(), probe.error().message, before);
    }
    // The job must not create the missing parent to help itself.
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(InstallJobTest, CancelAtEachCheckpointLeavesNothingAndTheNextInstallSucceeds) {
    publish(package_);
    struct Case {
        const char* what;
        std::function<JobRun(InstallJobTest&, const platform::CancelFlag&)> run;
        std::string_view error;
    };
    // The text depends on how far the job got: cancelled before or during the transfer it speaks
    // of the download, and once the package is stored it speaks of the install.
    const Case cases[] = {
        {"before the download",
         [](InstallJobTest& t, const platform::CancelFlag& cancel) {
             cancel.raise();
             return t.run(nullptr, cancel);
         },
         packages::download_cancelled_message},
        {"during the download",
         [](InstallJobTest& t, const platform::CancelFlag& cancel) {
             return t.run(nullptr, cancel, [cancel](std::uint64_t bytes) {
                 // The first report is the zero event, sent before data has arrived. Waiting for
                 // more than 0 bytes puts the cancel inside the transfer.
                 if (bytes > 0) cancel.raise();
             });
         },
         packages::download_cancelled_message},
        {"after the download",
         [](InstallJobTest& t, const platform::CancelFlag& cancel) {
             CheckpointAction at(InstallCheckpoint::Downloaded, [cancel] { cancel.raise(); });
             return t.run(&at, cancel);
         },
         packages::install_cancelled_message},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken anew in each round, because expect_installs at the end of the previous one left a
        // managed copy and a record behind.
        const auto before = footprint();
        // Each case gets a new flag; one raised by an earlier case would cancel the job from the
        // start.
        expect_refused(c.run(*this, platform::CancelFlag()), c.error, before);
        expect_installs();
    }
}

TEST_F(InstallJobTest, CancelAfterTheLastCheckpointChangesNothing) {
    publish(package_);
    platform::CancelFlag cancel;
    // Once the recheck is passed, the job no longer heeds the flag and goes on to the end, so a
    // late cancel cannot leave an install half done.
    CheckpointAction at(InstallCheckpoint::Rechecked, [cancel] { cancel.raise(); });
    const JobRun run = this->run(&at, cancel);
    ASSERT_TRUE(succeeded(run.result));
}

TEST_F(InstallJobTest, PackageChangedAfterItsRecheckIsNotInstalled) {
    publish(package_);
    const auto before = footprint();
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
    };
    // Opening with `in` keeps the file from being emptied, so "Q" overwrites just the first byte,
    // a "P" in a ZIP, and the size stays. The second case writes the very same bytes into a new
    // file: equal contents are not enough, it has to be the file that was checked.
    const Case cases[] = {
        {"rewritten in place, same size", [](const fs::path& p) { std::ofstream(p, std::ios::binary | std::ios::in) << "Q"; }},
        {"replaced by another file",
         [this](const fs::path& p) {
             fs::remove(p);
             write_text(p, package_);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The path is looked up when the checkpoint is reached, since the download folder does not
        // exist before the run.
        CheckpointAction at(InstallCheckpoint::Rechecked, [&] { c.change(downloaded_package()); });
        expect_refused(run(&at), packages::package_changed_message, before);
    }
}

TEST_F(InstallJobTest, SecondProcessHoldingTheLockRefusesAtOnce) {
    publish(package_);
    // No job has run yet in this test, so the lock's folder has to be made for the other process.
    fs::create_directories(lock_path().parent_path());
    platform_test::Child holder({"hold", lock_path().string()});
    // Waits until the other process really holds the lock; otherwise the job might get there
    // first.
    ASSERT_EQ(holder.read_line(), "locked");
    const auto before = footprint();
    expect_refused(run(), packages::install_in_progress_message, before);
    // End of input tells the holder to finish, and its exit frees the lock although the lock file
    // stays.
    holder.close_input();
    EXPECT_EQ(holder.wait(), 0);
    expect_installs();
}

TEST_F(InstallJobTest, RecordIsSavedWhileTheLockIsHeld) {
    publish(package_);
    // The findings are kept in flags and judged after the run. An ASSERT inside the action ends
    // only the action, and the flags, still false, then fail the test below.
    bool locked_out = false;
    bool record_there = false;
    CheckpointAction at(InstallCheckpoint::RecordSaved, [&] {
        // Opens the lock file a second time, so that the attempt competes with the job's lock
        // instead of going through the job's own handle.
        auto other = platform::File::open(lock_path(), {platform::OpenMode::OpenOrCreate, platform::FinalLink::Refuse});
        ASSERT_TRUE(succeeded(other));
        auto attempt = platform::try_lock(other.value());
        locked_out = !attempt && attempt.error().kind == platform::LockErrorKind::HeldElsewhere;
        record_there = fs::exists(local() / "Savoli" / "install-provenance");
    });
    const JobRun run = this->run(&at);
    ASSERT_TRUE(succeeded(run.result));
    EXPECT_TRUE(locked_out);
    EXPECT_TRUE(record_there);
}

TEST_F(InstallJobTest, OlderReleaseThanTheInstalledCopyIsRefused) {
    publish(package_);
    expect_installs();
    // Puts a 1.5.0 copy in the per-user Windows Installer place beside the managed 1.4.2, so the
    // published 1.4.2 is now older than a copy on this machine.
    plant_exe(per_user_exe(app("kelto")), "Savoli Kelto", "1.5.0");
    expect_refused(run(), packages::newer_installed_message, footprint());
}

// An update killed at any checkpoint leaves the old or the new complete
// version, and the next install goes through.
TEST_F(InstallJobTest, AKilledUpdateLeavesTheOldOrTheNewVersion) {
    const std::string newer = read_text(packages_test::zip_fixture("app-kelto-1.5.0.zip"));
    struct Case {
        const char* checkpoint;
        const char* version_after;
    };
    // The change of version falls between "rechecked" and "installed": up to the recheck the old
    // copy is untouched, and from "installed" on the new one is complete even if its record was
    // not saved.
    const Case cases[] = {
        {"downloaded", "1.4.2"}, {"rechecked", "1.4.2"}, {"installed", "1.5.0"}, {"record-saved", "1.5.0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.checkpoint);
        // The previous round ended with 1.5.0 installed, and the 1.4.2 published next would be
        // refused as older. Removing the folder also drops the records.
        fs::remove_all(local() / "Savoli");
        publish(package_);
        expect_installs();
        publish(newer, std::nullopt, "1.5.0");

        // Needs a process of its own, as SIGKILL at the checkpoint would otherwise end the test
        // program too.
        auto child = platform::ChildProcess::start_piped(platform::ChildCommand{INSTALL_JOB, {c.checkpoint}, {}});
        EXPECT_TRUE(succeeded(child));
        if (!child) continue;
        platform::SteadyClock clock;
        // Three outcomes are folded together here: the wait itself failed, the time ran out (no
        // value), or there is an exit code. The limit keeps a job that never reaches its
        // checkpoint from hanging the test.
        auto code = child->wait_within(clock, std::chrono::seconds(60));
        EXPECT_TRUE(code && code->has_value());
        if (!(code && code->has_value())) continue;
        EXPECT_EQ(**code, platform_test::killed_exit_code);
        auto detected = packages::detect_installed_app(app("kelto"));
        EXPECT_TRUE(detected && detected.value()) << (detected ? "none" : detected.error().message);
        if (!(detected && detected.value())) continue;
        EXPECT_EQ(detected.value()->version, c.version_after);

        // The lock died with the process; only its temporary folder stays
        // behind, and the next download removes it as it starts.
        const auto left = packages_test::tree_of(temp());
        EXPECT_EQ(left.size(), 2U) << "the killed download's folder and its package";
        if (left.size() != 2U) continue;
        std::map<std::string, std::string> while_downloaded;
        // Looks while the new download is on disk. If the killed job's folder were still there,
        // the tree would hold four entries and not two.
        CheckpointAction look(InstallCheckpoint::Downloaded, [&] { while_downloaded = packages_test::tree_of(temp()); });
        const JobRun again = run(&look);
        EXPECT_TRUE(succeeded(again.result));
        if (!again.result) continue;
        EXPECT_EQ(again.result->version, "1.5.0");
        EXPECT_EQ(while_downloaded.size(), 2U) << "only the new download's folder and package";
        if (while_downloaded.size() != 2U) continue;
        // The folder sorts ahead of the file inside it, so the first key is the folder's name. A
        // different name shows that a new folder was made and the old one not used again.
        EXPECT_NE(while_downloaded.begin()->first, left.begin()->first);
        EXPECT_TRUE(packages_test::tree_of(temp()).empty());
    }
}

TEST_F(InstallJobTest, SignedOutBeforeTheRecheck) {
    publish(package_);
    platform::CancelFlag cancel;
    // Signs out through a client of its own when the package is already stored. The download has
    // thus succeeded, and only the recheck that follows can notice the missing sign-in.
    CheckpointAction at(InstallCheckpoint::Downloaded, [] {
        native_auth::AuthClient client = native_auth::new_auth_client();
        ASSERT_TRUE(succeeded(native_auth::sign_out(client)));
    });
    expect_refused(run(&at, cancel), packages::sign_in_again_message, footprint());
}

}  // namespace
