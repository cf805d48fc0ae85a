// Runs inside dev/with-secret-service: an accepted reply is stored.
#include "native_auth/token_exchange.h"

#include <gtest/gtest.h>

#include <thread>

#include "native_auth/credential_storage.h"
#include "result_checks.h"
#include "sign_in_fixture.h"

namespace native_auth {
namespace {

constexpr std::string_view kSessionPath = "/native-auth/v1/session";
// Passed to accept_token_reply in place of the client's clock, so that the times in the session
// can be compared exactly.
constexpr std::uint64_t kNow = 7;

// The length is that of the whole token, prefix included: 40 gives the prefix followed by as many
// k's as bring it to 40 bytes.
std::string reply_token(std::string_view prefix, std::size_t length) {
    std::string text(prefix);
    text.resize(length, 'k');
    return text;
}

// The defaults form a reply that is accepted, so a test changes one field and knows what caused
// the refusal. The two lifetimes and the account are raw JSON text, which lets a test put a string
// where a number belongs.
struct Reply {
    std::string access = reply_token(access_token_prefix(), 40);
    std::string refresh = reply_token(refresh_token_prefix(), 40);
    std::string token_type = "Bearer";
    std::string expires_in = "900";
    std::string refresh_expires_in = "2592000";
    std::string scope = "suite.use";
    std::string account = R"({"id":"emp-9","name":"Kanya"})";
    // Goes in after the account, before the closing brace, so it has to begin with its own comma.
    std::string extra;

    std::string json() const {
        return R"({"access_token":")" + access + R"(","refresh_token":")" + refresh + R"(","token_type":")" +
               token_type + R"(","expires_in":)" + expires_in + R"(,"refresh_expires_in":)" + refresh_expires_in +
               R"(,"scope":")" + scope + R"(","account":)" + account + extra + "}";
    }
};

class TokenExchangeTest : public native_auth_test::SignInTest {
protected:
    void SetUp() override {
        SignInTest::SetUp();
        ASSERT_TRUE(succeeded(store_credentials(old_)));
        // Filled beforehand so that tests can see whether a reply emptied it: an accepted one
        // must, a refused one must not.
        client_.refresh_cache = RefreshCache{SecretText(reply_token(refresh_token_prefix(), 30)), "request-1"};
    }

    // The tokens in these tests are made up, not issued by the service, so the session check gets
    // a fixed 200 reply. The account is inserted as raw JSON.
    void session_answers(std::string_view account) {
        fault({.path = std::string(kSessionPath), .kind = dev::FaultKind::Status, .status = 200,
               .body = R"({"authenticated":true,"client_id":"iusdtk-clpfi-wrt","scope":"suite.use","account":)" +
                       std::string(account) + R"(,"expires_in":900})"});
    }

    // Hands the reply straight to accept_token_reply, so no token request is sent and the session
    // check is the request to look for.
    platform::Result<ValidatedSession, AuthError> accept(int status, const std::string& body) {
        return accept_token_reply(client_, AuthResponse{static_cast<std::uint16_t>(status), SecretText(body)}, kNow);
    }

    void expect_old_entry_and_cache() {
        auto loaded = load_credentials();
        ASSERT_TRUE(loaded && loaded->has_value());
        EXPECT_EQ((*loaded)->access.view(), old_.access.view());
        EXPECT_TRUE(client_.refresh_cache.has_value());
    }

    // 25 bytes long, while the replies use 40 or more where they should be accepted, so old and
    // new tokens cannot be equal.
    Credentials old_{SecretText(reply_token(access_token_prefix(), 25)), SecretText(reply_token(refresh_token_prefix(), 25))};
};

TEST_F(TokenExchangeTest, AcceptedReplyIsConfirmedStoredAndEmptiesTheRefreshCache) {
    session_answers(R"({"id":"emp-9","name":"Kanya"})");
    const Reply reply;
    auto session = accept(200, reply.json());
    ASSERT_TRUE(succeeded(session));
    EXPECT_EQ(session->account.id, "emp-9");
    EXPECT_EQ(session->checked_at, kNow);
    // The session counts as fresh for 60 seconds after the check, 7 + 60 = 67, although the
    // service's answer says 900.
    EXPECT_EQ(session->valid_until, kNow + 60);
    EXPECT_FALSE(client_.refresh_cache.has_value());
    auto loaded = load_credentials();
    ASSERT_TRUE(loaded && loaded->has_value());
    EXPECT_EQ((*loaded)->access.view(), reply.access);
    EXPECT_EQ((*loaded)->refresh.view(), reply.refresh);
    const auto checks = requests_to(kSessionPath);
    ASSERT_EQ(checks.size(), 1u);
    // The check must use the access token from the reply; the old one is still in the store at
    // that point.
    EXPECT_EQ(checks[0].header("authorization"), "Bearer " + reply.access);
}

TEST_F(TokenExchangeTest, RepliesRefusedBeforeTheSessionCheck) {
    struct Case { int status; std::string body; AuthError expected; };
    // Applies one change to a fresh default reply, so the rows do not affect each other.
    const auto with = [](auto change) {
        Reply r;
        change(r);
        return r.json();
    };
    // The default lifetimes, 900 and 2592000 seconds (30 days), are the largest accepted, so 901
    // and 2592001 are one too many, and 0 is too small. The default reply has seven members; an
    // eighth or a repeated one is refused. The rows with an error status show how the service's
    // own errors are mapped.
    const Case cases[] = {
        {200, with([](Reply& r) { r.expires_in = "901"; }), AuthError::InvalidResponse},
        {200, with([](Reply& r) { r.expires_in = "0"; }), AuthError::InvalidResponse},
        {200, with([](Reply& r) { r.refresh_expires_in = "2592001"; }), AuthError::InvalidResponse},
        {200, with([](Reply& r) { r.refresh_expires_in = "0"; }), AuthError::InvalidResponse},
        {200, with([](Reply& r) { r.token_type = "bearer"; }), AuthError::AccessDenied},
        {200, with([](Reply& r) { r.scope = "suite.use "; }), AuthError::AccessDenied},
        {200, with([](Reply& r) { r.extra = R"(,"eighth":1)"; }), AuthError::InvalidResponse},
        {200, with([](Reply& r) { r.extra = R"(,"scope":"suite.use")"; }), AuthError::InvalidResponse},
        {200, with([](Reply& r) { r.access = reply_token(access_token_prefix(), 18); }), AuthError::InvalidResponse},
        {200, with([](Reply& r) { r.access = reply_token(access_token_prefix(), 30) + " x"; }), AuthError::InvalidResponse},
        {200, with([](Reply& r) { r.access = reply_token(refresh_token_prefix(), 40); }), AuthError::InvalidResponse},
        {200, with([](Reply& r) { r.access = reply_token(access_token_prefix(), 4097); }), AuthError::InvalidResponse},
        {200, with([](Reply& r) { r.refresh = reply_token(access_token_prefix(), 40); }), AuthError::InvalidResponse},
        {200, with([](Reply& r) { r.account = R"({"id":"emp-9","name":""})"; }), AuthError::InvalidResponse},
        {200, with([](Reply& r) { r.account = R"({"id":"emp-9","name":")" + std::string(513, 'n') + "\"}"; }),
         AuthError::InvalidResponse},
        {200, with([](Reply& r) { r.account = R"("emp-9")"; }), AuthError::InvalidResponse},
        {200, with([](Reply& r) { r.expires_in = R"("900")"; }), AuthError::InvalidResponse},
        {200, Reply{}.json() + " trailing", AuthError::InvalidResponse},
        {200, "{\"access_token\":", AuthError::InvalidResponse},
        {400, R"({"error":"expired_token"})", AuthError::Expired},
        {400, R"({"error":"authorization_pending"})", AuthError::Pending},
        {403, R"({"error":"access_denied"})", AuthError::AccessDenied},
        {503, "", AuthError::ServiceUnavailable},
    };
    for (const auto& c : cases) {
        auto result = accept(c.status, c.body);
        EXPECT_FALSE(result) << c.body.substr(0, 200);
        // error() may only be read from a failed result; a wrongly accepted reply has already been
        // reported above.
        if (result) continue;
        EXPECT_EQ(result.error(), c.expected) << c.body.substr(0, 200);
    }
    // Checked once after all rows: had one of them got as far as the session check, the count
    // would not be 0.
    EXPECT_EQ(hits(std::string(kSessionPath)), 0u);
    expect_old_entry_and_cache();
}

TEST_F(TokenExchangeTest, ArrayFormIsAccepted) {
    session_answers(R"({"id":"emp-9","name":"Kanya"})");
    const std::string access = reply_token(access_token_prefix(), 50);
    const std::string refresh = reply_token(refresh_token_prefix(), 50);
    // The same seven values by position, with the account as an id and name pair. Both lifetimes
    // are 1, the smallest accepted, and the white space around the array is allowed, unlike the
    // trailing text refused above.
    auto session = accept(200, " [\"" + access + "\",\"" + refresh +
                                   R"(","Bearer",1,1,"suite.use",["emp-9","Kanya"]])" + "\r\n");
    ASSERT_TRUE(succeeded(session));
    EXPECT_EQ(load_credentials()->value().access.view(), access);
}

TEST_F(TokenExchangeTest, LongestTokenPassesItsCheckButNotTheStoreLimit) {
    session_answers(R"({"id":"emp-9","name":"Kanya"})");
    Reply reply;
    // 4096 bytes is the longest token accepted; the table above refuses 4097.
    reply.access = reply_token(access_token_prefix(), 4096);
    EXPECT_EQ(accept(200, reply.json()).error(), AuthError::CredentialStoreUnavailable);
    // One session request shows that the token passed its own check and that the refusal came
    // later, at the store.
    EXPECT_EQ(hits(std::string(kSessionPath)), 1u);
    expect_old_entry_and_cache();
}

TEST_F(TokenExchangeTest, SessionOfAnotherAccountIsDeniedAndNothingIsStored) {
    // The first differs in the id, the second only in the name; both parts have to match the
    // account in the token reply.
    for (const char* account : {R"({"id":"emp-1","name":"Kanya"})", R"({"id":"emp-9","name":"Kanya S."})"}) {
        SCOPED_TRACE(account);
        // Removes the previous round's fixed answer, so that this round's account is the one the
        // service returns.
        ASSERT_TRUE(succeeded(services().clear_faults()));
        session_answers(account);
        EXPECT_EQ(accept(200, Reply{}.json()).error(), AuthError::AccessDenied) << account;
    }
    expect_old_entry_and_cache();
}

TEST_F(TokenExchangeTest, FailedSessionCheckIsReturnedAsItComes) {
    fault({.path = std::string(kSessionPath), .kind = dev::FaultKind::Status, .status = 401});
    // A 401 from the session check comes back as Expired, not as a general failure of the
    // exchange.
    EXPECT_EQ(accept(200, Reply{}.json()).error(), AuthError::Expired);
    expect_old_entry_and_cache();
}

TEST_F(TokenExchangeTest, CancelRaisedDuringTheSessionCheckStoresNothing) {
    // The answer is a good one held back for 1500 ms, so the flag is the one reason left for the
    // reply to be refused.
    fault({.path = std::string(kSessionPath), .kind = dev::FaultKind::Status, .delay_ms = 1500, .status = 200,
           .body = R"({"authenticated":true,"client_id":"iusdtk-clpfi-wrt","scope":"suite.use",)"
                   R"("account":{"id":"emp-9","name":"Kanya"},"expires_in":900})"});
    std::thread canceller([&] {
        // The service records the request before it holds the answer back.
        while (hits(std::string(kSessionPath)) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Raised once the request has been seen, while its answer is still held back, so the
        // cancel falls inside the session check.
        client_.cancel.raise();
    });
    auto result = accept(200, Reply{}.json());
    // Destroying a std::thread that was not joined ends the program, so the join comes before the
    // checks.
    canceller.join();
    EXPECT_EQ(result.error(), AuthError::Cancelled);
    expect_old_entry_and_cache();
}

TEST_F(TokenExchangeTest, CancelRaisedBeforehandSendsNothing) {
    client_.cancel.raise();
    EXPECT_EQ(accept(200, Reply{}.json()).error(), AuthError::Cancelled);
    // The reply would pass its checks, so zero requests means the flag was looked at before the
    // session check was sent.
    EXPECT_EQ(hits(std::string(kSessionPath)), 0u);
    expect_old_entry_and_cache();
}

}  // namespace
}  // namespace native_auth
