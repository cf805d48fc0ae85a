// Runs inside dev/with-secret-service: the scoped-services client against
// the stand-in services over HTTPS, with a Secret Service of its own, its
// own LOCALAPPDATA and a session monitor on a clock the test moves.
//
// Every test's output is captured and searched for the tokens that went
// over the wire: no access token or capability may reach an error text, a
// log line or a failure message.
#include "native_auth/scoped_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dev_services.h"
#include "local_app_data.h"
#include "manual_clock.h"
#include "native_auth/credential_storage.h"
#include "native_auth/session.h"
#include "result_checks.h"
#include "scoped_fixture.h"
#include "stand_in.h"
#include "stored_sign_in.h"

namespace native_auth {
namespace {

using std::chrono::seconds;

// Matched against the path alone: the listing calls add a folder query to it and are still counted
// and faulted under this value.
constexpr std::string_view kCloudList = "/cloud/savoli/v1/list";
constexpr std::string_view kCloudSession = "/cloud/savoli/v1/session";
constexpr std::string_view kAssistantSession = "/api/native-assistant/v1/session";
constexpr std::string_view kAuthSession = "/native-auth/v1/session";
constexpr std::string_view kAuthToken = "/native-auth/v1/token";
// The employee that sign_in_by_hand signs in when a test names no account.
const std::string kFirst = "emp-0001";
const std::string kSecond = "emp-0002";
// Adjacent raw strings are joined into one line of JSON, with no newline between the pieces.
const std::string kTurnBody =
    R"({"protocolVersion":2,"app":"desktop","version":"1.0.0","conversationId":"c1","turnId":"t1",)"
    R"("activeDocument":null,"context":{},"messages":[{"role":"user","content":"hi"}]})";

// The span borrows the text and copies nothing, so the text must outlive the call that reads it.
// The one caller passes kTurnBody, which lives as long as the program.
std::span<const unsigned char> bytes(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Seven is the length of the scheme and its space. A request with no authorization header, or with
// another scheme, gives an empty string, which callers have to expect.
std::string bearer_of(const dev::RecordedRequest& request) {
    const auto header = request.header("authorization");
    if (!header || !header->starts_with("Bearer ")) return {};
    return header->substr(7);
}

// Base of all the tests here. Each one starts with fresh credentials and a running monitor, and
// TearDown searches what it printed. A test must pass each result through error_of, or that
// error's text escapes the search.
class ScopedClientTest : public native_auth_test::ServiceTest {
protected:
    void SetUp() override {
        // Capturing starts before the base class sets up, so that output from starting the
        // services is searched as well. TearDown has to end both captures, since googletest allows
        // only one at a time for each stream.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        ServiceTest::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so the failure has to be
        // asked for here before the services are used.
        if (HasFatalFailure()) return;
        // Credentials left in the store by an earlier test would otherwise be taken for this
        // one's. Signing in comes before the monitor starts, because clients take their account
        // from the monitor's session.
        ASSERT_TRUE(succeeded(delete_credentials()));
        ASSERT_NO_FATAL_FAILURE(native_auth_test::sign_in_by_hand(*services_));
        ASSERT_NO_FATAL_FAILURE(monitor_.start());
    }

    void TearDown() override {
        // Taking the text also ends the capture, so whatever is printed from here on goes to the
        // real streams.
        std::string output = testing::internal::GetCapturedStdout();
        output += testing::internal::GetCapturedStderr();
        std::vector<std::string> secrets;
        // TearDown runs even after a failed SetUp, when there may be no services to ask for their
        // requests.
        if (services_) {
            // Empty bearers are left out because searching for an empty string matches at position
            // 0 each time, and the masking loop below would never end.
            for (const auto& request : counters().requests)
                if (auto bearer = bearer_of(request); !bearer.empty()) secrets.push_back(bearer);
        }
        // The stored pair is added since a refresh token need not have travelled as a bearer, nor
        // a new access token have been presented yet. After a sign-out nothing is stored and this
        // step is skipped.
        if (auto stored = load_credentials(); stored && *stored) {
            secrets.emplace_back((*stored)->access.view());
            secrets.emplace_back((*stored)->refresh.view());
        }
        bool leaked = false;
        for (const std::string& secret : secrets) {
            // Each pass masks one occurrence and searches again from the front, until no copy of
            // this secret is left in the text.
            for (std::size_t at = output.find(secret); at != std::string::npos; at = output.find(secret)) {
                output.replace(at, secret.size(), "<token>");
                leaked = true;
            }
            for (AuthError error : errors_)
                if (auth_error_message(error).find(secret) != std::string_view::npos) leaked = true;
        }
        // Printed only after masking, so a failing test keeps its messages without showing the
        // tokens. The expectation that follows reports the leak in words that hold no secret.
        std::fputs(output.c_str(), stdout);
        EXPECT_FALSE(leaked) << "a token reached the output or an error text";
        // The base goes last, because the steps above still read the services' recorded requests.
        ServiceTest::TearDown();
    }

    // Hides the base class's function of the same name so that tests can pass the string_view
    // constants. The qualified call is what keeps it from calling itself.
    std::uint64_t hits(std::string_view path) { return ServiceTest::hits(std::string(path)); }

    // Gives a null handle, with the failure already recorded, when no client could be made. A
    // fatal assertion can't be used in a function that returns a value, so callers check the
    // handle before they use it.
    ScopedClientHandle client(ScopedService service, const native_auth_test::Monitor& monitor) {
        auto made = new_scoped_client(monitor.handle, service);
        EXPECT_TRUE(succeeded(made));
        return made ? std::move(*made) : nullptr;
    }
    ScopedClientHandle client(ScopedService service) { return client(service, monitor_); }

    // The error of a failed operation, kept for the check that no error text
    // holds a token; nullopt when it succeeded.
    template <class T>
    std::optional<AuthError> error_of(const platform::Result<T, AuthError>& result) {
        if (result) return std::nullopt;
        // Calling this twice on one result records the error twice, which does no harm: the list
        // is only searched.
        errors_.push_back(result.error());
        return result.error();
    }

    // The capability isn't passed in: the client uses the one it has cached or asks for a new one
    // first. The root comes from ensure_cloud_session, and its id goes into the query unescaped.
    platform::Result<ScopedResponse, AuthError> list(ScopedClient& c, const CloudRoot& root) {
        return call_scoped_service(c, ScopedMethod::Get, std::string(kCloudList) + "?folder=" + root.id, {}, false,
                                   std::nullopt);
    }
    // The assistant has no counterpart here to ensure_cloud_session, so a turn is also how tests
    // make it ask for a capability. If the session request is refused, its error comes back as the
    // turn's error.
    platform::Result<ScopedResponse, AuthError> turn(ScopedClient& c) {
        return call_scoped_service(c, ScopedMethod::Post, kAssistantTurnPath, bytes(kTurnBody), false, std::nullopt);
    }

    // Holds the next request to the path, and only that one, until the test releases it. The
    // returned id is what await_held and release take; it is 0, with a failure recorded, if the
    // fault couldn't be set.
    std::uint64_t hold(std::string_view path) {
        auto id = services_->set_fault({.path = std::string(path), .kind = dev::FaultKind::Hold, .once = true});
        EXPECT_TRUE(succeeded(id));
        return id ? *id : 0;
    }
    void answer(dev::ScopedAnswer a) { ASSERT_TRUE(succeeded(services_->configure_scoped(a))); }
    // Names each setting that the cases below change, for both services, so that nothing from one
    // case carries over into the next.
    void reset_answers() {
        for (auto service : {dev::ScopedServiceName::Cloud, dev::ScopedServiceName::Assistant})
            ASSERT_NO_FATAL_FAILURE(answer({.service = service, .lifetime_ms = 300'000,
                                            .expires_at = std::optional<std::string>(),
                                            .token_shape = dev::TokenShape::Valid, .root = dev::RootMode::Default,
                                            .account = std::optional<dev::Account>()}));
    }

    // Time moves for this monitor only when a test calls pass, so a test decides when capabilities
    // age and when the session is looked at again.
    native_auth_test::Monitor monitor_;
    std::vector<AuthError> errors_;
};

// Follows one capability from the session request to a listing, and checks what the request
// carried and what the answer gave.
TEST_F(ScopedClientTest, TheSessionRequestPostsTheAccessTokenAndGetsTheCloudRoot) {
    auto cloud = client(ScopedService::Cloud);
    ASSERT_TRUE(cloud);
    auto root = ensure_cloud_session(*cloud);
    ASSERT_FALSE(error_of(root));
    EXPECT_TRUE(is_product_name(root->name));
    // The length of a UUID in text form, with its four hyphens; the share id built from it below
    // has 32 characters.
    EXPECT_EQ(root->id.size(), 36u);
    ASSERT_TRUE(root->link);
    std::string share = root->id;
    std::erase(share, '-');  // the web drive's share ids hold no hyphen
    EXPECT_EQ(*root->link, "https://" + services_->webdrive_host() + "/s/" + share);

    auto listed = list(*cloud, *root);
    ASSERT_FALSE(error_of(listed));
    EXPECT_EQ(listed->status, 200);
    EXPECT_NE(listed->body.view().find(root->id), std::string_view::npos);

    // One request only: the listing reused the capability that ensure_cloud_session had already
    // fetched.
    const auto sent = counters().requests_to(kCloudSession);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].body, "{}");
    EXPECT_EQ(sent[0].header("user-agent"), "Savoli-Scoped-Services/1");
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    auto stored = load_credentials();
    ASSERT_TRUE(stored && *stored);
    // Tokens are compared inside EXPECT_TRUE, here and below, because EXPECT_EQ would print both
    // values on failure and so put them in the output.
    EXPECT_TRUE(bearer_of(sent[0]) == (*stored)->access.view()) << "the session request's bearer is not the access token";
    ASSERT_TRUE(cloud->cached);
    EXPECT_EQ(cloud->cached->account.id, kFirst);
}

// The window ends at the service's expiry or after five minutes, whichever comes first. Each case
// lists three times: at once, just inside the window and at its end.
TEST_F(ScopedClientTest, ReusedWithinItsWindowAndRenewedAfterIt) {
    struct Case { std::int64_t lifetime_ms; seconds still_reused; seconds renewed; };
    // Granted 20 s, the capability is reused at 10 s and renewed at 20 s. Granted 310 s, it is
    // reused at 290 s but renewed at 300 s, though the service's own end is still 10 s away.
    const Case cases[] = {
        {20'000, seconds(10), seconds(20)},     // the service's own end comes first
        {310'000, seconds(290), seconds(300)},  // five minutes at most
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lifetime_ms);
        ASSERT_NO_FATAL_FAILURE(answer({.service = dev::ScopedServiceName::Cloud, .lifetime_ms = c.lifetime_ms}));
        // The services keep counting across both cases, so each case compares with the count it
        // started from.
        const std::uint64_t before = hits(kCloudSession);
        auto cloud = client(ScopedService::Cloud);
        EXPECT_TRUE(cloud);
        // A failed case is recorded and skipped rather than ending the test, so that the other
        // case still runs.
        if (!cloud) continue;
        auto root = ensure_cloud_session(*cloud);
        EXPECT_FALSE(error_of(root));
        if (error_of(root)) continue;
        ASSERT_FALSE(error_of(list(*cloud, *root)));
        EXPECT_EQ(hits(kCloudSession), before + 1);

        ASSERT_NO_FATAL_FAILURE(monitor_.pass(c.still_reused));
        auto reused = list(*cloud, *root);
        EXPECT_FALSE(error_of(reused));
        if (error_of(reused)) continue;
        EXPECT_EQ(reused->status, 200);
        EXPECT_EQ(hits(kCloudSession), before + 1);

        // pass moves the clock on from where it stands, so only the difference is passed: 10 s in
        // both cases.
        ASSERT_NO_FATAL_FAILURE(monitor_.pass(c.renewed - c.still_reused));
        auto renewed = list(*cloud, *root);
        EXPECT_FALSE(error_of(renewed));
        if (error_of(renewed)) continue;
        EXPECT_EQ(renewed->status, 200);
        EXPECT_EQ(hits(kCloudSession), before + 2);

        const auto calls = counters().requests_to(kCloudList);
        EXPECT_GE(calls.size(), 3u);
        if (calls.size() < 3u) continue;
        // Counted from the end because calls pile up over the cases. In the first, the three calls
        // are 0, 1 and 2; in the second, with six recorded, they are 3, 4 and 5. The size check
        // above keeps these indexes from wrapping below zero.
        const auto last = calls.size() - 1;
        EXPECT_TRUE(bearer_of(calls[last - 2]) == bearer_of(calls[last - 1])) << "a reuse presented another capability";
        EXPECT_FALSE(bearer_of(calls[last - 1]) == bearer_of(calls[last])) << "the renewal kept the old capability";
    }
}

// A capability is bound to a service and to an account. The first half compares the two services'
// capabilities, the second half changes the account.
TEST_F(ScopedClientTest, ACapabilityServesOneServiceAndOneAccount) {
    auto cloud = client(ScopedService::Cloud);
    auto assistant = client(ScopedService::Assistant);
    ASSERT_TRUE(cloud && assistant);
    auto root = ensure_cloud_session(*cloud);
    ASSERT_FALSE(error_of(root));
    ASSERT_FALSE(error_of(list(*cloud, *root)));
    auto answered = turn(*assistant);
    ASSERT_FALSE(error_of(answered));
    EXPECT_EQ(answered->status, 200);
    EXPECT_EQ(hits(kCloudSession), 1u);
    EXPECT_EQ(hits(kAssistantSession), 1u);

    const dev::Counters first = counters();
    // Using at() makes a missing request throw, where plain indexing would read past the end.
    const std::string cloud_bearer = bearer_of(first.requests_to(kCloudList).at(0));
    const std::string assistant_bearer = bearer_of(first.requests_to(kAssistantTurnPath).at(0));
    EXPECT_TRUE(cloud_bearer.starts_with(capability_prefix(ScopedService::Cloud)));
    EXPECT_TRUE(assistant_bearer.starts_with(capability_prefix(ScopedService::Assistant)));
    EXPECT_FALSE(cloud_bearer == assistant_bearer) << "one capability served both services";

    // Another employee signs in on this machine: the monitor sees another
    // account, and the first account's clients are done.
    ASSERT_NO_FATAL_FAILURE(native_auth_test::sign_in_by_hand(*services_, kSecond));
    // The generation is the monitor's sign that the session it watched is no longer the same one.
    // Storing the new sign-in isn't enough here: the clock is moved so that the monitor looks
    // again.
    const std::uint64_t generation = monitor_.generation();
    ASSERT_NO_FATAL_FAILURE(monitor_.pass(seconds(10)));
    EXPECT_NE(monitor_.generation(), generation);
    // The old clients still hold capabilities inside their five minutes, yet both are refused, and
    // asking for a new session is refused too.
    EXPECT_EQ(error_of(list(*cloud, *root)), AuthError::AccessDenied);
    EXPECT_EQ(error_of(turn(*assistant)), AuthError::AccessDenied);
    EXPECT_EQ(error_of(ensure_cloud_session(*cloud)), AuthError::AccessDenied);

    // The first monitor's clients stay ended, so the new employee needs a monitor started after
    // the second sign-in, and a client made from it.
    native_auth_test::Monitor second;
    ASSERT_NO_FATAL_FAILURE(second.start());
    auto other = client(ScopedService::Cloud, second);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->account.id, kSecond);
    auto other_root = ensure_cloud_session(*other);
    ASSERT_FALSE(error_of(other_root));
    EXPECT_NE(other_root->id, root->id);
    ASSERT_FALSE(error_of(list(*other, *other_root)));

    const dev::Counters last = counters();
    // Cloud and assistant for the first account, then cloud for the second. The three refused
    // calls in between obtained nothing.
    ASSERT_EQ(last.capabilities_issued.size(), 3u);
    EXPECT_EQ(last.capabilities_issued[0].service, "cloud");
    EXPECT_EQ(last.capabilities_issued[0].account_id, kFirst);
    EXPECT_EQ(last.capabilities_issued[1].service, "assistant");
    EXPECT_EQ(last.capabilities_issued[1].account_id, kFirst);
    EXPECT_EQ(last.capabilities_issued[2].service, "cloud");
    EXPECT_EQ(last.capabilities_issued[2].account_id, kSecond);
    EXPECT_FALSE(bearer_of(last.requests_to(kCloudList).back()) == cloud_bearer)
        << "the other account was served the first account's capability";
}

// InvalidResponse stands for an answer that breaks the format or a status not expected.
// AccessDenied is for a well-formed answer that can't be used, such as a wrong lifetime or
// account, and for 401 and 403. A dropped connection or a 503 is ServiceUnavailable, and a known
// error code in a 400 or 429 body gives its own error.
TEST_F(ScopedClientTest, AMalformedAnswerIsRefusedWithItsCode) {
    using dev::FaultKind;
    using dev::RootMode;
    using dev::ScopedServiceName;
    using dev::TokenShape;
    // A case changes either what the service puts in its answer or, through a fault, the whole
    // reply. The last case puts its fault on the sign-in service instead, so the scoped service is
    // never reached.
    struct Case {
        const char* what;
        ScopedService service;
        std::optional<dev::ScopedAnswer> answer;
        std::optional<dev::Fault> fault;
        std::optional<AuthError> error;  // none: accepted
        bool asks_service = true;         // the session request goes out
    };
    // Fills in the service here, so that a row in the table states only what is odd about its
    // answer.
    const auto cloud = [](dev::ScopedAnswer a) {
        a.service = ScopedServiceName::Cloud;
        return std::optional<dev::ScopedAnswer>(a);
    };
    const auto assistant = [](dev::ScopedAnswer a) {
        a.service = ScopedServiceName::Assistant;
        return std::optional<dev::ScopedAnswer>(a);
    };
    // Takes the path from the client's own table of session paths, so the fault lands on the
    // request that the client will send.
    const auto on_session = [](ScopedService service, dev::Fault f) {
        f.path = std::string(scoped_session_path(service));
        return std::optional<dev::Fault>(f);
    };
    const ScopedService C = ScopedService::Cloud;
    const ScopedService A = ScopedService::Assistant;
    // Differs from the signed-in employee by id, and is refused. The renamed account further down
    // keeps the id under a new name and is accepted, so it is the id that has to match.
    const dev::Account stranger{"emp-0999", "Stranger"};
    // Sizes sit one byte over a limit: 2'097'153 is 2 * 1024 * 1024 + 1 for a 200, and 16'385 is
    // 16 * 1024 + 1 for other statuses. The largest integer, 2^64 - 1, still reads as a number and
    // fails on its lifetime, while -1 and text fail as malformed. An hour is refused although 310
    // s is accepted above.
    const std::vector<Case> cases = {
        {"the cloud's prefix on an assistant token", A, assistant({.token_shape = TokenShape::OtherPrefix}),
         std::nullopt, AuthError::InvalidResponse},
        {"the assistant's prefix on a cloud token", C, cloud({.token_shape = TokenShape::OtherPrefix}), std::nullopt,
         AuthError::InvalidResponse},
        {"a third piece of 42", C, cloud({.token_shape = TokenShape::Secret42}), std::nullopt,
         AuthError::InvalidResponse},
        {"a third piece of 44", A, assistant({.token_shape = TokenShape::Secret44}), std::nullopt,
         AuthError::InvalidResponse},
        {"a fourth piece", C, cloud({.token_shape = TokenShape::FourPieces}), std::nullopt, AuthError::InvalidResponse},
        {"a plus sign", A, assistant({.token_shape = TokenShape::Plus}), std::nullopt, AuthError::InvalidResponse},
        {"no UUID piece", C, cloud({.token_shape = TokenShape::NoUuid}), std::nullopt, AuthError::InvalidResponse},
        {"a UUID piece in capitals", C, cloud({.token_shape = TokenShape::UpperUuid}), std::nullopt, std::nullopt},
        {"a cloud answer without a root", C, cloud({.root = RootMode::Missing}), std::nullopt,
         AuthError::InvalidResponse},
        {"a cloud answer with a null root", C, cloud({.root = RootMode::Null}), std::nullopt,
         AuthError::InvalidResponse},
        {"an assistant answer with a root", A, assistant({.root = RootMode::Present}), std::nullopt,
         AuthError::InvalidResponse},
        {"an assistant answer without a root member", A, assistant({.root = RootMode::Missing}), std::nullopt,
         std::nullopt},
        {"expiring as it is sent", C, cloud({.lifetime_ms = 0}), std::nullopt, AuthError::AccessDenied},
        {"expired a minute ago", A, assistant({.lifetime_ms = -60'000}), std::nullopt, AuthError::AccessDenied},
        {"valid for an hour", C, cloud({.lifetime_ms = 3'600'000}), std::nullopt, AuthError::AccessDenied},
        {"expires_at of the largest integer", A,
         assistant({.expires_at = std::optional<std::string>("18446744073709551615")}), std::nullopt,
         AuthError::AccessDenied},
        {"expires_at below zero", C, cloud({.expires_at = std::optional<std::string>("-1")}), std::nullopt,
         AuthError::InvalidResponse},
        {"expires_at as text", A, assistant({.expires_at = std::optional<std::string>("\"later\"")}), std::nullopt,
         AuthError::InvalidResponse},
        {"issued for another account", C, cloud({.account = std::optional<dev::Account>(stranger)}), std::nullopt,
         AuthError::AccessDenied},
        {"the account renamed", A, assistant({.account = std::optional<dev::Account>(dev::Account{kFirst, "New"})}),
         std::nullopt, std::nullopt},
        {"an account id of 129 bytes", C,
         cloud({.account = std::optional<dev::Account>(dev::Account{std::string(129, 'e'), "Long"})}), std::nullopt,
         AuthError::InvalidResponse},
        {"a 200 of 2 MiB and one byte", C, std::nullopt,
         on_session(C, {.kind = FaultKind::Body, .status = 200, .size = 2'097'153}), AuthError::InvalidResponse},
        {"a 500 of 16 KiB and one byte", A, std::nullopt,
         on_session(A, {.kind = FaultKind::Body, .status = 500, .size = 16'385}), AuthError::InvalidResponse},
        {"a 201 of 16 KiB and one byte", C, std::nullopt,
         on_session(C, {.kind = FaultKind::Body, .status = 201, .size = 16'385}), AuthError::InvalidResponse},
        {"truncated JSON", A, std::nullopt, on_session(A, {.kind = FaultKind::Malformed}), AuthError::InvalidResponse},
        {"a 201", C, std::nullopt, on_session(C, {.kind = FaultKind::Status, .status = 201, .body = "{}"}),
         AuthError::InvalidResponse},
        {"a 204", A, std::nullopt, on_session(A, {.kind = FaultKind::Status, .status = 204}),
         AuthError::InvalidResponse},
        {"a 302", C, std::nullopt,
         on_session(C, {.kind = FaultKind::Status, .status = 302, .headers = {{"Location", "/elsewhere"}}}),
         AuthError::InvalidResponse},
        {"a 401", A, std::nullopt,
         on_session(A, {.kind = FaultKind::Status, .status = 401, .body = R"({"error":"invalid_token"})"}),
         AuthError::AccessDenied},
        {"a 403", C, std::nullopt, on_session(C, {.kind = FaultKind::Status, .status = 403, .body = "<html/>"}),
         AuthError::AccessDenied},
        {"a 400 expired_token", A, std::nullopt,
         on_session(A, {.kind = FaultKind::Status, .status = 400, .body = R"({"error":"expired_token"})"}),
         AuthError::Expired},
        {"a 429 slow_down", C, std::nullopt,
         on_session(C, {.kind = FaultKind::Status, .status = 429, .body = R"({"error":"slow_down"})"}),
         AuthError::SlowDown},
        {"a 404", A, std::nullopt, on_session(A, {.kind = FaultKind::Status, .status = 404, .body = "missing"}),
         AuthError::InvalidResponse},
        {"a 503", C, std::nullopt, on_session(C, {.kind = FaultKind::Status, .status = 503, .body = "<html/>"}),
         AuthError::ServiceUnavailable},
        {"a dropped connection", A, std::nullopt, on_session(A, {.kind = FaultKind::Drop}),
         AuthError::ServiceUnavailable},
        {"the session check unavailable", C, std::nullopt,
         dev::Fault{.path = std::string(kAuthSession), .kind = FaultKind::Status, .status = 503},
         AuthError::ServiceUnavailable, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Answers and faults stay set in the services until changed, so both are cleared before a
        // case applies its own.
        ASSERT_NO_FATAL_FAILURE(reset_answers());
        ASSERT_TRUE(succeeded(services_->clear_faults()));
        if (c.answer) {
            ASSERT_NO_FATAL_FAILURE(answer(*c.answer));
        }
        if (c.fault) {
            ASSERT_NO_FATAL_FAILURE(fault(*c.fault));
        }
        // A new client per case starts with nothing cached; one kept from an accepted case would
        // skip the session request under test.
        auto made = client(c.service);
        EXPECT_TRUE(made);
        if (!made) continue;
        const std::uint64_t asked = hits(scoped_session_path(c.service));
        const std::optional<AuthError> error =
            c.service == C ? error_of(ensure_cloud_session(*made)) : error_of(turn(*made));
        EXPECT_EQ(error, c.error) << (error ? auth_error_message(*error) : "accepted");
        // A capability is kept only when its answer was accepted, so no refused one can be used by
        // a later call.
        EXPECT_EQ(made->cached.has_value(), !c.error);
        // Exactly one more request also means that a refused or dropped session request isn't sent
        // again by itself.
        EXPECT_EQ(hits(scoped_session_path(c.service)), asked + (c.asks_service ? 1 : 0));
    }
}

// The session is checked again when a reply arrives, not only before the request leaves. The reply
// is held at the service while the session changes, then let go.
TEST_F(ScopedClientTest, AReplyAfterTheSessionEndedIsRefusedThoughTheServiceAnswered200) {
    // None is the control: the same hold and release without a change has to succeed, which shows
    // that the other two refusals come from the change and not from the delay.
    enum class Change { None, SignedOut, OtherAccount };
    struct Case { const char* what; Change change; std::optional<AuthError> error; };
    const Case cases[] = {
        {"the session holds", Change::None, std::nullopt},
        {"signed out meanwhile", Change::SignedOut, AuthError::AccessDenied},
        {"another account meanwhile", Change::OtherAccount, AuthError::AccessDenied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The signed-out case leaves the store empty and ended sessions don't come back, so each
        // case signs in again and starts its own monitor.
        ASSERT_TRUE(succeeded(delete_credentials()));
        ASSERT_NO_FATAL_FAILURE(native_auth_test::sign_in_by_hand(*services_));
        ASSERT_TRUE(succeeded(services_->configure({.session_account = std::optional<dev::Account>()})));
        native_auth_test::Monitor monitor;
        ASSERT_NO_FATAL_FAILURE(monitor.start());
        auto cloud = client(ScopedService::Cloud, monitor);
        EXPECT_TRUE(cloud);
        if (!cloud) continue;
        auto root = ensure_cloud_session(*cloud);
        EXPECT_FALSE(error_of(root));
        if (error_of(root)) continue;

        // Set only after the capability is cached, so the listing is what waits and the session
        // request is already behind it.
        const std::uint64_t held = hold(kCloudList);
        std::optional<platform::Result<ScopedResponse, AuthError>> reply;
        // The call blocks until the reply is released, so it needs its own thread. The thread
        // writes to reply by reference, which is read only after the join.
        std::thread caller([&] { reply.emplace(list(*cloud, *root)); });
        // The session may change only once the request has reached the service. Any earlier, the
        // call could be refused before sending, and the check on the reply would go untested.
        ASSERT_TRUE(succeeded(services_->await_held(held)));

        const std::uint64_t generation = monitor.generation();
        if (c.change == Change::SignedOut) {
            ASSERT_TRUE(succeeded(delete_credentials()));
        }
        if (c.change == Change::OtherAccount) {
            // Here the stored tokens stay as they are, and it is the session check that now names
            // another account.
            ASSERT_TRUE(succeeded(services_->configure({.session_account = std::optional<dev::Account>(
                                                  dev::Account{kSecond, "Niran Chaiyaporn"})})));
        }
        ASSERT_NO_FATAL_FAILURE(monitor.pass(seconds(10)));
        // Confirms that the monitor has noticed the change, or has rightly seen none, before the
        // reply is released.
        EXPECT_EQ(monitor.generation() != generation, c.change != Change::None);

        ASSERT_TRUE(succeeded(services_->release(held)));
        caller.join();
        EXPECT_TRUE(reply);
        if (!reply) continue;
        EXPECT_EQ(error_of(*reply), c.error);
        if (!c.error) {
            EXPECT_EQ((*reply)->status, 200);
        }
    }
    // One listing per case: the refused ones were sent and answered too, so they were turned down
    // on the way back.
    EXPECT_EQ(hits(kCloudList), 3u);
}

// Threads that need a capability while one is being fetched wait for it and share it, instead of
// each asking for their own.
TEST_F(ScopedClientTest, SeveralThreadsOnOneClientMakeOneCapabilityRequest) {
    constexpr int kThreads = 8;
    auto assistant = client(ScopedService::Assistant);
    ASSERT_TRUE(assistant);
    // Keeps the first session request open while the other threads arrive. Only that one is held,
    // so a second request would pass straight through and show up in the count.
    const std::uint64_t held = hold(kAssistantSession);
    std::atomic<int> started{0};
    // Sized before the threads start, so each writes to its own element without a lock and nothing
    // is moved in memory.
    std::vector<std::optional<platform::Result<ScopedResponse, AuthError>>> replies(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            started.fetch_add(1);
            replies[static_cast<std::size_t>(i)].emplace(turn(*assistant));
        });
    // Released only when one request is waiting at the service and all eight threads have started.
    // A thread that comes to its call later finds the capability already cached.
    ASSERT_TRUE(succeeded(services_->await_held(held)));
    while (started.load() < kThreads) std::this_thread::yield();
    ASSERT_TRUE(succeeded(services_->release(held)));
    for (auto& t : threads) t.join();

    for (const auto& reply : replies) {
        EXPECT_TRUE(reply);
        if (!reply) continue;
        EXPECT_FALSE(error_of(*reply));
        if (error_of(*reply)) continue;
        EXPECT_EQ((*reply)->status, 200);
    }
    // One capability request serves all eight turns, and each turn still goes out on its own.
    EXPECT_EQ(hits(kAssistantSession), 1u);
    EXPECT_EQ(hits(kAssistantTurnPath), static_cast<std::uint64_t>(kThreads));
}

// A 401 to the operation itself is passed back as a response with its status and body, unlike a
// 401 to the session request, which becomes AccessDenied.
TEST_F(ScopedClientTest, A401IsReturnedAndTheNextCallGetsANewCapability) {
    auto cloud = client(ScopedService::Cloud);
    ASSERT_TRUE(cloud);
    auto root = ensure_cloud_session(*cloud);
    ASSERT_FALSE(error_of(root));
    // Set for one request only, so the second listing reaches the service's normal answer.
    ASSERT_NO_FATAL_FAILURE(fault({.path = std::string(kCloudList), .kind = dev::FaultKind::Status, .status = 401,
                                   .body = R"({"error":"invalid_capability"})", .once = true}));
    auto refused = list(*cloud, *root);
    ASSERT_FALSE(error_of(refused));
    EXPECT_EQ(refused->status, 401);
    EXPECT_EQ(refused->body.view(), R"({"error":"invalid_capability"})");
    // The refused capability is dropped from the cache at once, which is what makes the next call
    // ask for another.
    EXPECT_FALSE(cloud->cached);

    auto again = list(*cloud, *root);
    ASSERT_FALSE(error_of(again));
    EXPECT_EQ(again->status, 200);
    EXPECT_EQ(hits(kCloudSession), 2u);
    const auto calls = counters().requests_to(kCloudList);
    // Two listings for two calls: the client doesn't repeat a refused operation by itself and
    // leaves that to the caller.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(bearer_of(calls[0]) == bearer_of(calls[1])) << "the refused capability was presented again";
}

TEST_F(ScopedClientTest, AnExpiredAccessTokenIsRefreshedBeforeTheCapabilityIsAsked) {
    auto assistant = client(ScopedService::Assistant);
    ASSERT_TRUE(assistant);
    auto before = load_credentials();
    ASSERT_TRUE(before && *before);
    // Copied, to be compared with what the store holds after the refresh.
    const std::string old_access((*before)->access.view());
    ASSERT_TRUE(succeeded(services_->expire_access_tokens()));

    auto answered = turn(*assistant);
    ASSERT_FALSE(error_of(answered));
    EXPECT_EQ(answered->status, 200);

    const dev::Counters counted = counters();
    EXPECT_EQ(counted.refreshes_spent, 1u);
    auto after = load_credentials();
    ASSERT_TRUE(after && *after);
    EXPECT_FALSE((*after)->access.view() == old_access) << "the access token was not renewed";
    // The session request went out once, already with the renewed token; the expired one was never
    // tried on it.
    const auto asked = counted.requests_to(kAssistantSession);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(bearer_of(asked[0]) == (*after)->access.view()) << "the capability was asked with a stale token";
    // The order on the wire: refresh, then the session request.
    std::size_t refresh_at = 0, session_at = 0;
    // Keeps the last position of each path. If the session request were missing, its index would
    // stay 0 and the comparison below would fail.
    for (std::size_t i = 0; i < counted.requests.size(); ++i) {
        if (counted.requests[i].path == kAuthToken) refresh_at = i;
        if (counted.requests[i].path == kAssistantSession) session_at = i;
    }
    EXPECT_LT(refresh_at, session_at);
}

TEST_F(ScopedClientTest, AnAddressThatCouldGoElsewhereSendsNothingNotEvenTheSessionRequest) {
    auto cloud = client(ScopedService::Cloud);
    ASSERT_TRUE(cloud);
    const std::uint64_t before = counters().requests.size();
    // Written straight after a host name, a path that begins with an at sign would turn that host
    // into user information and make what follows the real host.
    EXPECT_EQ(error_of(call_scoped_service(*cloud, ScopedMethod::Get, "@127.0.0.9/x", {}, false, std::nullopt)),
              AuthError::InvalidRequest);
    // The first two numbers can't be added in 64 bits: 2^64 - 1 plus 2 wraps round to 1.
    const ByteRange overflowing{std::numeric_limits<std::uint64_t>::max(), 2, 0};
    EXPECT_EQ(error_of(call_scoped_service(*cloud, ScopedMethod::Get, kCloudList, {}, false, overflowing)),
              AuthError::InvalidRequest);
    // Counts requests to all the services, so this also rules out a session check or a refresh
    // before the arguments were looked at.
    EXPECT_EQ(counters().requests.size(), before);
    EXPECT_FALSE(cloud->cached);
}

// Unlike the session validation, which renews below 46 s, the capability is
// asked with any session that has a second left (an expired one is refreshed
// first, as tested above).
TEST_F(ScopedClientTest, ASessionWithASecondLeftIsNotRefreshedFirst) {
    // Both values lie below 46 s, one just under it and one at the last second that still counts.
    for (std::uint64_t granted : {45u, 1u}) {
        SCOPED_TRACE(granted);
        auto assistant = client(ScopedService::Assistant);
        EXPECT_TRUE(assistant);
        if (!assistant) continue;
        ASSERT_TRUE(succeeded(services_->configure(dev::AuthConfig{.session_expires_in = std::optional<std::uint64_t>(granted)})));
        const std::uint64_t spent = counters().refreshes_spent;
        const std::uint64_t checks = hits(kAuthSession);
        const std::uint64_t asked = hits(kAssistantSession);
        auto answered = turn(*assistant);
        // Put back before the results are checked, so that a case left early doesn't pass its
        // short session on to the next.
        ASSERT_TRUE(succeeded(services_->configure(dev::AuthConfig{.session_expires_in = std::optional<std::uint64_t>()})));
        EXPECT_FALSE(error_of(answered));
        if (error_of(answered)) continue;
        EXPECT_EQ(answered->status, 200);
        EXPECT_EQ(counters().refreshes_spent, spent);
        // The check, and the second one of the token presented; a refresh
        // would have checked once more under the lock.
        EXPECT_EQ(hits(kAuthSession), checks + 2);
        EXPECT_EQ(hits(kAssistantSession), asked + 1);
    }
}

// The client is made while still signed in, and the clock doesn't move after the deletion, so the
// refusal doesn't depend on the monitor's next look at the session.
TEST_F(ScopedClientTest, NoStoredTokensMeanNoAccess) {
    auto cloud = client(ScopedService::Cloud);
    ASSERT_TRUE(cloud);
    ASSERT_TRUE(succeeded(delete_credentials()));
    EXPECT_EQ(error_of(ensure_cloud_session(*cloud)), AuthError::AccessDenied);
    // Without an access token there is nothing to present, so the service isn't asked at all.
    EXPECT_EQ(hits(kCloudSession), 0u);
}

}  // namespace
}  // namespace native_auth
