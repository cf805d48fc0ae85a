/*
 * Drives a device sign-in from its start request through polling to a settled outcome, and checks
 * the small helpers that work relies on: link check, random token, retry_after reader and
 * remaining session time. The plain tests call one function on tables of input. The fixture tests
 * share `client_`: a start fills `pending` and `next_poll_at` and hands back a prompt, and each
 * poll must bring that prompt along. Faults set on a path shape the service's reply, and counts of
 * requests per path show whether anything was sent. A poll made before its time also answers
 * KeepPolling, so tests that need a request make the poll due first.
 */
#include "native_auth/device_sign_in.h"

#include <gtest/gtest.h>

#include "child.h"
#include "freed_memory.h"
#include "manual_clock.h"
#include "native_auth/session_check.h"
#include "platform/base64.h"
#include "platform/environment.h"
#include "platform/sha256.h"
#include "result_checks.h"
#include "settings/settings.h"
#include "sign_in_fixture.h"

namespace native_auth {
namespace {

using native_auth_test::kind_name;
using native_auth_test::SignInTest;

constexpr std::string_view kStart = "/native-auth/v1/start";
constexpr std::string_view kPoll = "/native-auth/v1/poll";
constexpr std::string_view kToken = "/native-auth/v1/token";

// Builds the one form of link the check accepts. The code goes in unescaped, so a test can pass a
// badly shaped code and have link and code still agree.
std::string approve_link(std::string_view code) {
    return "https://" + settings::signin_host() + "/native-auth/approve?code=" + std::string(code);
}

// Each refused row among the links for AB12-CD34 departs from the accepted link in one respect,
// such as scheme, user info, fragment, path case or an extra parameter. In the last four rows link
// and code agree, so only the shape of the code can refuse them: lower case, a misplaced dash,
// seven characters, an underscore.
TEST(CheckVerificationLink, OnlyTheApprovalPageOfTheSignInHost) {
    const std::string host = settings::signin_host();
    const std::string code = "AB12-CD34";
    struct Case { std::string link; std::string code; bool ok; };
    // The rows with a bare "@" or a tab inside "code" matter because URL parsers that follow the
    // WHATWG rules drop both. A check that looked only at the parsed parts would find nothing
    // wrong with them.
    const Case cases[] = {
        {approve_link(code), code, true},
        {"http://" + host + "/native-auth/approve?code=" + code, code, false},
        {"https://other.example/native-auth/approve?code=" + code, code, false},
        {"https://user@" + host + "/native-auth/approve?code=" + code, code, false},
        {"https://user:pw@" + host + "/native-auth/approve?code=" + code, code, false},
        {"https://@" + host + "/native-auth/approve?code=" + code, code, false},
        {"https://:@" + host + "/native-auth/approve?code=" + code, code, false},
        {approve_link(code) + "#", code, false},
        {approve_link(code) + "#x", code, false},
        {"https://" + host + "/native-auth/approve/?code=" + code, code, false},
        {"https://" + host + "/native-auth/Approve?code=" + code, code, false},
        {approve_link(code) + "&x=1", code, false},
        {approve_link(code) + "&code=" + code, code, false},
        {"https://" + host + "/native-auth/approve?code=AB12-CD35", code, false},
        {"https://" + host + "/native-auth/approve", code, false},
        {"https://" + host + "/native-auth/approve?cod\te=" + code, code, false},
        {"not a url", code, false},
        {approve_link("ab12-cd34"), "ab12-cd34", false},
        {approve_link("AB1-2CD34"), "AB1-2CD34", false},
        {approve_link("AB12-CD3"), "AB12-CD3", false},
        {approve_link("AB12_CD34"), "AB12_CD34", false},
    };
    for (const auto& c : cases) EXPECT_EQ(check_verification_link(c.link, c.code).ok(), c.ok) << c.link;
}

// The sign-in host's own port: written out or, for https's 443, left out.
TEST(CheckVerificationLink, OnlyTheSignInHostsOwnPort) {
    // `setting` is the configured host and `authority` is what the link carries. With 9443
    // configured, a link without a port means 443 and is refused; with no port configured, both
    // "signin.savol" and "signin.savol:443" mean 443 and pass.
    struct Case { const char* setting; const char* authority; bool ok; };
    const Case cases[] = {
        {"signin.savol", "signin.savol:443", true},        {"signin.savol", "signin.savol", true},
        {"signin.savol", "signin.savol:8443", false},      {"signin.savol:9443", "signin.savol:9443", true},
        {"signin.savol:9443", "signin.savol", false},      {"signin.savol:9443", "signin.savol:443", false},
        {"signin.savol:9443", "signin.savol:8443", false},
    };
    for (const auto& c : cases) {
        // The check has to see the new host on each pass, so the setting must be in place before
        // the call. The link is spelled out because `approve_link` would take its authority from
        // the setting itself.
        platform::set_env("SAVOLI_SIGNIN_HOST", c.setting);
        const std::string link = "https://" + std::string(c.authority) + "/native-auth/approve?code=AB12-CD34";
        EXPECT_EQ(check_verification_link(link, "AB12-CD34").ok(), c.ok) << c.setting << " " << link;
    }
    // The environment belongs to the whole process, so a value left here would change the host for
    // later tests. EXPECT_EQ does not return, so a failed row still gets to this line.
    platform::unset_env("SAVOLI_SIGNIN_HOST");
}

// 32 bytes are 256 bits, and at 6 bits a character that takes 43 characters without padding (43 *
// 6 = 258).
TEST(RandomToken, Is43UrlSafeCharactersFromFreshBytes) {
    auto first = random_token_b64url();
    auto second = random_token_b64url();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 43u);
    // Two draws of 32 random bytes practically never match, so equal tokens would mean the bytes
    // were not drawn afresh.
    EXPECT_NE(first->view(), second->view());
    EXPECT_EQ(first->view().find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string_view::npos);
    auto decoded = platform::base64_decode(first->view(), platform::Base64Variant::UrlSafeUnpadded);
    ASSERT_TRUE(succeeded(decoded));
    EXPECT_EQ(decoded->size(), 32u);
}

// A missing or unusable value comes back as nullopt, which keeps it apart from a real 0. The
// reader sets no upper or lower bound beyond the sign; the poll decides which waits it accepts.
TEST(ReadRetryAfter, OnlyANonNegativeIntegerOfAnObject) {
    struct Case { const char* json; std::optional<std::uint64_t> expected; };
    const Case cases[] = {
        {R"({"retry_after":30})", 30},
        {R"({"error":"slow_down","retry_after":0})", 0},
        {R"({"retry_after":-1})", std::nullopt},
        {R"({"retry_after":1.5})", std::nullopt},
        {R"({"retry_after":"30"})", std::nullopt},
        {R"({"other":30})", std::nullopt},
        {R"([30])", std::nullopt},
        {"30", std::nullopt},
    };
    for (const auto& c : cases) {
        auto value = platform::json::parse(c.json);
        // Each row is valid JSON, a bare 30 included, so a nullopt below comes from the reader and
        // not from a parse failure.
        EXPECT_TRUE(succeeded(value)) << c.json;
        if (!value) continue;
        EXPECT_EQ(read_retry_after(*value), c.expected) << c.json;
    }
}

// With now at 100 and a minimum of 45, an expiry of 146 leaves 46 and passes, while 145 leaves
// exactly 45 and counts as expired.
TEST(RequireTimeLeft, StrictlyMoreThanTheMinimum) {
    const ValidatedSession session{{"emp-1", "A"}, 100, 146};
    EXPECT_TRUE(succeeded(require_time_left(session, 100, 45)));
    EXPECT_EQ(require_time_left({{"emp-1", "A"}, 100, 145}, 100, 45).error(), AuthError::Expired);
    // Here now lies past the expiry. Computed in unsigned numbers, 146 - 500 would wrap to a huge
    // remainder, so this row guards the case even with a minimum of 0.
    EXPECT_EQ(require_time_left(session, 500, 0).error(), AuthError::Expired);
}

// Adds nothing to the fixture; TEST_F takes the suite name from the class, so this gives the tests
// below a suite of their own.
class DeviceSignInTest : public SignInTest {};

TEST_F(DeviceSignInTest, StartSendsPkceChallengeAndKeepsTheSignInPending) {
    client_.cancel.raise();  // a command sent earlier; starting lowers it
    // `deadline` and `earliest_poll` are seconds on the client clock, and the exact 300 and 5
    // expected below need that clock to stand at 0 when the start runs.
    client_.created = std::chrono::steady_clock::now();
    const auto prompt = start();
    EXPECT_FALSE(client_.cancel.raised());
    EXPECT_EQ(prompt.generation, 1u);
    EXPECT_EQ(prompt.verification_uri_complete, approve_link(prompt.user_code));
    ASSERT_TRUE(client_.pending.has_value());
    EXPECT_EQ(client_.pending->code_verifier.size(), 43u);
    EXPECT_EQ(client_.pending->interval, 5u);
    EXPECT_EQ(client_.pending->deadline, 300u);
    EXPECT_EQ(client_.pending->earliest_poll, 5u);
    ASSERT_TRUE(client_.next_poll_at.has_value());
    // The 5 second wait was counted from a moment inside `start`, and some real time has passed
    // since, so the check leaves one second of slack.
    EXPECT_GT(*client_.next_poll_at, std::chrono::steady_clock::now() + std::chrono::seconds(4));

    platform::Sha256 hash;
    // S256 hashes the 43 characters of the verifier as text, not the 32 bytes they encode. Hashing
    // the decoded bytes would give a challenge that the verifier could not satisfy later.
    hash.update(client_.pending->code_verifier.view());
    const std::string challenge = platform::base64_encode(hash.finish(), platform::Base64Variant::UrlSafeUnpadded);
    const auto sent = requests_to(kStart);
    ASSERT_EQ(sent.size(), 1u);
    // Comparing the whole body also proves that the verifier is not sent along with its challenge.
    EXPECT_EQ(sent[0].body, R"({"client_id":"iusdtk-clpfi-wrt","code_challenge":")" + challenge +
                                R"(","code_challenge_method":"S256","device_name":"Savoli Desktop"})");
}

// The limit is 80 UTF-16 units, not bytes or characters. `bmp_80` has 240 bytes but 80 units and
// passes; `astral_41` has only 41 characters but 82 units and is refused. Empty names, control
// characters and broken UTF-8 are refused as well.
TEST_F(DeviceSignInTest, DeviceNameRules) {
    struct Case { std::string name; bool ok; };
    std::string bmp_80;
    for (int i = 0; i < 80; ++i) bmp_80 += "\xE0\xB8\x81";  // Thai ko kai: one UTF-16 unit each
    std::string astral_41;
    for (int i = 0; i < 41; ++i) astral_41 += "\xF0\x9F\x98\x80";  // two units each
    // The literal with \x85 is split in two because a hex escape takes in every hex digit that
    // follows, and the "De" of "Desktop" would be read as part of it. Those two bytes are U+0085,
    // a control character outside ASCII.
    const Case cases[] = {
        {std::string(80, 'a'), true}, {bmp_80, true},           {std::string(81, 'a'), false},
        {astral_41, false},           {"", false},              {"Savoli\tDesktop", false},
        {"Savoli\xC2\x85" "Desktop", false}, {"bad \xFF utf-8", false},
    };
    // Grows only with accepted names, so an unchanged hit count shows that a refused name was
    // stopped before any request.
    std::size_t expected_starts = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto prompt = start_device_sign_in(client_, c.name);
        EXPECT_EQ(prompt.ok(), c.ok) << c.name;
        if (c.ok) {
            ++expected_starts;
        } else {
            EXPECT_EQ(prompt.error(), AuthError::InvalidRequest);
        }
        EXPECT_EQ(hits(std::string(kStart)), expected_starts) << "nothing is sent for a refused name";
    }
}

TEST_F(DeviceSignInTest, StartRepliesThatAreRefused) {
    // `device_code` goes in raw and brings its own quotes, which lets a row send the number 7
    // instead of a string. `extra` lands just before the closing brace and needs its own leading
    // comma.
    const auto body = [&](std::string_view device_code, std::string_view user_code, std::string_view expires_in,
                          std::string_view interval, const std::string& link, std::string_view extra = {}) {
        return R"({"device_code":)" + std::string(device_code) + R"(,"user_code":")" + std::string(user_code) +
               R"(","expires_in":)" + std::string(expires_in) + R"(,"interval":)" + std::string(interval) +
               R"(,"verification_uri_complete":")" + link + "\"" + std::string(extra) + "}";
    };
    const std::string code = "WXYZ-2345";
    const std::string link = approve_link(code);
    struct Case { int status; std::string body; std::optional<AuthError> expected; };
    // nullopt marks a reply that must be accepted. The rows pin the edges: expires_in from 1 to
    // 300, interval from 5 to 60, a device code of 1 to 512 bytes without control characters. An
    // array of the five values in order is as good as the object, but a missing or extra member or
    // trailing text is not.
    const Case cases[] = {
        {200, body(R"("dc")", code, "300", "60", link), std::nullopt},
        {200, body(R"("dc")", code, "1", "5", link), std::nullopt},
        {200, body(R"("dc")", code, "301", "5", link), AuthError::InvalidResponse},
        {200, body(R"("dc")", code, "0", "5", link), AuthError::InvalidResponse},
        {200, body(R"("dc")", code, "300", "4", link), AuthError::InvalidResponse},
        {200, body(R"("dc")", code, "300", "61", link), AuthError::InvalidResponse},
        {200, body(R"("dc")", code, "300", "5", link, R"(,"more":1)"), AuthError::InvalidResponse},
        {200, body(R"("")", code, "300", "5", link), AuthError::InvalidResponse},
        {200, body("\"" + std::string(513, 'd') + "\"", code, "300", "5", link), AuthError::InvalidResponse},
        {200, body("\"" + std::string(512, 'd') + "\"", code, "300", "5", link), std::nullopt},
        {200, body(R"("d\u0001c")", code, "300", "5", link), AuthError::InvalidResponse},
        {200, body(R"(7)", code, "300", "5", link), AuthError::InvalidResponse},
        {200, body(R"("dc")", "wxyz-2345", "300", "5", approve_link("wxyz-2345")), AuthError::InvalidResponse},
        {200, body(R"("dc")", "WXYZ2-345", "300", "5", approve_link("WXYZ2-345")), AuthError::InvalidResponse},
        {200, body(R"("dc")", code, "300", "5", approve_link("WXYZ-2346")), AuthError::InvalidResponse},
        {200, R"(["dc","WXYZ-2345",300,5,")" + link + "\"]", std::nullopt},
        {200, R"(["dc","WXYZ-2345",300,5])", AuthError::InvalidResponse},
        {200, body(R"("dc")", code, "300", "5", link) + "x", AuthError::InvalidResponse},
        {400, R"({"error":"invalid_request"})", AuthError::InvalidResponse},
        {403, "", AuthError::AccessDenied},
        {503, "<html>down</html>", AuthError::ServiceUnavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // A fault stays in force for later requests, so the previous row's reply has to go before
        // this row's is set.
        ASSERT_TRUE(succeeded(services().clear_faults()));
        fault({.path = std::string(kStart), .kind = dev::FaultKind::Status, .status = c.status, .body = c.body});
        auto prompt = start_device_sign_in(client_, "Savoli Desktop");
        if (!c.expected) {
            EXPECT_TRUE(succeeded(prompt)) << c.body;
            // The sign-in stays in `client_` for the next row. When that row is refused, the check
            // that nothing is pending also shows that a failed start drops the earlier sign-in.
            EXPECT_TRUE(client_.pending.has_value());
            continue;
        }
        EXPECT_FALSE(prompt) << c.body;
        // EXPECT_FALSE lets the loop go on, and `error()` must not be read from a result that
        // holds a value.
        if (prompt) continue;
        EXPECT_EQ(prompt.error(), *c.expected) << c.body;
        EXPECT_FALSE(client_.pending.has_value()) << "a failed start leaves nothing pending";
        EXPECT_FALSE(client_.next_poll_at.has_value());
    }
}

TEST_F(DeviceSignInTest, StartWhenTheServiceIsDownDropsTheEarlierSignIn) {
    const auto first = start();
    ASSERT_TRUE(client_.pending.has_value());
    // Drop gives the client no usable reply at all, which is reported as ServiceUnavailable and
    // not as InvalidResponse.
    fault({.path = std::string(kStart), .kind = dev::FaultKind::Drop});
    auto second = start_device_sign_in(client_, "Savoli Desktop");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), AuthError::ServiceUnavailable);
    EXPECT_FALSE(client_.pending.has_value());
    // The generation moves on even though the start failed. That makes the first prompt stale, so
    // its poll ends as Cancelled instead of acting on a sign-in that is gone.
    EXPECT_EQ(client_.generation, first.generation + 1);
    // The first attempt's prompt belongs to an older generation now.
    const auto outcome = poll_device_sign_in(client_, first);
    EXPECT_EQ(outcome.kind, PollKind::Failed);
    EXPECT_EQ(outcome.error, AuthError::Cancelled);
}

// Two gates stand before a request. `next_poll_at` is looked at first and costs nothing;
// `earliest_poll` is looked at only under the session lock. The lock file on disk tells which gate
// turned the poll away.
TEST_F(DeviceSignInTest, PollBeforeItsTimeSendsNothingAndTakesNoLock) {
    const auto prompt = start();
    const auto outcome = poll_device_sign_in(client_, prompt);
    EXPECT_EQ(outcome.kind, PollKind::KeepPolling);
    EXPECT_EQ(hits(std::string(kPoll)), 0u);
    EXPECT_FALSE(std::filesystem::exists(sign_in_folder() / "session.lock"));

    // Past `next_poll_at` but still before `earliest_poll` on the client clock:
    // the lock is taken, nothing is sent.
    client_.next_poll_at.reset();
    EXPECT_EQ(poll_device_sign_in(client_, prompt).kind, PollKind::KeepPolling);
    EXPECT_EQ(hits(std::string(kPoll)), 0u);
    EXPECT_TRUE(std::filesystem::exists(sign_in_folder() / "session.lock"));
    // A poll turned away at the second gate sets `next_poll_at` again, so the following early poll
    // stops at the first gate without taking the lock.
    EXPECT_TRUE(client_.next_poll_at.has_value());
}

// The poll interval runs on the client's clock: no poll goes out until that
// clock has moved on by the interval the service gave, however long a test
// or a slow machine takes in real time.
TEST_F(DeviceSignInTest, ThePollIntervalRunsOnTheClientClock) {
    // The test and the client share this clock, so `advance` moves the client's time without any
    // real waiting.
    const auto clock = std::make_shared<dev::ManualClock>();
    // The client has to be replaced before `start`, because the times kept in `pending` are taken
    // from the clock in use at that moment.
    client_ = new_auth_client(clock);
    const auto prompt = start();
    ASSERT_TRUE(client_.pending.has_value());
    ASSERT_EQ(client_.pending->interval, 5u);

    // One millisecond short of the 5 seconds. KeepPolling is the answer on both sides of the
    // limit, so only the hit count tells a held-back poll from one that was sent.
    clock->advance(std::chrono::milliseconds(4'999));
    EXPECT_EQ(poll_device_sign_in(client_, prompt).kind, PollKind::KeepPolling);
    EXPECT_EQ(hits(std::string(kPoll)), 0u);

    // Exactly 5,000 ms have now passed, and that is enough: the limit itself counts as due.
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(poll_device_sign_in(client_, prompt).kind, PollKind::KeepPolling);
    EXPECT_EQ(hits(std::string(kPoll)), 1u);
    // The next poll waits for the interval again, from this poll on.
    EXPECT_EQ(poll_device_sign_in(client_, prompt).kind, PollKind::KeepPolling);
    EXPECT_EQ(hits(std::string(kPoll)), 1u);
}

TEST_F(DeviceSignInTest, PendingPollCarriesTheDeviceCodeAndKeepsPolling) {
    const auto prompt = start();
    // Copied before the poll, since the view points into `pending`, which a poll may drop.
    const std::string device_code(client_.pending->device_code.view());
    const auto outcome = poll_now(prompt);
    EXPECT_EQ(outcome.kind, PollKind::KeepPolling) << kind_name(outcome.kind);
    const auto sent = requests_to(kPoll);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, R"({"device_code":")" + device_code + "\"}");
    EXPECT_TRUE(client_.pending.has_value());
    // The token endpoint is not called while approval is pending, and the exact body above shows
    // that the verifier stays out of the poll.
    EXPECT_EQ(hits(std::string(kToken)), 0u);
}

// A poll carries the device code and a session check the access token: once
// each is done, no freed block, the libraries' own included, holds them.
TEST_F(DeviceSignInTest, APollAndASessionCheckLeaveNoUnzeroedCopyOfTheirSecrets) {
    if (!native_auth_test::FreedMemoryWatch::available()) GTEST_SKIP() << "no watch on freed memory in this build";
    const auto prompt = start();
    // A very short marker could turn up in freed memory by chance, so the test insists on at least
    // 16 characters.
    ASSERT_GE(client_.pending->device_code.size(), 16u);
    const std::string device_code(client_.pending->device_code.view().substr(0, 64));
    {
        // `device_code` is declared outside this block and outlives the watch; otherwise the
        // test's own copy would be freed under watch and counted as a leak.
        native_auth_test::FreedMemoryWatch watch(device_code);
        EXPECT_EQ(poll_now(prompt).kind, PollKind::KeepPolling);
        EXPECT_EQ(watch.blocks_with_marker(), 0u);
        // Without this, a watch that saw no frees at all would also report zero marked blocks and
        // the test would prove nothing.
        EXPECT_GT(watch.c_blocks_freed(), 0u);
    }
    static constexpr std::string_view kMarker = "Q7uniqueSecretMarkerZ9";
    // The marker is the token without its "sa." prefix, so a copy of just the part after the
    // prefix is found too.
    const SecretText access("sa.Q7uniqueSecretMarkerZ9");
    {
        native_auth_test::FreedMemoryWatch watch(kMarker);
        // The check is expected to fail for this token. The hit count at the end confirms that the
        // request still went out, and with it the path that handles the token.
        EXPECT_FALSE(check_session(client_, access, client_.now_secs()));
        EXPECT_EQ(watch.blocks_with_marker(), 0u);
        EXPECT_GT(watch.c_blocks_freed(), 0u);
    }
    EXPECT_EQ(hits("/native-auth/v1/session"), 1u);
}

// A usable retry_after sets the interval outright: 5 becomes 30. One that is out of bounds is
// passed over, not clipped: 90 and 3 both fall back to 5 + 5 = 10, as do an empty or unreadable
// body. The fallback is capped, so 58 + 5 = 63 becomes 60.
TEST_F(DeviceSignInTest, SlowDownRaisesTheInterval) {
    struct Case { std::uint64_t interval; std::string body; std::uint64_t expected; };
    const Case cases[] = {
        {5, R"({"error":"slow_down","retry_after":30})", 30},
        {5, R"({"error":"slow_down","retry_after":90})", 10},
        {5, R"({"error":"slow_down","retry_after":3})", 10},
        {5, "", 10},
        {5, "<html>busy</html>", 10},
        {20, R"({"error":"slow_down","retry_after":30})", 30},
        {58, R"({"error":"slow_down"})", 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto prompt = start();
        // Set after `start`, which writes the interval from the service's reply into a new
        // `pending`.
        client_.pending->interval = c.interval;
        ASSERT_TRUE(succeeded(services().clear_faults()));
        fault({.path = std::string(kPoll), .kind = dev::FaultKind::Status, .status = 429, .body = c.body});
        // The poll reads the client clock once, somewhere between these two readings.
        let_poll();
        const std::uint64_t before = client_.now_secs();
        // Polls directly instead of through `poll_now`, so that the two clock readings enclose
        // nothing but this call.
        const auto outcome = poll_device_sign_in(client_, prompt);
        const std::uint64_t after = client_.now_secs();
        EXPECT_EQ(outcome.kind, PollKind::KeepPolling) << kind_name(outcome.kind);
        EXPECT_TRUE(client_.pending.has_value());
        if (!client_.pending.has_value()) continue;
        EXPECT_EQ(client_.pending->interval, c.expected);
        EXPECT_GE(client_.pending->earliest_poll, before + c.expected);
        EXPECT_LE(client_.pending->earliest_poll, after + c.expected);
    }
}

// Each dropped poll adds 5 seconds: 5, 10, 15, then 20 after the third. The single fault serves
// all three polls, and the sign-in survives them.
TEST_F(DeviceSignInTest, TransientFailuresLengthenTheInterval) {
    const auto prompt = start();
    fault({.path = std::string(kPoll), .kind = dev::FaultKind::Drop});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(poll_now(prompt).kind, PollKind::KeepPolling);
    EXPECT_EQ(client_.pending->interval, 20u);
    EXPECT_TRUE(client_.pending.has_value());
}

TEST_F(DeviceSignInTest, PollRepliesThatEndTheSignIn) {
    // `error` is compared only in Failed rows and `interval` only in KeepPolling rows; the value
    // in the other column is a filler.
    struct Case { int status; std::string body; PollKind kind; AuthError error; std::uint64_t interval; };
    // The client's interval of 20 is never lowered: a reply of 10 leaves it at 20, while 30 raises
    // it. A reply interval outside 5 to 60 ends the sign-in even though the status is pending. A
    // 502 counts as passing trouble and adds 5, giving 25, whereas a 404 is final. Status words
    // are case-sensitive, so "Approved" is an invalid reply.
    const Case cases[] = {
        {200, R"({"status":"pending","interval":10})", PollKind::KeepPolling, AuthError::Pending, 20},
        {200, R"({"status":"pending","interval":30})", PollKind::KeepPolling, AuthError::Pending, 30},
        {200, R"(["pending",30])", PollKind::KeepPolling, AuthError::Pending, 30},
        {200, R"({"status":"pending","interval":3})", PollKind::Failed, AuthError::InvalidResponse, 0},
        {200, R"({"status":"pending","interval":61})", PollKind::Failed, AuthError::InvalidResponse, 0},
        {200, R"({"status":"Approved","interval":20})", PollKind::Failed, AuthError::InvalidResponse, 0},
        {200, R"({"status":"denied","interval":20})", PollKind::Failed, AuthError::AccessDenied, 0},
        {200, R"({"status":"expired","interval":20})", PollKind::Failed, AuthError::Expired, 0},
        {200, R"({"status":"pending"})", PollKind::Failed, AuthError::InvalidResponse, 0},
        {200, R"({"status":"pending","interval":20,"x":1})", PollKind::Failed, AuthError::InvalidResponse, 0},
        {400, R"({"error":"authorization_pending"})", PollKind::KeepPolling, AuthError::Pending, 20},
        {400, R"({"error":"expired_token"})", PollKind::Failed, AuthError::Expired, 0},
        {403, "", PollKind::Failed, AuthError::AccessDenied, 0},
        {502, "", PollKind::KeepPolling, AuthError::Pending, 25},
        {404, "", PollKind::Failed, AuthError::InvalidResponse, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto prompt = start();
        // Higher than the 5 that `start` leaves, so that a reply of 10 could show up as a wrong
        // decrease.
        client_.pending->interval = 20;
        ASSERT_TRUE(succeeded(services().clear_faults()));
        fault({.path = std::string(kPoll), .kind = dev::FaultKind::Status, .status = c.status, .body = c.body});
        const auto outcome = poll_now(prompt);
        EXPECT_EQ(outcome.kind, c.kind) << kind_name(outcome.kind);
        if (c.kind == PollKind::Failed) {
            EXPECT_EQ(outcome.error, c.error);
            EXPECT_FALSE(client_.pending.has_value()) << "the sign-in is dropped";
            EXPECT_FALSE(client_.next_poll_at.has_value());
        } else {
            EXPECT_TRUE(client_.pending.has_value());
            if (!client_.pending.has_value()) continue;
            EXPECT_EQ(client_.pending->interval, c.interval);
        }
    }
}

TEST_F(DeviceSignInTest, MalformedAndOversizedPollRepliesEndTheSignIn) {
    // The second body is one byte longer than 16 KiB (16'384). Unlike a dropped connection, a
    // reply that arrives but cannot be used is final, and polling does not go on.
    const dev::Fault faults[] = {
        {.path = std::string(kPoll), .kind = dev::FaultKind::Malformed},
        {.path = std::string(kPoll), .kind = dev::FaultKind::Body, .status = 200, .size = 16'385},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(testing::Message() << "fault " << (&f - faults));
        const auto prompt = start();
        ASSERT_TRUE(succeeded(services().clear_faults()));
        fault(f);
        const auto outcome = poll_now(prompt);
        EXPECT_EQ(outcome.kind, PollKind::Failed);
        EXPECT_EQ(outcome.error, AuthError::InvalidResponse);
        EXPECT_FALSE(client_.pending.has_value());
    }
}

TEST_F(DeviceSignInTest, DeadlineOnTheClientClockEndsTheSignInWithoutARequest) {
    const auto prompt = start();
    // The sign-in lasts 300 seconds from its start, so this lands on the deadline itself, which
    // already counts as expired. The client decides that alone and sends nothing.
    advance(300);
    const auto outcome = poll_device_sign_in(client_, prompt);
    EXPECT_EQ(outcome.kind, PollKind::Failed);
    EXPECT_EQ(outcome.error, AuthError::Expired);
    EXPECT_FALSE(client_.pending.has_value());
    EXPECT_EQ(hits(std::string(kPoll)), 0u);
}

// Cancelling and abandoning differ: a raised cancel flag only fails the poll and keeps `pending`,
// while abandoning clears `pending` and `next_poll_at` and moves the generation on, so the old
// prompt can never match again.
TEST_F(DeviceSignInTest, CancelAndAbandon) {
    auto prompt = start();
    client_.cancel.raise();
    auto outcome = poll_now(prompt);
    EXPECT_EQ(outcome.kind, PollKind::Failed);
    EXPECT_EQ(outcome.error, AuthError::Cancelled);
    EXPECT_TRUE(client_.pending.has_value()) << "a cancelled poll keeps the sign-in";
    EXPECT_EQ(hits(std::string(kPoll)), 0u);

    abandon_device_sign_in(client_);
    EXPECT_FALSE(client_.pending.has_value());
    EXPECT_FALSE(client_.next_poll_at.has_value());
    EXPECT_EQ(client_.generation, prompt.generation + 1);
    outcome = poll_device_sign_in(client_, prompt);
    EXPECT_EQ(outcome.error, AuthError::Cancelled);

    // A later start owns the client now: the old prompt still sends nothing,
    // and the new sign-in is left alone.
    const auto later = start();
    // Makes a poll due, so that the zero hits below come from the stale prompt and not from the
    // wait. The later start has lowered the cancel flag, which leaves the generation as the only
    // reason for Cancelled.
    let_poll();
    outcome = poll_device_sign_in(client_, prompt);
    EXPECT_EQ(outcome.kind, PollKind::Failed);
    EXPECT_EQ(outcome.error, AuthError::Cancelled);
    EXPECT_EQ(hits(std::string(kPoll)), 0u);
    ASSERT_TRUE(client_.pending.has_value());
    // Goes out at once, which shows that the refused poll did not use up or push back the new
    // sign-in's turn.
    EXPECT_EQ(poll_device_sign_in(client_, later).kind, PollKind::KeepPolling);
    EXPECT_EQ(hits(std::string(kPoll)), 1u);
}

TEST_F(DeviceSignInTest, LockHeldByAnotherProcessKeepsTheSignInPending) {
    const auto prompt = start();
    platform_test::Child holder({"hold"});
    // Waits until the child reports that it has the lock; polling earlier would race with it and
    // might get the lock first.
    ASSERT_EQ(holder.read_line(), "locked");
    let_poll();
    // Read after `let_poll`, which changes this time. It must come through the failed poll
    // unchanged, so a retry is not made to wait another interval.
    const auto before = client_.next_poll_at;
    const auto outcome = poll_device_sign_in(client_, prompt);
    EXPECT_EQ(outcome.kind, PollKind::Failed);
    EXPECT_EQ(outcome.error, AuthError::CredentialStoreUnavailable);
    EXPECT_TRUE(client_.pending.has_value());
    EXPECT_EQ(client_.next_poll_at, before);
    EXPECT_EQ(hits(std::string(kPoll)), 0u);
}

TEST(SettlePoll, OutcomesOfAPollThatReachedTheService) {
    // Gives each row a fresh client, as `settle_poll` changes or drops `pending`. The interval of
    // 10 lets an unchanged value be told from one raised by 5.
    const auto pending_client = [] {
        AuthClient client = new_auth_client();
        client.pending = DeviceSignIn{SecretText(std::string(43, 'v')), SecretText("dc"), 300, 10, 10};
        return client;
    };
    struct Case { AuthError error; PollKind kind; bool kept; std::uint64_t interval; };
    // Three groups: the first three errors keep polling, the next three are final and drop the
    // sign-in, and the last four fail this poll but keep the sign-in for another try. SlowDown
    // leaves 10 as it is because only the error is passed in here; the raise seen in
    // SlowDownRaisesTheInterval happens outside `settle_poll`.
    const Case cases[] = {
        {AuthError::Pending, PollKind::KeepPolling, true, 10},
        {AuthError::SlowDown, PollKind::KeepPolling, true, 10},
        {AuthError::ServiceUnavailable, PollKind::KeepPolling, true, 15},
        {AuthError::InvalidResponse, PollKind::Failed, false, 0},
        {AuthError::AccessDenied, PollKind::Failed, false, 0},
        {AuthError::Expired, PollKind::Failed, false, 0},
        {AuthError::InvalidRequest, PollKind::Failed, true, 10},
        {AuthError::CredentialStoreUnavailable, PollKind::Failed, true, 10},
        {AuthError::CredentialAccessLocked, PollKind::Failed, true, 10},
        {AuthError::Cancelled, PollKind::Failed, true, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.error));
        AuthClient client = pending_client();
        const auto outcome = settle_poll(client, platform::fail(c.error));
        EXPECT_EQ(outcome.kind, c.kind) << static_cast<int>(c.error);
        EXPECT_EQ(client.pending.has_value(), c.kept) << static_cast<int>(c.error);
        // The client was built without a `next_poll_at`, so finding one means `settle_poll`
        // scheduled the next poll, and it does so for each kept sign-in, the failed polls
        // included.
        EXPECT_EQ(client.next_poll_at.has_value(), c.kept);
        if (c.kept) {
            EXPECT_EQ(client.pending->interval, c.interval);
        }
        if (c.kind == PollKind::Failed) {
            EXPECT_EQ(outcome.error, c.error);
        }
    }
}

TEST(SettlePoll, ConfirmedSessionIsSignedInEvenWhenCancelledAfterTheStore) {
    AuthClient client = new_auth_client();
    client.pending = DeviceSignIn{SecretText(std::string(43, 'v')), SecretText("dc"), 300, 10, 10};
    // By now the session is confirmed. Reporting Cancelled would tell the user that nothing
    // happened although they are signed in, so the flag must not win here.
    client.cancel.raise();
    const auto outcome = settle_poll(client, ValidatedSession{{"emp-1", "A"}, 0, 60});
    EXPECT_EQ(outcome.kind, PollKind::SignedIn);
    ASSERT_TRUE(outcome.session.has_value());
    EXPECT_EQ(outcome.session->account.id, "emp-1");
    EXPECT_FALSE(client.pending.has_value());
    EXPECT_FALSE(client.next_poll_at.has_value());
}

}  // namespace
}  // namespace native_auth
