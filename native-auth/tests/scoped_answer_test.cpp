// The scoped-services client's rules that need no service: reading and
// judging session answers, time-outs by path, and the client's own state.
#include "platform/environment.h"
#include "native_auth/scoped_client.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "manual_clock.h"
#include "result_checks.h"
#include "settings/settings.h"

namespace native_auth {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The wall-clock time at which answers are judged, in milliseconds. Expiry times in the rows are
// offsets from it, so results do not depend on when the test runs.
constexpr std::uint64_t kNowMs = 1'700'000'000'000;
constexpr std::string_view kUuid = "123e4567-e89b-12d3-a456-426614174000";
// 43 characters is the one length accepted for a token's last piece; rows with 42 and 44 are
// refused.
const std::string kSecret(43, 'k');
// The account the client is held to. An answer for another id is refused even when it is well
// formed.
const std::string kAccountId = "emp-0001";

// The service's prefix already ends in a full stop, so only the one between the middle and the
// secret is added here.
std::string token(ScopedService service, std::string_view middle = kUuid, std::string_view secret = kSecret) {
    return std::string(capability_prefix(service)) + std::string(middle) + "." + std::string(secret);
}

std::string json_text(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string account_json(std::string_view id = kAccountId, std::string_view name = "Somying") {
    return "{\"id\":" + json_text(id) + ",\"name\":" + json_text(name) + "}";
}

// The link is taken as finished JSON text and not quoted here, so that a row can also send null or
// the number 7. Without a value the member is left out altogether, which is a different case from
// null.
std::string root_json(std::string_view name = "Savoli", std::optional<std::string> link = std::nullopt,
                      std::string_view id = kUuid) {
    std::string out = "{\"id\":" + json_text(id) + ",\"name\":" + json_text(name);
    if (link) out += ",\"link\":" + *link;
    return out + "}";
}

// Takes everything after the host, so a row can put a port in front of the path, as in
// ":443/s/abc". The host is asked for on each call; rows must therefore be built after the test
// has set it.
std::string link(std::string_view rest) { return json_text("https://" + settings::webdrive_host() + std::string(rest)); }

// An object answer; `root` is the member's JSON text, or nothing for a
// missing member.
std::string answer(const std::string& capability, std::uint64_t expires_at, const std::string& account,
                   std::optional<std::string> root) {
    // The account and root go in as raw JSON, which lets rows pass malformed ones or an array in
    // place of an object.
    std::string out = "{\"capability\":" + json_text(capability) + ",\"expires_at\":" + std::to_string(expires_at) +
                      ",\"account\":" + account;
    if (root) out += ",\"root\":" + *root;
    return out + "}";
}

// By default an acceptable cloud answer: 300 seconds left and a root, which this service must
// send.
std::string cloud(std::uint64_t expires_at = kNowMs + 300'000, std::optional<std::string> root = root_json()) {
    return answer(token(ScopedService::Cloud), expires_at, account_json(), std::move(root));
}

// By default without a root, since an assistant answer may leave it out or send null but is
// refused with a real one.
std::string assistant(std::optional<std::string> root = std::nullopt) {
    return answer(token(ScopedService::Assistant), kNowMs + 300'000, account_json(), std::move(root));
}

// Two kinds of refusal are kept apart. An answer of the wrong shape is InvalidResponse; a
// well-formed one whose time has passed, lies too far ahead, or that names another account is
// AccessDenied.
TEST(AcceptScopedAnswer, EachRuleInItsOrder) {
    // A web-drive host on https's default port, whose 443 may be written out.
    platform::set_env("SAVOLI_WEBDRIVE_HOST", "drive.savol");
    // Taken once and used both for accepting and for the expected end of reuse, so the two can be
    // compared exactly.
    const platform::MonotonicInstant now = std::chrono::steady_clock::now();
    const ScopedService C = ScopedService::Cloud;
    const ScopedService A = ScopedService::Assistant;
    struct Case {
        const char* what;
        ScopedService service;
        // The whole response text, not parsed JSON, so that rows can add white space, trailing
        // text or a repeated key.
        std::string body;
        std::optional<AuthError> error;  // none: accepted
        // How long the capability may be reused, counted from now. It is the time left, but at
        // most 300 seconds: 10,000 ms left gives 10,000, while 310,000 ms left still gives
        // 300,000.
        milliseconds reuse{300'000};
    };
    // The same UUID as kUuid with its hexadecimal letters in capitals, which a token may carry.
    const std::string upper_uuid = "123E4567-E89B-12D3-A456-426614174000";
    // The time rows sit on both sides of each limit. Expiry at kNowMs is already too late and one
    // millisecond more is enough; 310,000 ms ahead is accepted and 310,001 is not. The largest
    // unsigned 64-bit value has to be refused as well, so the sum must not wrap round into the
    // window. An array is accepted in place of an object when it has all its elements: four for
    // the answer, three for the root, with null standing for an absent value.
    const Case cases[] = {
        {"cloud answer", C, cloud(), std::nullopt},
        {"assistant answer, no root", A, assistant(), std::nullopt},
        {"assistant answer, null root", A, assistant("null"), std::nullopt},
        {"assistant answer with a root", A, assistant(root_json()), AuthError::InvalidResponse},
        {"cloud answer, null root", C, cloud(kNowMs + 300'000, "null"), AuthError::InvalidResponse},
        {"cloud answer, no root", C, cloud(kNowMs + 300'000, std::nullopt), AuthError::InvalidResponse},
        // expires_at
        {"expires now", C, cloud(kNowMs), AuthError::AccessDenied},
        {"expired", C, cloud(kNowMs - 1), AuthError::AccessDenied},
        {"one ms left", C, cloud(kNowMs + 1), std::nullopt, milliseconds(1)},
        {"ten s left", C, cloud(kNowMs + 10'000), std::nullopt, milliseconds(10'000)},
        {"310 s left", C, cloud(kNowMs + 310'000), std::nullopt, milliseconds(300'000)},
        {"310.001 s left", C, cloud(kNowMs + 310'001), AuthError::AccessDenied},
        {"far future", C, cloud(18'446'744'073'709'551'615ull), AuthError::AccessDenied},
        {"negative", C, R"({"capability":")" + token(C) + R"(","expires_at":-5,"account":)" + account_json() +
                            ",\"root\":" + root_json() + "}",
         AuthError::InvalidResponse},
        {"fraction", C, R"({"capability":")" + token(C) + R"(","expires_at":1700000100000.5,"account":)" +
                            account_json() + ",\"root\":" + root_json() + "}",
         AuthError::InvalidResponse},
        {"text", C, R"({"capability":")" + token(C) + R"(","expires_at":"1700000100000","account":)" +
                        account_json() + ",\"root\":" + root_json() + "}",
         AuthError::InvalidResponse},
        // account
        {"same id, other name", C, answer(token(C), kNowMs + 300'000, account_json(kAccountId, "Other"), root_json()),
         std::nullopt},
        {"other id", C, answer(token(C), kNowMs + 300'000, account_json("emp-0002"), root_json()),
         AuthError::AccessDenied},
        {"id of 129 bytes", C, answer(token(C), kNowMs + 300'000, account_json(std::string(129, 'e')), root_json()),
         AuthError::InvalidResponse},
        {"control character in the name", C,
         answer(token(C), kNowMs + 300'000, account_json(kAccountId, "A\\u0007"), root_json()),
         AuthError::InvalidResponse},
        {"account with a third member", C,
         answer(token(C), kNowMs + 300'000, R"({"id":"emp-0001","name":"S","x":1})", root_json()),
         AuthError::InvalidResponse},
        // record forms
        {"array of four", C, "[" + json_text(token(C)) + "," + std::to_string(kNowMs + 300'000) + "," + account_json() +
                                 "," + root_json() + "]",
         std::nullopt},
        {"array of four, null root, assistant", A,
         "[" + json_text(token(A)) + "," + std::to_string(kNowMs + 300'000) + "," + account_json() + ",null]",
         std::nullopt},
        {"array of three", A, "[" + json_text(token(A)) + "," + std::to_string(kNowMs + 300'000) + "," + account_json() + "]",
         AuthError::InvalidResponse},
        {"unknown key ignored", C, "{\"extra\":[1,{\"a\":null}]," + cloud().substr(1), std::nullopt},
        {"repeated key", C, "{\"expires_at\":1," + cloud().substr(1), AuthError::InvalidResponse},
        {"text after the object", C, cloud() + "x", AuthError::InvalidResponse},
        {"white space around", C, " \n" + cloud() + "\t ", std::nullopt},
        {"no capability", C, R"({"expires_at":1700000100000,"account":)" + account_json() + "}",
         AuthError::InvalidResponse},
        {"not JSON", C, "<html>ok</html>", AuthError::InvalidResponse},
        // token
        {"other service's prefix", C, answer(token(A), kNowMs + 300'000, account_json(), root_json()),
         AuthError::InvalidResponse},
        {"other service's prefix, assistant", A, answer(token(C), kNowMs + 300'000, account_json(), std::nullopt),
         AuthError::InvalidResponse},
        {"third piece of 42", C, answer(token(C, kUuid, std::string(42, 'k')), kNowMs + 300'000, account_json(),
                                        root_json()),
         AuthError::InvalidResponse},
        {"third piece of 44", C, answer(token(C, kUuid, std::string(44, 'k')), kNowMs + 300'000, account_json(),
                                        root_json()),
         AuthError::InvalidResponse},
        {"fourth piece", C, answer(token(C) + ".x", kNowMs + 300'000, account_json(), root_json()),
         AuthError::InvalidResponse},
        {"plus sign", C, answer(token(C, kUuid, std::string(42, 'k') + "+"), kNowMs + 300'000, account_json(),
                                root_json()),
         AuthError::InvalidResponse},
        {"capital UUID", C, answer(token(C, upper_uuid), kNowMs + 300'000, account_json(), root_json()), std::nullopt},
        {"UUID without hyphens", C, answer(token(C, "123e4567e89b12d3a456426614174000"), kNowMs + 300'000,
                                           account_json(), root_json()),
         AuthError::InvalidResponse},
        {"secret with - and _", C, answer(token(C, kUuid, std::string(21, '-') + std::string(22, '_')),
                                          kNowMs + 300'000, account_json(), root_json()),
         std::nullopt},
        // root
        {"root name in capitals", C, cloud(kNowMs + 300'000, root_json("SAVOLI")), std::nullopt},
        {"root name in small letters", C, cloud(kNowMs + 300'000, root_json("savoli")), std::nullopt},
        {"root name with a trailing blank", C, cloud(kNowMs + 300'000, root_json("Savoli ")),
         AuthError::InvalidResponse},
        {"root name one letter short", C, cloud(kNowMs + 300'000, root_json("Savol")), AuthError::InvalidResponse},
        {"root id not a UUID", C, cloud(kNowMs + 300'000, root_json("Savoli", std::nullopt, "root")),
         AuthError::InvalidResponse},
        {"root as an array", C, cloud(kNowMs + 300'000, "[" + json_text(kUuid) + ",\"Savoli\",null]"), std::nullopt},
        {"root array of two", C, cloud(kNowMs + 300'000, "[" + json_text(kUuid) + ",\"Savoli\"]"),
         AuthError::InvalidResponse},
        {"root link", C, cloud(kNowMs + 300'000, root_json("Savoli", link("/s/abc"))), std::nullopt},
        {"root link with a query", C, cloud(kNowMs + 300'000, root_json("Savoli", link("/s/abc?x=1"))), std::nullopt},
        {"root link with port 443", C, cloud(kNowMs + 300'000, root_json("Savoli", link(":443/s/abc"))), std::nullopt},
        {"root link null", C, cloud(kNowMs + 300'000, root_json("Savoli", "null")), std::nullopt},
        {"root link with a fragment", C, cloud(kNowMs + 300'000, root_json("Savoli", link("/s/abc#top"))),
         AuthError::InvalidResponse},
        {"root link with another port", C, cloud(kNowMs + 300'000, root_json("Savoli", link(":8443/s/abc"))),
         AuthError::InvalidResponse},
        {"root link with a user", C,
         cloud(kNowMs + 300'000, root_json("Savoli", json_text("https://u@" + settings::webdrive_host() + "/s"))),
         AuthError::InvalidResponse},
        {"root link with a password", C,
         cloud(kNowMs + 300'000, root_json("Savoli", json_text("https://:p@" + settings::webdrive_host() + "/s"))),
         AuthError::InvalidResponse},
        {"root link over http", C,
         cloud(kNowMs + 300'000, root_json("Savoli", json_text("http://" + settings::webdrive_host() + "/s"))),
         AuthError::InvalidResponse},
        {"root link to another host", C,
         cloud(kNowMs + 300'000, root_json("Savoli", json_text("https://elsewhere.example/s"))),
         AuthError::InvalidResponse},
        {"root link not text", C, cloud(kNowMs + 300'000, root_json("Savoli", "7")), AuthError::InvalidResponse},
    };
    for (const auto& c : cases) {
        auto accepted = accept_scoped_answer(c.service, c.body, kAccountId, kNowMs, now);
        if (c.error) {
            EXPECT_FALSE(accepted) << c.what;
            // An answer accepted by mistake has no error to read, so the row ends here and the
            // remaining rows still run.
            if (accepted) continue;
            EXPECT_EQ(accepted.error(), *c.error) << c.what;
            continue;
        }
        EXPECT_TRUE(succeeded(accepted)) << c.what;
        if (!accepted) continue;
        EXPECT_EQ(accepted->reuse_until, now + c.reuse) << c.what;
        EXPECT_EQ(accepted->account.id, kAccountId) << c.what;
        // A cloud answer always yields a root and an assistant answer never does, also when the
        // latter sent null.
        EXPECT_EQ(accepted->root.has_value(), c.service == C) << c.what;
        EXPECT_TRUE(accepted->token.view().starts_with(capability_prefix(c.service))) << c.what;
    }
}

// The root's name is compared without regard to case but kept with the letters it came in:
// "sAVOLI" is accepted and is not rewritten to "Savoli".
TEST(AcceptScopedAnswer, KeepsTheRootAsSent) {
    auto accepted = accept_scoped_answer(ScopedService::Cloud, cloud(kNowMs + 1000, root_json("sAVOLI", link("/s/r"))),
                                         kAccountId, kNowMs, std::chrono::steady_clock::now());
    ASSERT_TRUE(succeeded(accepted));
    ASSERT_TRUE(accepted->root);
    EXPECT_EQ(accepted->root->id, kUuid);
    EXPECT_EQ(accepted->root->name, "sAVOLI");
    EXPECT_EQ(accepted->root->link, "https://" + settings::webdrive_host() + "/s/r");
}

TEST(CapabilityPrefixes, TwoLettersAndAFullStopDifferentPerService) {
    const std::string_view cloud_prefix = capability_prefix(ScopedService::Cloud);
    const std::string_view assistant_prefix = capability_prefix(ScopedService::Assistant);
    for (std::string_view prefix : {cloud_prefix, assistant_prefix}) {
        SCOPED_TRACE(prefix);
        EXPECT_EQ(prefix.size(), 3u);
        // The expectation above does not stop the loop, and a shorter prefix must not be indexed
        // at 0 to 2 below.
        if (prefix.size() != 3u) continue;
        EXPECT_TRUE(prefix[0] >= 'a' && prefix[0] <= 'z' && prefix[1] >= 'a' && prefix[1] <= 'z') << prefix;
        EXPECT_EQ(prefix[2], '.');
    }
    // If the two were equal, a token meant for one service would pass as the other's; the "other
    // service's prefix" rows rest on this.
    EXPECT_NE(cloud_prefix, assistant_prefix);
    EXPECT_EQ(scoped_session_path(ScopedService::Cloud), "/cloud/savoli/v1/session");
    EXPECT_EQ(scoped_session_path(ScopedService::Assistant), "/api/native-assistant/v1/session");
}

// The order of the rules shows where two could apply. The exact turn path gets 90 seconds even
// with a binary body and a range, and a path ending in /complete gets 600 even then. After these,
// a binary body or a range alone gives 120 seconds, and the rest get 30. A query counts as part of
// the path here, so "/complete?x" no longer ends in /complete and falls back to 30.
TEST(ScopedOverallTimeout, ChosenByTheFirstRowThatHolds) {
    const std::optional<ByteRange> none;
    // For the time-out it matters only that a range is there; its numbers matter for the size cap
    // tested below.
    const std::optional<ByteRange> some = ByteRange{0, 10, 10};
    struct Case { std::string path; bool binary; std::optional<ByteRange> range; milliseconds expected; };
    const Case cases[] = {
        {"/api/native-assistant/v2/turn", false, none, milliseconds(90'000)},
        {"/api/native-assistant/v2/turn", true, some, milliseconds(90'000)},
        {"/api/native-assistant/v2/turn?x=1", false, none, milliseconds(30'000)},
        {"/cloud/savoli/v1/upload/complete", true, some, milliseconds(600'000)},
        {"/cloud/savoli/v1/complete", false, none, milliseconds(600'000)},
        {"/cloud/savoli/v1/complete?x", false, none, milliseconds(30'000)},
        {"/cloud/savoli/v1/file", false, some, milliseconds(120'000)},
        {"/cloud/savoli/v1/file", true, none, milliseconds(120'000)},
        {"/cloud/savoli/v1/list?folder=x", false, none, milliseconds(30'000)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scoped_overall_timeout(c.path, c.binary, c.range), c.expected) << c.path << " " << c.binary;
}

// A range comes first and sets the cap itself, so the listing path with a range of 10 is held to
// 10 bytes. Otherwise the exact listing path, with or without a query, gets 52,428,800 bytes and
// other paths 2,097,152. Unlike the time-out, this rule looks at the path before the question
// mark: a listing path inside another path's query changes nothing.
TEST(ScopedSuccessCap, ListingPathAloneGetsTheListingCap) {
    const std::optional<ByteRange> none;
    struct Case { std::string path; std::optional<ByteRange> range; std::size_t expected; };
    const Case cases[] = {
        {"/cloud/savoli/v1/list?folder=x", none, 52'428'800},
        {"/cloud/savoli/v1/list", none, 52'428'800},
        {"/cloud/savoli/v1/list?folder=x", ByteRange{0, 10, 10}, 10},
        {"/cloud/savoli/v1/list/", none, 2'097'152},
        {"/cloud/savoli/v1/lists", none, 2'097'152},
        {"/cloud/savoli/v1/search?q=/cloud/savoli/v1/list", none, 2'097'152},
        {"/cloud/savoli/v1/session", none, 2'097'152},
        {"/api/native-assistant/v2/turn", none, 2'097'152},
        {"/cloud/savoli/v1/items/x/content", ByteRange{0, 4'194'304, 4'194'304}, 4'194'304},
    };
    for (const auto& c : cases) EXPECT_EQ(scoped_success_cap(c.path, c.range), c.expected) << c.path;
}

// Only ASCII letters are matched without regard to case. The accented spelling looks six letters
// long but takes seven bytes in UTF-8, and the one with a zero has six bytes but a wrong one.
TEST(IsProductName, SixBytesInAnyCase) {
    struct Case { std::string_view text; bool expected; };
    const Case cases[] = {{"Savoli", true}, {"SAVOLI", true}, {"savoli", true}, {"sAvOlI", true},
                          {"Savoli ", false}, {"Savol", false}, {"Savolí", false}, {"Sav0li", false}, {"", false}};
    for (const auto& c : cases) EXPECT_EQ(is_product_name(c.text), c.expected) << c.text;
}

TEST(UnixMillisNow, ReadsTheWallClock) {
    // Read before the call under test, so the value returned may be equal or later but not
    // earlier. Both are cut to whole milliseconds.
    const auto before = static_cast<std::uint64_t>(
        std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    auto now = unix_millis_now();
    ASSERT_TRUE(succeeded(now));
    EXPECT_GE(*now, before);
}

// A monitor whose checks the test scripts, without any service.
class ScopedClientStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda takes its own copy of the shared pointer and does not capture the fixture,
        // because the monitor's thread may call it after the fixture is gone.
        MonitorSeam seam{.clock = clock, .validate = [failing = failing](AuthClient& client) -> SessionOutcome {
                             if (failing->load()) return platform::fail(AuthError::ServiceUnavailable);
                             // The session is stamped with the client's own time and ends 60
                             // seconds later, so its times follow whatever clock the client uses.
                             const std::uint64_t now = client.now_secs();
                             return std::optional<ValidatedSession>(
                                 ValidatedSession{Account{kAccountId, "Somying"}, now, now + 60});
                         }};
        auto started = start_session_monitor(std::move(seam));
        ASSERT_TRUE(succeeded(started));
        // The result can succeed and still hold no monitor. Both layers are checked before the
        // double dereference below.
        ASSERT_TRUE(started->has_value());
        monitor = std::move(**started);
        // Waits until the monitor's thread is itself waiting on the manual clock. Its first check
        // is then over, and the tests find a settled session.
        ASSERT_TRUE(clock->await_wait(seconds(10)));
        // Nothing listens here: a call that reached the network would fail with 2 after a connect attempt.
        platform::set_env("SAVOLI_SERVICE_BASE", "https://127.0.0.1:1");
    }
    // The variable belongs to the whole process, so it is removed before other tests run.
    void TearDown() override { platform::unset_env("SAVOLI_SERVICE_BASE"); }

    // Lets the monitor check once more, failing from now on.
    void lose_session() {
        *failing = true;
        // The flag is set before the clock moves, so the check that this wakes already fails. The
        // second wait lets that check finish; without it the session might still be seen as
        // current. One failed check is enough to lose it.
        clock->advance(seconds(10));
        ASSERT_TRUE(clock->await_wait(seconds(10)));
        ASSERT_FALSE(is_session_current(*monitor));
    }

    // Owned jointly with the monitor, and moved only by the tests, so no test has to sit through
    // the ten seconds between checks.
    std::shared_ptr<dev::ManualClock> clock = std::make_shared<dev::ManualClock>();
    // Shared with the monitor thread, which may outlive the test.
    std::shared_ptr<std::atomic<bool>> failing = std::make_shared<std::atomic<bool>>(false);
    // Declared last and so destroyed first, while the fixture still holds the clock and the flag.
    SessionMonitorHandle monitor;
};

TEST_F(ScopedClientStateTest, MadeForTheSnapshotsAccountAndGeneration) {
    auto client = new_scoped_client(monitor, ScopedService::Assistant);
    ASSERT_TRUE(succeeded(client));
    EXPECT_EQ((*client)->account.id, kAccountId);
    // The client remembers the monitor's generation at the time it was made. Later calls are
    // measured against it, which is how a client from before a lost session is told apart.
    EXPECT_EQ((*client)->generation, monitor->lease_generation->load());
    EXPECT_EQ((*client)->service, ScopedService::Assistant);
    EXPECT_FALSE((*client)->cancel.raised());
    EXPECT_FALSE((*client)->cached);
    EXPECT_FALSE((*client)->broken);
    // The inner auth client has a cancel flag of its own, shared neither with the scoped client
    // nor with the monitor.
    EXPECT_FALSE((*client)->auth.cancel.same_flag((*client)->cancel));
    EXPECT_FALSE((*client)->auth.cancel.same_flag(monitor->cancel));
}

TEST_F(ScopedClientStateTest, ALostSessionRefusesNewClientsAndEveryCallOfOldOnes) {
    auto old_client = new_scoped_client(monitor, ScopedService::Cloud);
    ASSERT_TRUE(succeeded(old_client));
    // The helper uses ASSERT, which would leave only the helper; the wrapper stops the test if the
    // session was not really lost.
    ASSERT_NO_FATAL_FAILURE(lose_session());

    auto refused = new_scoped_client(monitor, ScopedService::Cloud);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AuthError::AccessDenied);
    // The old client was made while the session held, yet both of its operations now give the same
    // refusal as making a new client.
    EXPECT_EQ(ensure_cloud_session(**old_client).error(), AuthError::AccessDenied);
    EXPECT_EQ(call_scoped_service(**old_client, ScopedMethod::Get, "/cloud/savoli/v1/list", {}, false, std::nullopt)
                  .error(),
              AuthError::AccessDenied);

    // A recovered session does not revive a client of the old generation.
    *failing = false;
    // The same steps as in lose_session, with the check succeeding this time.
    clock->advance(seconds(10));
    ASSERT_TRUE(clock->await_wait(seconds(10)));
    ASSERT_TRUE(is_session_current(*monitor));
    // The session is current again but under a newer generation, so the old client stays refused.
    // The caller has to make a new one, as the next line does.
    EXPECT_EQ(ensure_cloud_session(**old_client).error(), AuthError::AccessDenied);
    EXPECT_TRUE(succeeded(new_scoped_client(monitor, ScopedService::Cloud)));
}

TEST_F(ScopedClientStateTest, AFaultUnderTheLockBreaksTheClientForGood) {
    auto client = new_scoped_client(monitor, ScopedService::Cloud);
    ASSERT_TRUE(succeeded(client));
    // The return type is written out because a body that only throws would be deduced as returning
    // void. The exception does not reach the caller: it comes back as ServiceUnavailable and
    // leaves the client marked broken.
    auto faulted = under_client_lock<int>(**client, []() -> platform::Result<int, AuthError> {
        throw std::runtime_error("unexpected");
    });
    ASSERT_FALSE(faulted);
    EXPECT_EQ(faulted.error(), AuthError::ServiceUnavailable);
    EXPECT_TRUE((*client)->broken);

    // The session is still current here, so these refusals come from the broken mark and not from
    // a lost lease.
    EXPECT_EQ(ensure_cloud_session(**client).error(), AuthError::ServiceUnavailable);
    EXPECT_EQ(call_scoped_service(**client, ScopedMethod::Get, "/cloud/savoli/v1/list", {}, false, std::nullopt)
                  .error(),
              AuthError::ServiceUnavailable);
    // Shows that the work is never started on a broken client, which the failed result alone would
    // not prove.
    bool ran = false;
    auto later = under_client_lock<int>(**client, [&]() -> platform::Result<int, AuthError> {
        ran = true;
        return 1;
    });
    EXPECT_FALSE(later);
    EXPECT_FALSE(ran);
}

// The wrong kind of client is turned away as InvalidRequest before the mutex is touched, so the
// answer comes at once even while another operation holds it.
TEST_F(ScopedClientStateTest, EnsuringACloudSessionOnAnAssistantClientTouchesNothing) {
    auto client = new_scoped_client(monitor, ScopedService::Assistant);
    ASSERT_TRUE(succeeded(client));
    // Held elsewhere: an operation that took the lock would wait for ever.
    std::unique_lock held((*client)->mutex);
    // The call needs a thread of its own: this one already owns the mutex, and locking it again
    // from here would not be a fair trial.
    std::thread caller([&] { EXPECT_EQ(ensure_cloud_session(**client).error(), AuthError::InvalidRequest); });
    // Joined while the mutex is still held. If the call tried to take it, this line would never
    // return, so a failure shows as a hang and not as a failed expectation.
    caller.join();
}

TEST_F(ScopedClientStateTest, ARaisedCancelStopsBeforeTheLock) {
    auto client = new_scoped_client(monitor, ScopedService::Cloud);
    ASSERT_TRUE(succeeded(client));
    (*client)->cancel.raise();
    // Taken after the cancel is raised and kept until the end, so both calls must notice the flag
    // without getting the lock.
    std::unique_lock held((*client)->mutex);
    std::thread caller([&] {
        EXPECT_EQ(ensure_cloud_session(**client).error(), AuthError::Cancelled);
        // Whatever answer the path "/x" would otherwise get, Cancelled comes first.
        EXPECT_EQ(call_scoped_service(**client, ScopedMethod::Get, "/x", {}, false, std::nullopt).error(),
                  AuthError::Cancelled);
    });
    caller.join();
}

TEST_F(ScopedClientStateTest, ACachedCapabilityIsReusedUntilItsTimeWithoutTraffic) {
    auto client = new_scoped_client(monitor, ScopedService::Cloud);
    ASSERT_TRUE(succeeded(client));
    // obtain_capability needs a lease besides the client; this one is taken for the client's own
    // cancel flag and generation, as they stand while the session is current.
    auto lease = current_lease(*monitor, (*client)->cancel, (*client)->generation);
    ASSERT_TRUE(succeeded(lease));
    // Judged at kNowMs with 5,000 ms left and anchored to the manual clock, so reuse ends exactly
    // 5,000 ms after the clock's present reading, whatever the real time is.
    auto accepted = accept_scoped_answer(ScopedService::Cloud, cloud(kNowMs + 5'000), kAccountId, kNowMs, clock->now());
    ASSERT_TRUE(succeeded(accepted));
    (*client)->cached = std::move(*accepted);

    // The test takes the lock itself because it calls obtain_capability directly, and that works
    // on the cached capability with the client's mutex already held.
    std::lock_guard lock((*client)->mutex);
    // Within the window: no store, no network (neither is reachable here).
    EXPECT_TRUE(succeeded(obtain_capability(**client, *lease)));
    // One millisecond of the 5,000 is left, and the capability is still reused.
    clock->advance(milliseconds(4'999));
    EXPECT_TRUE(succeeded(obtain_capability(**client, *lease)));
    // Now exactly 5,000 ms have gone by. The limit itself no longer counts as within the window,
    // so this last millisecond decides.
    clock->advance(milliseconds(1));
    // Past it, a new one is needed, and with no service to ask obtaining
    // fails; the old capability stays as it was.
    auto renewed = obtain_capability(**client, *lease);
    EXPECT_FALSE(renewed);
    // A failed renewal must not clear the cache, so a value is still there, although its time for
    // reuse is over.
    EXPECT_TRUE((*client)->cached);
}

}  // namespace
}  // namespace native_auth
