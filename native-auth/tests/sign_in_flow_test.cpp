// Whole device sign-ins against the stand-in service, inside
// dev/with-secret-service so that the tokens land in a real Secret Service.
#include <gtest/gtest.h>

#include "native_auth/credential_storage.h"
#include "native_auth/device_sign_in.h"
#include "native_auth/session_lock.h"
#include "native_auth/token_exchange.h"
#include "result_checks.h"
#include "sign_in_fixture.h"

namespace native_auth {
namespace {

using native_auth_test::kind_name;

constexpr std::string_view kPoll = "/native-auth/v1/poll";
constexpr std::string_view kToken = "/native-auth/v1/token";
constexpr std::string_view kSession = "/native-auth/v1/session";

// Adds a known token pair and a reader for the credential store, so a test can tell an entry that
// was left alone from one that was replaced or removed.
class SignInFlowTest : public native_auth_test::SignInTest {
protected:
    // What was stored, as the access token's own text; absent when nothing is.
    std::optional<std::string> stored_access() {
        // A failed load also ends in nullopt, but the expectation below has by then failed the
        // test, so an absent value in a passing test means the store holds no entry.
        auto loaded = load_credentials();
        EXPECT_TRUE(succeeded(loaded));
        if (!loaded || !loaded->has_value()) return std::nullopt;
        return std::string((*loaded)->access.view());
    }

    // Both texts carry the real prefixes, so they have the form of tokens, while their readable
    // endings let a comparison tell them from tokens the service issues.
    Credentials earlier_{SecretText(std::string(access_token_prefix()) + "earlier-access-token"),
                         SecretText(std::string(refresh_token_prefix()) + "earlier-refresh-token")};
};

// Follows one sign-in from start through two unapproved polls, the approval, the exchange and the
// session check, then polls once more after it has finished.
TEST_F(SignInFlowTest, WholeSignInStoresTheConfirmedTokens) {
    const auto prompt = start();
    ASSERT_TRUE(client_.pending.has_value());
    // Copied now because a finished sign-in clears client_.pending, and both secrets are needed
    // afterwards to check the exchange body.
    const std::string verifier(client_.pending->code_verifier.view());
    const std::string device_code(client_.pending->device_code.view());

    // Each poll_now moves the client's clock up to the sign-in's earliest_poll, so repeated polls
    // go out without real waiting.
    for (int i = 0; i < 2; ++i) {
        const auto outcome = poll_now(prompt);
        ASSERT_EQ(outcome.kind, PollKind::KeepPolling) << kind_name(outcome.kind);
    }
    ASSERT_TRUE(succeeded(services().approve(prompt.user_code)));
    const auto outcome = poll_now(prompt);
    ASSERT_EQ(outcome.kind, PollKind::SignedIn) << kind_name(outcome.kind) << " " << auth_error_message(outcome.error);
    ASSERT_TRUE(outcome.session.has_value());
    EXPECT_EQ(outcome.session->account.id, "emp-0001");
    EXPECT_EQ(outcome.session->account.name, "สมหญิง ใจดี");
    EXPECT_FALSE(client_.pending.has_value());
    EXPECT_FALSE(client_.next_poll_at.has_value());

    // Two polls before the approval and one after it make 3; the exchange goes to its own path and
    // is counted separately below.
    EXPECT_EQ(hits(std::string(kPoll)), 3u);
    const auto exchange = requests_to(kToken);
    ASSERT_EQ(exchange.size(), 1u);
    // The body is compared as exact text, so the member order (code_verifier, device_code,
    // grant_type) and the lack of spaces count too.
    EXPECT_EQ(exchange[0].body,
              R"({"code_verifier":")" + verifier + R"(","device_code":")" + device_code +
                  R"(","grant_type":"device_code"})");

    // The stored access token is the one the service confirmed for this account.
    auto stored = load_credentials();
    ASSERT_TRUE(stored && stored->has_value());
    // Read before check_session is called below, so the single request found here belongs to the
    // sign-in itself.
    const auto confirmed = requests_to(kSession);
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_EQ(confirmed[0].header("authorization"), "Bearer " + std::string((*stored)->access.view()));
    auto again = check_session(client_, (*stored)->access, client_.now_secs());
    ASSERT_TRUE(succeeded(again));
    EXPECT_EQ(again->account.id, "emp-0001");

    // Polling a finished sign-in sends nothing.
    EXPECT_EQ(poll_device_sign_in(client_, prompt).error, AuthError::Cancelled);
    EXPECT_EQ(hits(std::string(kPoll)), 3u);
}

// Each row starts a sign-in, spoils it in one way and polls once. Whether the row ends the sign-in
// or keeps it pending, the earlier tokens must still be in the store.
TEST_F(SignInFlowTest, WaysASignInFailsLeaveTheStoredEntryAsItWas) {
    struct Case {
        const char* name;
        bool approve;
        // A plain function pointer, so the lambdas cannot capture; they reach the fixture through
        // the reference they are given.
        void (*arrange)(SignInFlowTest& test, const SignInPrompt& prompt);
        PollKind kind;
        // Compared only when kind is Failed; the KeepPolling rows fill it with Pending.
        AuthError error;
        bool still_pending;
    };
    const Case cases[] = {
        {"denied", false,
         [](SignInFlowTest& t, const SignInPrompt& p) { ASSERT_TRUE(succeeded(t.services().deny(p.user_code))); },
         PollKind::Failed, AuthError::AccessDenied, false},
        {"expired", false,
         [](SignInFlowTest& t, const SignInPrompt& p) { ASSERT_TRUE(succeeded(t.services().expire(p.user_code))); },
         PollKind::Failed, AuthError::Expired, false},
        {"slow_down", false,
         [](SignInFlowTest& t, const SignInPrompt&) {
             // Set after start(), and poll_now shifts only the client's clock. By the service's
             // own time the poll therefore comes too early, although the client believes it has
             // waited.
             ASSERT_TRUE(succeeded(t.services().configure({.enforce_interval = true, .retry_after = 30})));
             // Polled before the service's interval has passed since the start.
         },
         PollKind::KeepPolling, AuthError::Pending, true},
        {"confirming session names another account", true,
         [](SignInFlowTest& t, const SignInPrompt&) {
             ASSERT_TRUE(succeeded(t.services().configure({.session_account = dev::Account{"emp-0002", "Niran Chaiyaporn"}})));
         },
         PollKind::Failed, AuthError::AccessDenied, false},
        {"malformed poll reply", false,
         [](SignInFlowTest& t, const SignInPrompt&) {
             t.fault({.path = std::string(kPoll), .kind = dev::FaultKind::Malformed});
         },
         PollKind::Failed, AuthError::InvalidResponse, false},
        {"oversized poll reply", false,
         [](SignInFlowTest& t, const SignInPrompt&) {
             // One byte more than 16 KiB (16 * 1024 = 16384). With content_length off, the size
             // shows only as the body is read.
             t.fault({.path = std::string(kPoll), .kind = dev::FaultKind::Body, .status = 200, .size = 16'385,
                      .content_length = false});
         },
         PollKind::Failed, AuthError::InvalidResponse, false},
        {"malformed token reply", true,
         [](SignInFlowTest& t, const SignInPrompt&) {
             t.fault({.path = std::string(kToken), .kind = dev::FaultKind::Malformed});
         },
         PollKind::Failed, AuthError::InvalidResponse, false},
        {"oversized token reply", true,
         [](SignInFlowTest& t, const SignInPrompt&) {
             t.fault({.path = std::string(kToken), .kind = dev::FaultKind::Body, .status = 200, .size = 16'385});
         },
         PollKind::Failed, AuthError::InvalidResponse, false},
        {"service down while polling", false,
         [](SignInFlowTest& t, const SignInPrompt&) {
             // A broken connection says nothing about the user's decision, so the sign-in stays
             // pending and can be polled again.
             t.fault({.path = std::string(kPoll), .kind = dev::FaultKind::Reset});
         },
         PollKind::KeepPolling, AuthError::Pending, true},
        {"service down during the exchange", true,
         [](SignInFlowTest& t, const SignInPrompt&) {
             // The approval has already been given here; keeping the sign-in pending lets a later
             // poll try the exchange again.
             t.fault({.path = std::string(kToken), .kind = dev::FaultKind::Status, .status = 503});
         },
         PollKind::KeepPolling, AuthError::Pending, true},
        {"session check fails during the exchange", true,
         [](SignInFlowTest& t, const SignInPrompt&) {
             // Unlike the 503 above, a 403 is a definite answer, so it ends the sign-in even
             // though the token reply itself was good.
             t.fault({.path = std::string(kSession), .kind = dev::FaultKind::Status, .status = 403});
         },
         PollKind::Failed, AuthError::AccessDenied, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(succeeded(services().clear_faults()));
        // Takes back what the slow_down and other-account rows configured; otherwise their
        // settings could reach the rows after them.
        ASSERT_TRUE(succeeded(services().configure({.enforce_interval = false, .retry_after = std::optional<std::uint64_t>{},
                                          .session_account = std::optional<dev::Account>{}})));
        ASSERT_TRUE(succeeded(store_credentials(earlier_)));
        // Rows that expect KeepPolling leave their sign-in pending, so each row begins a new one
        // and works with its own prompt.
        const auto prompt = start();
        const std::uint64_t interval = client_.pending->interval;
        // Runs after start(), so that a fault or setting affects the poll and not the start, and
        // before the approval, so that both are in place when poll_now sends.
        c.arrange(*this, prompt);
        if (c.approve) {
            ASSERT_TRUE(succeeded(services().approve(prompt.user_code)));
        }

        const auto outcome = poll_now(prompt);
        EXPECT_EQ(outcome.kind, c.kind) << kind_name(outcome.kind) << " " << auth_error_message(outcome.error);
        if (c.kind == PollKind::Failed) {
            EXPECT_EQ(outcome.error, c.error) << auth_error_message(outcome.error);
        }
        EXPECT_EQ(client_.pending.has_value(), c.still_pending);
        // The second condition keeps the next line from reading an empty optional when the
        // expectation above has failed.
        if (c.still_pending && client_.pending) {
            EXPECT_GT(client_.pending->interval, interval) << "a slow-down or a transient failure waits longer";
        }
        EXPECT_EQ(stored_access(), std::string(earlier_.access.view()));
    }
}

TEST_F(SignInFlowTest, CancelArrivingAfterTheTokensWereStoredStillReportsTheSignIn) {
    ASSERT_TRUE(succeeded(store_credentials(earlier_)));
    const auto prompt = start();
    ASSERT_TRUE(succeeded(services().approve(prompt.user_code)));

    // A poll's exchange, step by step as poll runs it, with the cancel
    // flag raised between the store and the outcome.
    let_poll();
    // Held in a local until the test ends, so the exchange, the store and settle_poll all run
    // under the session lock.
    auto lock = try_lock_session();
    ASSERT_TRUE(succeeded(lock));
    platform::json::SortedObject members;
    members.add("grant_type", "device_code")
        .add("device_code", client_.pending->device_code.view())
        .add("code_verifier", client_.pending->code_verifier.view());
    auto request = build_auth_request(AuthEndpoint::Token, members);
    ASSERT_TRUE(succeeded(request));
    auto response = call_auth_service(client_.agent, std::move(*request));
    ASSERT_TRUE(succeeded(response));
    // Confirms the new tokens with the service and stores them, so from here on the store has
    // changed whatever happens to the flag.
    auto session = accept_token_reply(client_, std::move(*response), client_.now_secs());
    ASSERT_TRUE(succeeded(session));
    const auto stored = stored_access();
    ASSERT_TRUE(stored.has_value());
    // Shows that the store was written before the cancel is raised; without this the test could
    // pass on the earlier entry.
    EXPECT_NE(*stored, std::string(earlier_.access.view()));

    client_.cancel.raise();
    // The session is already a success, so settle_poll has to report it and clear the pending
    // sign-in despite the flag. Reporting Cancelled would leave new tokens stored behind a sign-in
    // said to have failed.
    const auto outcome = settle_poll(client_, std::move(session));
    EXPECT_EQ(outcome.kind, PollKind::SignedIn) << kind_name(outcome.kind);
    ASSERT_TRUE(outcome.session.has_value());
    EXPECT_EQ(outcome.session->account.id, "emp-0001");
    EXPECT_FALSE(client_.pending.has_value());
    EXPECT_EQ(stored_access(), stored);  // what the outcome reports is what is stored
}

TEST_F(SignInFlowTest, CancelRaisedBeforeThePollStoresNothing) {
    ASSERT_TRUE(succeeded(store_credentials(earlier_)));
    const auto prompt = start();
    ASSERT_TRUE(succeeded(services().approve(prompt.user_code)));
    client_.cancel.raise();
    const auto outcome = poll_now(prompt);
    EXPECT_EQ(outcome.kind, PollKind::Failed);
    EXPECT_EQ(outcome.error, AuthError::Cancelled);
    // A cancelled poll leaves the pending sign-in in place, unlike the denied, expired and invalid
    // replies in the table above.
    EXPECT_TRUE(client_.pending.has_value());
    // The user had approved, so a poll that ignored the flag could have gone on to the exchange.
    EXPECT_EQ(hits(std::string(kToken)), 0u);
    EXPECT_EQ(stored_access(), std::string(earlier_.access.view()));
}

}  // namespace
}  // namespace native_auth
