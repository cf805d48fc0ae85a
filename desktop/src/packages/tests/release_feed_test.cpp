#include "packages/release_feed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "started_services.h"
#include "packages/app_table.h"
#include "packages/testing/signed_release.h"
#include "result_checks.h"
#include "test_environment.h"

namespace {

using packages::ReleaseChannel;

// Takes the first entry of the app table, while the paths below and the JSON in publish spell out
// "kelto". If the table were reordered, the requests would no longer match the feeds being set up.
const packages::AppDescriptor& kelto() { return packages::suite_apps()[0]; }

// Must stay above the three paths built from it: constants in one file are initialised in the
// order they are defined, so a later definition would still be empty when they read it.
const std::string target_path = "/kelto/x86_64-pc-windows-msvc/";
const std::string stable_path = "/native-updates" + target_path + "latest.json";
const std::string managed_path = "/native-test-updates" + target_path + "managed.json";
const std::string test_latest_path = "/native-test-updates" + target_path + "latest.json";

// How one feed of kelto answers, as the stand-in's control call takes it.
struct FeedSetting {
    std::string channel;  // "stable" or "employee-test"
    std::string feed;     // "latest.json" or "managed.json"
    // Spliced as it stands after a comma, so it holds complete members without a leading comma.
    // Left empty, the feed gets no special answer and the cases expect a valid signed release of
    // 1.2.0.
    std::string settings;  // further JSON members, e.g. "\"answer\":\"status\",\"status\":404"
};

// The stand-in services with this process pointed at them.
class ReleaseFeeds : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests can dereference
    // services_ without checking it first.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(dev::start_services_for_process(services_));
    }

    // Resets all feeds before applying the settings, so no case inherits the answer of the one
    // before. The ASSERT returns only from this method, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE. An empty list just resets.
    void publish(const std::vector<FeedSetting>& settings) {
        ASSERT_TRUE(succeeded(services_->control("releases-reset", "{}")));
        for (const FeedSetting& s : settings) {
            // For a 404 on the stable feed the finished body is
            // {"app":"kelto","channel":"stable","feed":"latest.json","answer":"status","status":404}.
            std::string body = R"({"app":"kelto","channel":")" + s.channel + R"(","feed":")" + s.feed + "\"";
            if (!s.settings.empty()) body += "," + s.settings;
            body += "}";
            auto set = services_->control("releases", body);
            EXPECT_TRUE(succeeded(set)) << body;
        }
    }

    // Returns a value, so it cannot use ASSERT, which needs a void function. A failed read is
    // recorded as a test failure and then counts as 0, so a zero that a caller expects cannot hide
    // it.
    std::uint64_t hits(const std::string& path) {
        auto counters = services_->counters();
        EXPECT_TRUE(succeeded(counters));
        return counters ? counters->hits_of(path) : 0;
    }

    std::optional<dev::DevServices> services_;
};

// Folds success and failure into one comparable string, so a table can hold either as plain text:
// an error gives its message unchanged, a release gives for example "verified windows-msi 1.2.0".
std::string outcome_of(const platform::Result<packages::VerifiedRelease>& r) {
    if (!r) return r.error().message;
    return "verified " + r->manifest.installer + " " + r->version;
}

// Puts the same feed answer to both entry points. They differ only on 404: fetch_stable_release
// succeeds with an empty optional, while check_release_channel turns that absence into an error
// message.
TEST_F(ReleaseFeeds, StableFeedOutcomes) {
    struct Case {
        const char* name;
        std::string settings;
        const char* fetched;  // fetch_stable_release; "not published" for none
        const char* checked;  // check_release_channel(stable)
    };
    // Redirects share this text with the 500 answer, because a redirect counts as a refusal even
    // when its target is a valid feed.
    const char* const refused = "Savoli release service refused the request";
    // The 300,000-byte body comes once with a length and once chunked, so the size limit has to
    // hold for the bytes actually read and not only for a declared length.
    const Case cases[] = {
        {"a signed release", "", "verified windows-msi 1.2.0", "verified windows-msi 1.2.0"},
        {"the array form", R"("form":"array")", "verified windows-msi 1.2.0", "verified windows-msi 1.2.0"},
        {"a gzip body", R"("answer":"gzip")", "verified windows-msi 1.2.0", "verified windows-msi 1.2.0"},
        {"404", R"("answer":"status","status":404)", "not published",
         "No verified package is published for this platform yet"},
        {"500", R"("answer":"status","status":500)", refused, refused},
        {"301 to a valid feed", R"("answer":"redirect","status":301)", refused, refused},
        {"302 to a valid feed", R"("answer":"redirect","status":302)", refused, refused},
        {"a body cut short", R"("answer":"drop_body")", "Cannot read release metadata", "Cannot read release metadata"},
        {"a body of 300,000 bytes", R"("answer":"large_body")", "Release metadata is too large",
         "Release metadata is too large"},
        {"a body of 300,000 bytes without a length", R"("answer":"large_body","chunked":true)",
         "Release metadata is too large", "Release metadata is too large"},
        {"expired metadata", R"("expired":true)", "Release metadata is expired or has an invalid date",
         "Release metadata is expired or has an invalid date"},
        {"another app's release", R"("fields":{"app":"ravik"})", "Release is for a different application or platform",
         "Release is for a different application or platform"},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(publish({{"stable", "latest.json", c.settings}}));
        auto fetched = packages::fetch_stable_release(kelto());
        // Two layers are opened in order: the result first, then the optional inside it. A failed
        // result has no optional to look into, so the error must be tested first.
        const std::string got = !fetched ? fetched.error().message
                                : *fetched ? outcome_of(**fetched)
                                           : std::string("not published");
        EXPECT_EQ(got, c.fetched) << c.name;
        EXPECT_EQ(outcome_of(packages::check_release_channel(kelto(), ReleaseChannel::Stable)), c.checked) << c.name;
    }
    // Neither redirect was followed to the feed it named.
    EXPECT_EQ(hits("/native-updates/ravik/x86_64-pc-windows-msvc/latest.json"), 0u);
}

// With the feeds at their reset state, checks what a successful fetch returns and what it sent: a
// single GET with an empty body, the release user agent and no Authorization header.
TEST_F(ReleaseFeeds, StableRequestsAreBareGetsWithTheReleaseUserAgent) {
    ASSERT_NO_FATAL_FAILURE(publish({}));
    auto fetched = packages::fetch_stable_release(kelto());
    ASSERT_TRUE(fetched && *fetched) << (fetched ? "not published" : fetched.error().message);
    const packages::VerifiedRelease& release = **fetched;
    EXPECT_EQ(release.channel, ReleaseChannel::Stable);
    EXPECT_EQ(release.manifest.app, "kelto");
    EXPECT_EQ(release.manifest.url, services_->base_url() + "/native-updates/kelto/x86_64-pc-windows-msvc/1.2.0-" +
                                        release.manifest.sha256 + ".msi");
    const std::string envelope(release.signed_envelope.begin(), release.signed_envelope.end());
    // A search from the end limited to position 0 is a prefix test: it gives 0 only if the
    // envelope starts with the payload key. The release therefore carries the envelope text and
    // not the decoded manifest.
    EXPECT_EQ(envelope.rfind("{\"payload\":", 0), 0u) << envelope;

    auto counters = services_->counters();
    ASSERT_TRUE(succeeded(counters));
    const auto requests = counters->requests_to(stable_path);
    // Fatal on purpose, since the lines below index the first request. It also shows that one
    // fetch costs one request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].header("User-Agent"), "Savoli-Desktop/0.1");
    EXPECT_FALSE(requests[0].header("Authorization"));
    EXPECT_EQ(requests[0].body, "");
}

// The employee-test check asks managed.json first and goes on to latest.json only if the managed
// feed answers 404 or holds an expired release. Other failures end the check there, so a server
// error or a wrong installer type is reported and not covered up by an MSI release.
TEST_F(ReleaseFeeds, EmployeeTestFeedSequences) {
    struct Case {
        const char* name;
        std::string managed;  // settings of "managed.json"
        std::string latest;   // settings of "latest.json"
        const char* result;
        // Whether latest.json must receive a request, checked by count because the result text
        // alone does not show which feeds were asked.
        bool latest_asked;
    };
    const std::string not_found = R"("answer":"status","status":404)";
    const std::string expired = R"("expired":true)";
    // Expected when latest.json answers 404 after the managed feed was missing or expired. An
    // expired latest.json gives its own expiry message instead.
    const char* const none = "ยังไม่มีรุ่นทดสอบพนักงานสำหรับโปรแกรมนี้";
    const Case cases[] = {
        {"a current managed release", "", "", "verified windows-managed-zip 1.2.0", false},
        {"managed 404, MSI release", not_found, "", "verified windows-msi 1.2.0", true},
        {"managed expired, MSI release", expired, "", "verified windows-msi 1.2.0", true},
        {"managed expired, MSI 404", expired, not_found, none, true},
        {"both 404", not_found, not_found, none, true},
        {"managed 404, MSI expired", not_found, expired, "TEST release metadata is expired", true},
        {"managed 500", R"("answer":"status","status":500)", "", "ตรวจสอบรุ่น TEST ไม่สำเร็จ · HTTP 500", false},
        {"managed 301", R"("answer":"redirect","status":301)", "", "ตรวจสอบรุ่น TEST ไม่สำเร็จ · HTTP 301", false},
        {"managed 302", R"("answer":"redirect","status":302)", "", "ตรวจสอบรุ่น TEST ไม่สำเร็จ · HTTP 302", false},
        {"an MSI release in the managed feed", R"("fields":{"installer":"windows-msi"})", "",
         "TEST feed contains the wrong installer type", false},
        {"managed 404, a managed release in the MSI feed", not_found, R"("fields":{"installer":"windows-managed-zip"})",
         "TEST feed contains the wrong installer type", true},
        {"managed body cut short", R"("answer":"drop_body")", "", "Cannot read TEST metadata", false},
        {"managed 404, MSI body cut short", not_found, R"("answer":"drop_body")", "Cannot read TEST metadata", true},
        {"managed body of 300,000 bytes", R"("answer":"large_body")", "", "TEST metadata is too large", false},
        {"managed gzip body", R"("answer":"gzip")", "", "verified windows-managed-zip 1.2.0", false},
        {"managed array form", R"("form":"array")", "", "verified windows-managed-zip 1.2.0", false},
        {"managed for another app", R"("fields":{"app":"ravik"})", "", "Wrong TEST channel/application/platform",
         false},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(publish({{"employee-test", "managed.json", c.managed},
                                         {"employee-test", "latest.json", c.latest}}));
        // Read after publish and before the check, so the difference below covers this case alone,
        // whatever the counter held before.
        const std::uint64_t latest_before = hits(test_latest_path);
        auto checked = packages::check_release_channel(kelto(), ReleaseChannel::EmployeeTest);
        EXPECT_EQ(outcome_of(checked), c.result) << c.name;
        if (checked) {
            EXPECT_EQ(checked->channel, ReleaseChannel::EmployeeTest) << c.name;
        }
        // Exactly one request when the fallback applies and none otherwise, so a repeated request
        // would fail here too.
        EXPECT_EQ(hits(test_latest_path) - latest_before, c.latest_asked ? 1u : 0u) << c.name;
    }
    // The employee-test feeds send no credentials either.
    auto counters = services_->counters();
    ASSERT_TRUE(succeeded(counters));
    for (const auto& request : counters->requests_to(managed_path)) {
        EXPECT_EQ(request.header("User-Agent"), "Savoli-Desktop/0.1");
        EXPECT_FALSE(request.header("Authorization"));
    }
}

TEST_F(ReleaseFeeds, NoRequestForAnUnknownAppAndNoReleaseWithoutAValidClock) {
    ASSERT_NO_FATAL_FAILURE(publish({}));
    packages::AppDescriptor unknown = kelto();
    // Only the display name changes while the rest still matches kelto, so the identity check must
    // cover more than the app id.
    unknown.display_name = "Savoli kelto";
    EXPECT_EQ(packages::fetch_stable_release(unknown).error().message, "Unknown application identity");
    EXPECT_EQ(packages::check_release_channel(unknown, ReleaseChannel::EmployeeTest).error().message,
              "Unknown application identity");
    // Counted before the clock cases below, so requests made by those cannot enter the sum. An
    // unknown identity has to be refused before anything is sent.
    EXPECT_EQ(hits(stable_path) + hits(managed_path), 0u);

    // A clock without a value plays a time before 1970; both entry points must then return the
    // clock error and no release.
    const packages_test::FixedWallClock before_1970(std::nullopt);
    EXPECT_EQ(packages::fetch_stable_release(kelto(), before_1970).error().message, "System clock is invalid");
    EXPECT_EQ(packages::check_release_channel(kelto(), ReleaseChannel::EmployeeTest, before_1970).error().message,
              "System clock is invalid");
}

TEST(ReleaseFeedsUnreachable, NoResponseIsCannotReach) {
    // A foreign certificate fails the TLS handshake; a closed port refuses the connection.
    auto foreign = dev::DevServices::start({.certificate = dev::ServedCertificate::ForeignCa});
    ASSERT_TRUE(succeeded(foreign));
    foreign->apply_to_environment();
    // The hub trusts only the build's own test CA, not the one that signed this certificate.
    platform_test::unset_env("SAVOLI_CA_FILE");
    // The first base has a live service behind it and fails in the handshake, the second has no
    // service at all. Both causes must end in the same message, which differs only between the
    // channels.
    for (const std::string& base : {foreign->base_url(), std::string("https://127.0.0.1:1")}) {
        platform_test::set_env("SAVOLI_SERVICE_BASE", base);
        EXPECT_EQ(packages::fetch_stable_release(kelto()).error().message, "Cannot reach the Savoli release service")
            << base;
        EXPECT_EQ(packages::check_release_channel(kelto(), ReleaseChannel::EmployeeTest).error().message,
                  "Cannot reach employee TEST release service")
            << base;
    }
}

// Two values show that the overall timeout follows the argument, while the connect timeout stays
// at 10 seconds for both.
TEST(ReleaseHttpAgent, HasTheReleaseSettings) {
    for (std::uint32_t seconds : {25u, 600u}) {
        SCOPED_TRACE(seconds);
        const auto agent = packages::release_http_agent(seconds);
        EXPECT_EQ(agent.options().user_agent, "Savoli-Desktop/0.1");
        EXPECT_EQ(agent.options().overall_timeout, std::chrono::seconds(seconds));
        EXPECT_EQ(agent.options().connect_timeout, std::chrono::seconds(10));
    }
}

}  // namespace
