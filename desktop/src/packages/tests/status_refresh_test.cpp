#include "packages/status_refresh.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bounded_run.h"
#include "packages/provenance.h"
#include "packages/release_feed.h"
#include "release_service_fixture.h"
#include "result_checks.h"

namespace {

using packages::ProvenanceStatus;
using packages::ReleaseChannel;
using packages::RefreshInput;
using namespace packages_test;

// Given as the session check's error and expected back word for word in the findings. In the
// stable case it must not show up, because the check is not called there.
const char* const signed_out_text = "กรุณาเข้าสู่ระบบพนักงานก่อนใช้รุ่นสำหรับทีม";

// What one refresh reported, in order.
struct Reported {
    std::vector<packages::ProvenanceFinding> provenance;
    std::vector<packages::ReleaseFinding> releases;
    // Counts calls, not successes: a check that answers with an error is counted too.
    int session_checks = 0;
};

// The refresh end to end: the stand-in release service on this process's
// service address, fixture installs in a scratch LOCALAPPDATA and
// ProgramFiles, and the stand-in PowerShell.
class StatusRefresh : public ReleaseServiceFixture {
protected:
    // Resetting the releases keeps a 404 set by unpublish_stable from reaching the next test.
    void SetUp() override {
        ReleaseServiceFixture::SetUp();
        ASSERT_TRUE(succeeded(services_->control("releases-reset", "{}")));
    }

    // Nothing published on this app's stable feed.
    void unpublish_stable(const char* app_id) {
        // The id goes into the JSON unescaped, so it has to be a plain app id without quotes or
        // backslashes.
        const std::string body = std::string(R"({"app":")") + app_id +
                                 R"(","channel":"stable","feed":"latest.json","answer":"status","status":404})";
        ASSERT_TRUE(succeeded(services_->control("releases", body)));
    }

    // Sums the requests for both feed files over all suite apps. The sum keeps growing within a
    // test, so callers compare a value taken before a refresh with one taken after it.
    std::uint64_t test_feed_hits() {
        auto counters = services_->counters();
        EXPECT_TRUE(succeeded(counters));
        std::uint64_t hits = 0;
        for (const packages::AppDescriptor& row : packages::suite_apps()) {
            for (const char* feed : {"managed.json", "latest.json"}) {
                hits += counters->hits_of("/native-test-updates/" + std::string(row.id) + "/x86_64-pc-windows-msvc/" + feed);
            }
        }
        return hits;
    }

    // With stop_after at 3, the third provenance finding is stored and then answered with false,
    // so the refused finding is still in the result. The default of 99 lies above the 16 findings
    // of a full pass and so stops nothing.
    Reported refresh(const RefreshInput& input, std::optional<std::string> session_error = std::nullopt,
                     std::size_t stop_after = 99) {
        Reported reported;
        packages::RefreshReports reports{
            [&](packages::ProvenanceFinding found) {
                reported.provenance.push_back(std::move(found));
                return reported.provenance.size() < stop_after;
            },
            [&](packages::ReleaseFinding found) {
                reported.releases.push_back(std::move(found));
                return true;
            },
        };
        packages::run_status_refresh(input, reports, [&]() -> platform::Status<std::string> {
            ++reported.session_checks;
            if (session_error) return platform::fail(*session_error);
            return {};
        });
        return reported;
    }
};

// Flattens a result to one string, so that a table can expect either an error message or a channel
// and version such as "stable 1.2.0".
std::string outcome(const platform::Result<packages::VerifiedRelease>& release) {
    if (!release) return release.error().message;
    return std::string(release->channel == ReleaseChannel::Stable ? "stable " : "employee-test ") + release->version;
}

// Covers four install states in one pass: a copy with a matching record, one without a record, one
// whose metadata cannot be read, and apps that are not installed.
TEST_F(StatusRefresh, InstalledStateFirstWithTheVideoEditorLeading) {
    plant_exe(per_user_exe(app("kelto")), "Savoli Kelto", "1.0.0.0");
    plant_exe(machine_exe(app("ravik")), "Savoli Ravik", "1.2.0");
    plant_exe_answering(per_user_exe(app("linto")), "not json");
    // ravik's copy came through the hub from the stable release now published.
    auto published = packages::check_release_channel(app("ravik"), ReleaseChannel::Stable);
    ASSERT_TRUE(succeeded(published));
    // The record vouches for this release, so its version has to equal the 1.2.0 planted for ravik
    // above for the VerifiedStable expectation to make sense.
    ASSERT_EQ(published->version, "1.2.0");
    ASSERT_TRUE(succeeded(packages::save_provenance_record(app("ravik"), *published)));

    // Only kelto has an install count here; the other apps are expected to report 0.
    RefreshInput input{"account-1", 7, {{"kelto", 2}}, ReleaseChannel::Stable, false};
    const Reported reported = refresh(input);

    // An assertion that ends the test, since the loop below indexes one finding for each entry of
    // the pass order.
    ASSERT_EQ(reported.provenance.size(), 16u);
    const auto order = packages::provenance_pass_order();
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(reported.provenance[i].app_id, order[i]->id);
    EXPECT_EQ(reported.provenance[0].app_id, "ravik");
    for (const packages::ProvenanceFinding& found : reported.provenance) {
        SCOPED_TRACE(found.app_id);
        const std::string id(found.app_id);
        EXPECT_EQ(found.install_count, id == "kelto" ? 2u : 0u) << id;
        if (id == "ravik") {
            EXPECT_TRUE(found.installed && *found.installed);
            // Two questions in one: whether the lookup succeeded, and whether it found an install.
            // Skipping to the next app avoids reading an empty value while the remaining findings
            // are still checked.
            if (!(found.installed && *found.installed)) continue;
            EXPECT_EQ((*found.installed)->version, "1.2.0");
            EXPECT_EQ(found.provenance, ProvenanceStatus::VerifiedStable);
        } else if (id == "kelto") {
            EXPECT_TRUE(found.installed && *found.installed);
            if (!(found.installed && *found.installed)) continue;
            EXPECT_EQ((*found.installed)->version, "1.0.0");
            EXPECT_EQ(found.provenance, ProvenanceStatus::Unknown) << "no record of an install through the hub";
        } else if (id == "linto") {
            // Unreadable metadata is an error, kept apart from "not installed", which is a success
            // holding no value as in the last branch.
            EXPECT_FALSE(found.installed);
            if (found.installed) continue;
            EXPECT_EQ(found.installed.error().message, "Invalid installed application metadata");
            EXPECT_EQ(found.provenance, ProvenanceStatus::Unknown);
        } else {
            EXPECT_TRUE(succeeded(found.installed)) << id;
            if (!found.installed) continue;
            EXPECT_FALSE(*found.installed) << id;
            EXPECT_EQ(found.provenance, ProvenanceStatus::Unknown) << id;
        }
    }
    ASSERT_EQ(reported.releases.size(), 16u);
    // Releases follow the order of suite_apps(), whereas provenance findings follow
    // provenance_pass_order().
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(reported.releases[i].app_id, packages::suite_apps()[i].id);
}

TEST_F(StatusRefresh, ReleasesOnEachChannelAndInAutomaticMode) {
    // With ezumi alone lacking a stable release, each case shows both an app that has one and an
    // app that does not.
    unpublish_stable("ezumi");
    struct Case {
        const char* name;
        ReleaseChannel channel;
        bool automatic;
        std::optional<std::string> session_error;
        const char* others;  // every app but ezumi
        const char* ezumi;
        int session_checks;
        bool test_feeds_asked;
    };
    // Automatic mode keeps the stable release where there is one and turns to employee-test only
    // for ezumi, after a single session check. If that check fails, ezumi carries its error while
    // the others still report "stable 1.2.0". On the employee-test channel a failed check reaches
    // every app, and no test feed is requested.
    const Case cases[] = {
        {"stable", ReleaseChannel::Stable, false, std::nullopt, "stable 1.2.0",
         "No verified package is published for this platform yet", 0, false},
        {"stable, no session needed", ReleaseChannel::Stable, false, signed_out_text, "stable 1.2.0",
         "No verified package is published for this platform yet", 0, false},
        {"employee-test", ReleaseChannel::EmployeeTest, false, std::nullopt, "employee-test 1.2.0",
         "employee-test 1.2.0", 1, true},
        {"employee-test, signed out elsewhere", ReleaseChannel::EmployeeTest, false, signed_out_text, signed_out_text,
         signed_out_text, 1, false},
        {"automatic", ReleaseChannel::Stable, true, std::nullopt, "stable 1.2.0", "employee-test 1.2.0", 1, true},
        {"automatic, session check failed", ReleaseChannel::Stable, true,
         "ตรวจสอบสิทธิ์พนักงานไม่สำเร็จ กรุณาเข้าสู่ระบบใหม่", "stable 1.2.0",
         "ตรวจสอบสิทธิ์พนักงานไม่สำเร็จ กรุณาเข้าสู่ระบบใหม่", 1, false},
    };
    for (const Case& c : cases) {
        // Taken anew for each case, because hits from earlier cases remain in the counters.
        const std::uint64_t hits_before = test_feed_hits();
        const Reported reported = refresh({"account-1", 0, {}, c.channel, c.automatic}, c.session_error);
        EXPECT_EQ(reported.releases.size(), 16u) << c.name;
        if (reported.releases.size() != 16u) continue;
        for (const packages::ReleaseFinding& found : reported.releases) {
            EXPECT_EQ(outcome(found.release), found.app_id == "ezumi" ? c.ezumi : c.others) << c.name << " " << found.app_id;
        }
        EXPECT_EQ(reported.session_checks, c.session_checks) << c.name;
        EXPECT_EQ(test_feed_hits() > hits_before, c.test_feeds_asked) << c.name;
    }
}

// Opening a FIFO for reading normally blocks until a writer opens it. Ravik leads the provenance
// pass, so a blocked read of its record would hold up every later finding.
TEST_F(StatusRefresh, AFifoAtTheFirstAppsProvenanceRecordHoldsBackNoResult) {
    if (!platform_test::makes_fifos) GTEST_SKIP() << platform_test::no_fifos_reason;
    plant_exe(machine_exe(app("ravik")), "Savoli Ravik", "1.2.0");
    const fs::path record = local() / "Savoli" / "install-provenance" / "ravik.json";
    fs::create_directories(record.parent_path());
    ASSERT_TRUE(platform_test::make_fifo(record));

    Reported reported;
    // The last callable opens the FIFO from the writer's side, which is what lets a blocked reader
    // go on.
    const bool ended = platform_test::ends_within(
        [&] { reported = refresh({"account-1", 0, {}, ReleaseChannel::Stable, false}); }, std::chrono::seconds(120),
        [&] { platform_test::visit_fifo_as_writer(record); });
    ASSERT_TRUE(ended) << "the refresh waited for the FIFO's writer";
    ASSERT_EQ(reported.provenance.size(), 16u);
    const packages::ProvenanceFinding& ravik = reported.provenance[0];
    EXPECT_EQ(ravik.app_id, "ravik");
    ASSERT_TRUE(ravik.installed && *ravik.installed);
    EXPECT_EQ((*ravik.installed)->version, "1.2.0");
    // The version still comes from the executable; only the provenance is lost when the record is
    // no regular file.
    EXPECT_EQ(ravik.provenance, ProvenanceStatus::Unknown);
    EXPECT_EQ(reported.releases.size(), 16u);
}

// The third finding is answered with false, which ends the provenance pass and also keeps the
// release pass from reporting anything.
TEST_F(StatusRefresh, EndsAtTheFirstReportNobodyTakes) {
    const Reported reported = refresh({"account-1", 0, {}, ReleaseChannel::Stable, false}, std::nullopt, 3);
    EXPECT_EQ(reported.provenance.size(), 3u);
    EXPECT_TRUE(reported.releases.empty());
}

}  // namespace
