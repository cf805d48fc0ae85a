// Runs inside dev/with-secret-service: a Secret Service of its own, the
// stand-in auth service on addresses of its own and LOCALAPPDATA in a fresh
// folder.
#include "native_auth/session.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "dev_services.h"
#include "local_app_data.h"
#include "native_auth/credential_storage.h"
#include "native_auth/session_lock.h"
#include "native_auth/session_monitor.h"
#include "platform/base64.h"
#include "platform/credential_store.h"
#include "platform/json.h"
#include "platform/sha256.h"
#include "result_checks.h"
#include "stand_in.h"
#include "stored_sign_in.h"

namespace native_auth {
namespace {

// A sign-in and a refresh both post to this path, so its hit count covers both kinds of request.
constexpr std::string_view kTokenPath = "/native-auth/v1/token";
constexpr std::string_view kSessionPath = "/native-auth/v1/session";
constexpr std::string_view kRevokePath = "/native-auth/v1/revoke";
// The account that sign_in() signs in as.
const std::string kFirstAccount = "emp-0001";

using native_auth_test::member_of;

class SessionTest : public native_auth_test::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // A fatal failure in the base SetUp returns from that function only, so it has to be
        // looked for here before going on.
        if (HasFatalFailure()) return;
        // Clears what an earlier test may have left in the store, so that a test that does not
        // sign in starts with nothing stored.
        ASSERT_TRUE(succeeded(delete_credentials()));
    }

    void sign_in() { ASSERT_NO_FATAL_FAILURE(native_auth_test::sign_in_by_hand(*services_)); }

    // Empty when nothing is stored, and also when loading fails, but then the test has already
    // been marked as failed.
    std::optional<std::string> stored_access() {
        auto stored = load_credentials();
        EXPECT_TRUE(succeeded(stored));
        if (!stored || !*stored) return std::nullopt;
        // Copied out, because the view points into `stored`, which ends with this function.
        return std::string((*stored)->access.view());
    }

    // By default the fault answers a single request on the path, so the request after it is served
    // normally.
    void fault(std::string_view path, int status, std::string body, bool once = true) {
        dev::Fault f;
        f.path = std::string(path);
        f.kind = dev::FaultKind::Status;
        f.status = status;
        f.body = std::move(body);
        f.once = once;
        ASSERT_NO_FATAL_FAILURE(native_auth_test::add_fault(*services_, f));
    }

    // The request ids of the refresh requests, in order.
    std::vector<std::string> refresh_request_ids() {
        // Requests to the token path that come from a sign-in are left out by their grant type.
        std::vector<std::string> ids;
        for (const auto& request : counters().requests_to(kTokenPath))
            if (member_of(request.body, "grant_type") == "refresh_token")
                ids.push_back(member_of(request.body, "request_id"));
        return ids;
    }
};

TEST_F(SessionTest, AStoredSessionIsValidatedWithoutARefresh) {
    sign_in();
    const auto before = stored_access();
    AuthClient client = new_auth_client();
    auto outcome = validate_session(client);
    ASSERT_TRUE(succeeded(outcome));
    ASSERT_TRUE(outcome->has_value());
    EXPECT_EQ((*outcome)->account.id, kFirstAccount);
    EXPECT_EQ((*outcome)->valid_until - (*outcome)->checked_at, 60u);  // 900 s granted, 60 trusted
    // An unchanged token and a single token request are two separate signs that nothing was
    // refreshed.
    EXPECT_EQ(stored_access(), before);
    EXPECT_EQ(counters().hits_of(std::string(kTokenPath)), 1u);  // the sign-in's own
}

TEST_F(SessionTest, NothingStoredIsNoSessionAndARaisedCancelStopsFirst) {
    AuthClient client = new_auth_client();
    auto outcome = validate_session(client);
    ASSERT_TRUE(succeeded(outcome));
    EXPECT_FALSE(outcome->has_value());

    sign_in();
    // With the sign-in above this session would validate, so the error below can come only from
    // the flag. That the service saw no session check shows the flag is looked at before anything
    // is sent.
    client.cancel.raise();
    auto cancelled = validate_session(client);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), AuthError::Cancelled);
    EXPECT_EQ(counters().hits_of(std::string(kSessionPath)), 0u);
}

TEST_F(SessionTest, AnExpiredAccessTokenIsRefreshedOnceAcrossRacingProcesses) {
    sign_in();
    const auto before = stored_access();
    // The tokens run out at the service; the stored entry stays as it was, so each process finds
    // out only by asking.
    ASSERT_TRUE(succeeded(services_->expire_access_tokens()));

    constexpr int kProcesses = 6;
    std::vector<std::unique_ptr<platform_test::Child>> probes;
    for (int i = 0; i < kProcesses; ++i)
        probes.push_back(std::make_unique<platform_test::Child>(std::vector<std::string>{"validate"}));
    // Each probe blocks until its input closes, so all six processes have been created before the
    // first one starts to validate.
    for (auto& probe : probes) probe->close_input();  // all at once
    // A set, so that equal lines fall together: a single entry means all six probes reported the
    // same account and the same token.
    std::set<std::string> lines;
    for (auto& probe : probes) {
        lines.insert(probe->read_line());
        EXPECT_EQ(probe->wait(), 0);
    }

    const auto after = stored_access();
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    // The hash is that of the token stored at the end, so the processes that did not refresh must
    // have picked up the tokens stored by the one that did.
    EXPECT_EQ(lines, (std::set<std::string>{"session " + kFirstAccount + " " + platform::sha256_hex(*after)}));
    const dev::Counters counted = counters();
    EXPECT_EQ(counted.refreshes_spent, 1u);
    // A process sending the refresh token that another had already spent would be counted here.
    EXPECT_EQ(counted.refreshes_refused, 0u);
}

TEST_F(SessionTest, ARetriedRefreshCarriesTheSameRequestIdAndANewTokenANewOne) {
    // Failures that leave the tokens and the cached request id alone.
    struct Case { dev::FaultKind kind; int status; std::string body; AuthError error; };
    const Case cases[] = {
        {dev::FaultKind::Status, 503, "<html>busy</html>", AuthError::ServiceUnavailable},
        {dev::FaultKind::Status, 429, R"({"error":"slow_down"})", AuthError::SlowDown},
        {dev::FaultKind::Malformed, 200, "", AuthError::InvalidResponse},
        {dev::FaultKind::Drop, 200, "", AuthError::ServiceUnavailable},
    };
    for (const auto& c : cases) {
        // The status alone does not tell the last two cases apart; both use 200 and differ in the
        // kind of fault.
        SCOPED_TRACE(c.status);
        sign_in();
        const auto before = stored_access();
        ASSERT_TRUE(succeeded(services_->expire_access_tokens()));
        // Named through the base class because the fault() of this fixture hides it, and that one
        // can only make faults of the Status kind.
        ServiceTest::fault(
            {.path = std::string(kTokenPath), .kind = c.kind, .status = c.status, .body = c.body, .once = true});
        // Earlier cases have left their own refresh requests in the record, so only the growth is
        // compared.
        const std::size_t ids_before = refresh_request_ids().size();

        AuthClient client = new_auth_client();
        auto failed = validate_session(client);
        EXPECT_FALSE(failed);
        if (failed) continue;
        EXPECT_EQ(failed.error(), c.error);
        EXPECT_EQ(stored_access(), before);
        // The client keeps the request id of the failed refresh; the retry below sends it again.
        EXPECT_TRUE(client.refresh_cache);
        auto retried = validate_session(client);
        EXPECT_TRUE(succeeded(retried));
        if (!retried) continue;
        EXPECT_TRUE(retried->has_value());
        if (!retried->has_value()) continue;
        // A refresh that succeeded uses the id up, so the next one has to make a new id.
        EXPECT_FALSE(client.refresh_cache);

        const auto ids = refresh_request_ids();
        EXPECT_EQ(ids.size(), ids_before + 2);
        if (ids.size() != ids_before + 2) continue;
        EXPECT_EQ(ids.back().size(), 43u);
        EXPECT_EQ(ids[ids.size() - 2], ids.back());
    }
    // Read after the loop, whose retries have each spent a refresh token, so that the three
    // refreshes below can be counted on their own.
    const std::uint64_t spent = counters().refreshes_spent;

    AuthClient client = new_auth_client();
    ASSERT_TRUE(succeeded(services_->expire_access_tokens()));
    ASSERT_TRUE(succeeded(validate_session(client)));
    // Expires the tokens that the refresh just above brought, so the same client refreshes again,
    // now with a different refresh token.
    ASSERT_TRUE(succeeded(services_->expire_access_tokens()));
    ASSERT_TRUE(succeeded(validate_session(client)));
    ASSERT_TRUE(succeeded(services_->expire_access_tokens()));
    AuthClient other = new_auth_client();
    ASSERT_TRUE(succeeded(validate_session(other)));

    const auto ids = refresh_request_ids();
    // Protects the step back by three from the end of the list below.
    ASSERT_GE(ids.size(), 3u);
    const std::set<std::string> last_three(ids.end() - 3, ids.end());
    EXPECT_EQ(last_three.size(), 3u);  // a new refresh token, or another client: a new id
    EXPECT_EQ(counters().refreshes_spent, spent + 3);
}

// Unlike the failures in the test before, these answers say that the refresh token itself is no
// longer accepted. Keeping it would be pointless, so the stored tokens and the cached request id
// both go.
TEST_F(SessionTest, ARefusedRefreshDeletesTheTokens) {
    struct Case { int status; std::string body; AuthError error; };
    const Case cases[] = {
        {401, R"({"error":"invalid_grant"})", AuthError::AccessDenied},
        {403, R"({"error":"access_denied"})", AuthError::AccessDenied},
        {400, R"({"error":"expired_token"})", AuthError::Expired},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // Needed for each case, since the one before has removed the stored tokens.
        sign_in();
        ASSERT_TRUE(succeeded(services_->expire_access_tokens()));
        fault(kTokenPath, c.status, c.body);
        AuthClient client = new_auth_client();
        auto refused = validate_session(client);
        EXPECT_FALSE(refused) << c.status;
        if (refused) continue;
        EXPECT_EQ(refused.error(), c.error) << c.status;
        EXPECT_FALSE(stored_access()) << c.status;
        EXPECT_FALSE(client.refresh_cache);
        // With the entry gone the same client reports that there is no session, which is a success
        // and not the error of the first call.
        auto after = validate_session(client);
        EXPECT_TRUE(succeeded(after));
        if (!after) continue;
        EXPECT_FALSE(after->has_value());
    }
}

// Errors of the session check are not taken as a verdict on the tokens. A 403 here leaves them
// stored, while the same status on a refresh deletes them.
TEST_F(SessionTest, AFailedSessionCheckKeepsTheTokensAndRefreshesNothing) {
    struct Case { int status; std::string body; AuthError error; };
    const Case cases[] = {
        {403, R"({"error":"x"})", AuthError::AccessDenied},
        {503, R"({"error":"x"})", AuthError::ServiceUnavailable},
        {200, R"({"authenticated":true})", AuthError::InvalidResponse},
        {200, "not json", AuthError::InvalidResponse},
    };
    // Signs in once for all cases: each later case relies on the tokens having survived the
    // failure before it.
    sign_in();
    const auto before = stored_access();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        fault(kSessionPath, c.status, c.body);
        AuthClient client = new_auth_client();
        auto failed = validate_session(client);
        EXPECT_FALSE(failed) << c.status;
        if (failed) continue;
        EXPECT_EQ(failed.error(), c.error) << c.status;
        EXPECT_EQ(stored_access(), before);
    }
    // Covers the whole loop, as this test expires no tokens and so has no reason to refresh.
    EXPECT_EQ(counters().refreshes_spent, 0u);
}

TEST_F(SessionTest, FewerThanFortySixSecondsLeftRefreshesAndMoreThanFortyFiveMustRemain) {
    // `expired`: the stored access token has run out, so the refreshed
    // session alone is judged against the 45 s it must exceed.
    struct Case { std::uint64_t granted; bool expired; bool refreshed; std::optional<AuthError> error; };
    // A grant of 46 s is enough as it stands. At 45 s a refresh follows, but the new session is
    // granted 45 s too, which does not exceed 45, so the result is Expired. With the token run
    // out, the refresh comes first and 46 s then passes.
    const Case cases[] = {
        {46, false, false, std::nullopt},
        {45, false, true, AuthError::Expired},
        {30, false, true, AuthError::Expired},
        {46, true, true, std::nullopt},
        {45, true, true, AuthError::Expired},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expired);
        sign_in();
        if (c.expired) {
            ASSERT_TRUE(succeeded(services_->expire_access_tokens()));
        }
        // Holds for each session check from here on, so a refresh cannot bring a longer session
        // and the second judgement sees the same grant.
        ASSERT_TRUE(succeeded(services_->configure(dev::AuthConfig{.session_expires_in = std::optional<std::uint64_t>(c.granted)})));
        const auto before = stored_access();
        const std::uint64_t spent = counters().refreshes_spent;
        AuthClient client = new_auth_client();
        // Read on both sides of the call because the check happens somewhere in between and the
        // client clock may tick over meanwhile.
        const std::uint64_t checked_from = client.now_secs();
        auto outcome = validate_session(client);
        const std::uint64_t checked_by = client.now_secs();
        EXPECT_EQ(counters().refreshes_spent, spent + (c.refreshed ? 1 : 0)) << c.granted;
        // Refreshed tokens stay stored even when the new session is too short.
        EXPECT_EQ(stored_access() != before, c.refreshed) << c.granted;
        if (c.error) {
            EXPECT_FALSE(outcome) << c.granted;
            if (outcome) continue;
            EXPECT_EQ(outcome.error(), *c.error);
        } else {
            EXPECT_TRUE(succeeded(outcome)) << c.granted;
            if (!outcome) continue;
            EXPECT_TRUE(outcome->has_value());
            if (!outcome->has_value()) continue;
            // Granted from the moment of the check, which lies between the two readings.
            const ValidatedSession& session = **outcome;
            EXPECT_GE(session.checked_at, checked_from);
            EXPECT_LE(session.checked_at, checked_by);
            // Measured at the moment of the check, so the time the test itself takes does not
            // matter. A grant of 46 s is below the 60 s limit and comes through uncut.
            EXPECT_EQ(time_left(session, session.checked_at), c.granted);
        }
        EXPECT_TRUE(succeeded(services_->configure(dev::AuthConfig{.session_expires_in = std::optional<std::uint64_t>()})));
    }
}

TEST_F(SessionTest, ADamagedEntryIsReportedAsItIsAndOnlySignOutRemovesIt) {
    sign_in();
    auto good = load_credentials();
    ASSERT_TRUE(good && *good);
    const std::string access((*good)->access.view());
    const std::string refresh((*good)->refresh.view());
    // The first is no JSON at all, the second lacks the refresh token, and the third has both
    // tokens but each under the other's name.
    const std::string cases[] = {
        "not json",
        R"({"access":")" + access + R"("})",
        R"({"access":")" + refresh + R"(","refresh":")" + access + R"("})",
    };
    const platform::CredentialName entry{kCredentialService, kClientId};
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        // Written straight to the platform's store, to put in text that does not form a valid pair
        // of tokens.
        ASSERT_TRUE(succeeded(platform::write_credential(entry, SecretText(text))));
        AuthClient client = new_auth_client();
        auto checked = validate_session(client);
        EXPECT_FALSE(checked);
        if (checked) continue;
        EXPECT_EQ(checked.error(), AuthError::CredentialStoreUnavailable);
        // Read as raw text, because loading it as credentials would fail. It must still be exactly
        // what was written.
        auto kept = platform::read_credential(entry);
        EXPECT_TRUE(succeeded(kept));
        if (!kept) continue;
        EXPECT_EQ(kept->view(), text);

        // Signing out removes the entry but has no refresh token to revoke.
        auto signed_out = sign_out(client);
        // Reports a failure although the entry does go, since the sign-out could not be completed
        // at the service.
        EXPECT_FALSE(signed_out);
        if (signed_out) continue;
        EXPECT_EQ(signed_out.error(), AuthError::CredentialStoreUnavailable);
        // A load that succeeds with nothing in it tells a removed entry from one that is still
        // there and unreadable.
        auto gone = load_credentials();
        EXPECT_TRUE(succeeded(gone));
        if (!gone) continue;
        EXPECT_FALSE(gone->has_value());
    }
    const dev::Counters counted = counters();
    // Over all cases, nothing from a damaged entry was sent to the service, neither to check it
    // nor to revoke it.
    EXPECT_EQ(counted.hits_of(std::string(kSessionPath)), 0u);
    EXPECT_EQ(counted.hits_of(std::string(kRevokePath)), 0u);
}

TEST_F(SessionTest, WhatHappensWhileARefreshWaitsForTheLockIsSeenOnceItHoldsIt) {
    // Another process signs out meanwhile, or the wait is cancelled.
    struct Case { bool sign_out_meanwhile; std::optional<AuthError> error; };
    // Both cases end without a token request. In the first the entry is gone once the lock is
    // free; in the second the lock is never free and the cancel has to end the wait.
    const Case cases[] = {{true, std::nullopt}, {false, AuthError::Cancelled}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sign_out_meanwhile);
        sign_in();
        const auto before = stored_access();
        ASSERT_TRUE(succeeded(services_->expire_access_tokens()));
        // Baselines for this case. The sign-in has already used the token path, so they are taken
        // after it.
        const std::uint64_t checks_before = counters().hits_of(std::string(kSessionPath));
        const std::uint64_t tokens_before = counters().hits_of(std::string(kTokenPath));
        platform_test::Child holder({"hold"});
        // Waiting for this line makes sure that the other process has the lock before the
        // validation starts.
        ASSERT_EQ(holder.read_line(), "locked");

        AuthClient client = new_auth_client();
        std::optional<SessionOutcome> outcome;
        // On a thread of its own, because the call does not return while the other process holds
        // the lock and nothing cancels it.
        std::thread validating([&] { outcome = validate_session(client); });
        // The stored tokens were read before the session check went out.
        bool checked = false;
        // Looks up to 5,000 times, 1 ms apart. Seeing the session check at the service proves that
        // the old tokens were already in hand, so a change made after this can be noticed only by
        // reading the store again.
        for (int i = 0; i < 5'000 && !checked; ++i) {
            checked = counters().hits_of(std::string(kSessionPath)) > checks_before;
            if (!checked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(checked);
        if (c.sign_out_meanwhile) {
            // The entry goes before the lock is let go, so whoever gets the lock next finds
            // nothing stored.
            EXPECT_TRUE(succeeded(delete_credentials()));
            holder.close_input();
        } else {
            // The other process still holds the lock, so the join below returns only if the cancel
            // breaks off the wait.
            client.cancel.raise();
        }
        validating.join();
        holder.close_input();
        EXPECT_EQ(holder.wait(), 0);

        EXPECT_TRUE(outcome);
        if (!outcome) continue;
        if (c.error) {
            EXPECT_FALSE(*outcome);
            if (*outcome) continue;
            EXPECT_EQ(outcome->error(), *c.error);
            // A cancelled wait must leave the entry alone; the next validation can still refresh
            // with it.
            EXPECT_EQ(stored_access(), before);
        } else {
            EXPECT_TRUE(succeeded(*outcome));
            if (!(*outcome)) continue;
            EXPECT_FALSE((*outcome)->has_value());
        }
        // Neither ending may send the refresh token: it was signed out in one case and never
        // reached its turn in the other.
        EXPECT_EQ(counters().hits_of(std::string(kTokenPath)), tokens_before);
    }
}

TEST_F(SessionTest, RevalidationComparesTheAccountIdOnlyAndForgetsACancel) {
    sign_in();
    AuthClient client = new_auth_client();
    // validate_session would answer Cancelled with this flag raised. The calls below use the same
    // client and still go through to the service.
    client.cancel.raise();
    // The id matches and the name does not, and the session is accepted.
    auto same = revalidate_session_for(client, Account{kFirstAccount, "Another Name"});
    ASSERT_TRUE(succeeded(same));
    EXPECT_EQ(same->account.id, kFirstAccount);
    auto other = revalidate_session_for(client, Account{"emp-0002", "Niran Chaiyaporn"});
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), AuthError::AccessDenied);

    ASSERT_TRUE(succeeded(delete_credentials()));
    // No stored session is an error here, while validate_session reports it as a success without a
    // value. The caller asked for one particular account, which is not signed in.
    auto gone = revalidate_session_for(client, Account{kFirstAccount, "x"});
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), AuthError::AccessDenied);
}

TEST_F(SessionTest, SignOutRevokesTheRefreshTokenAndRemovesTheEntry) {
    struct Case { int revoke_status; std::optional<AuthError> error; };
    // 200 and 204 both count as revoked. With 500 the sign-out reports ServiceUnavailable, yet the
    // expectations after the branch hold for it as well: the entry is gone, the flag raised and
    // one revoke sent.
    const Case cases[] = {{200, std::nullopt}, {204, std::nullopt}, {500, AuthError::ServiceUnavailable}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.revoke_status);
        sign_in();
        ASSERT_TRUE(succeeded(services_->configure(dev::AuthConfig{.revoke_status = c.revoke_status})));
        auto stored = load_credentials();
        EXPECT_TRUE(stored && *stored);
        if (!(stored && *stored)) continue;
        // Copied before signing out removes the entry; needed below to check which token was sent.
        const std::string refresh((*stored)->refresh.view());
        const std::size_t revokes_before = counters().requests_to(kRevokePath).size();

        AuthClient client = new_auth_client();
        auto done = sign_out(client);
        if (c.error) {
            EXPECT_FALSE(done) << c.revoke_status;
            if (done) continue;
            EXPECT_EQ(done.error(), *c.error);
        } else {
            EXPECT_TRUE(succeeded(done)) << c.revoke_status;
        }
        EXPECT_FALSE(stored_access()) << c.revoke_status;
        // Signing out raises the client's cancel flag and moves its generation from 0 to 1,
        // whatever the service answered.
        EXPECT_TRUE(client.cancel.raised());
        EXPECT_EQ(client.generation, 1u);
        const auto revokes = counters().requests_to(kRevokePath);
        EXPECT_EQ(revokes.size(), revokes_before + 1);
        if (revokes.size() != revokes_before + 1) continue;
        EXPECT_EQ(revokes.back().body, R"({"refresh_token":")" + refresh + R"("})");
    }
}

// An empty store is not an error for a sign-out: there is no token to revoke, so it succeeds
// without contacting the revoke path.
TEST_F(SessionTest, SignOutWithNothingStoredSendsNoRevoke) {
    AuthClient client = new_auth_client();
    EXPECT_TRUE(succeeded(sign_out(client)));
    EXPECT_EQ(counters().hits_of(std::string(kRevokePath)), 0u);
}

TEST_F(SessionTest, SignOutTriesTheLockOnceAndLeavesTheEntryWhenItIsHeld) {
    sign_in();
    const auto before = stored_access();
    platform_test::Child holder({"hold"});
    ASSERT_EQ(holder.read_line(), "locked");
    AuthClient client = new_auth_client();
    // The other process lets go of the lock only further down, so a sign-out that waited for it
    // would not come back here.
    auto refused = sign_out(client);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AuthError::CredentialStoreUnavailable);
    EXPECT_EQ(stored_access(), before);
    // Raised even though the sign-out was refused, so the client's other work is told to stop
    // while the tokens stay stored.
    EXPECT_TRUE(client.cancel.raised());
    EXPECT_EQ(counters().hits_of(std::string(kRevokePath)), 0u);
    holder.close_input();
    EXPECT_EQ(holder.wait(), 0);
}

TEST_F(SessionTest, TheEmployeeGateAnswersInThai) {
    // With nobody signed in the text asks the employee to sign in first. A check that fails, as
    // with the 503 below, gives a different text, so the two must not be merged.
    EXPECT_EQ(require_employee_session().error(), "กรุณาเข้าสู่ระบบพนักงานก่อนใช้รุ่นสำหรับทีม");
    sign_in();
    EXPECT_TRUE(succeeded(require_employee_session()));
    fault(kSessionPath, 503, "");
    EXPECT_EQ(require_employee_session().error(), "ตรวจสอบสิทธิ์พนักงานไม่สำเร็จ กรุณาเข้าสู่ระบบใหม่");
}

TEST_F(SessionTest, TheMonitorStartsFromAStoredSessionOnly) {
    auto none = start_session_monitor();
    ASSERT_TRUE(succeeded(none));
    EXPECT_FALSE(none->has_value());

    sign_in();
    // This monitor runs on the real clock, so its deadline cannot be known exactly and is held
    // between two readings around the start.
    const auto before = std::chrono::steady_clock::now();
    auto started = start_session_monitor();
    const auto after = std::chrono::steady_clock::now();
    ASSERT_TRUE(succeeded(started));
    ASSERT_TRUE(started->has_value());
    // The three stars go through the result, the optional and the handle to the monitor itself.
    const SessionSnapshot snapshot = read_session_snapshot(***started);
    EXPECT_EQ(snapshot.account->id, kFirstAccount);
    EXPECT_TRUE(succeeded(snapshot.state));
    // 900 s granted, 60 s trusted, in whole seconds of the client clock.
    EXPECT_GE(snapshot.valid_until, before + std::chrono::seconds(59));
    // The upper bound counts from the later reading, since the check came back before it. The
    // lower bound allows one second less because whole seconds drop the fraction.
    EXPECT_LE(snapshot.valid_until, after + std::chrono::seconds(60));
    EXPECT_TRUE(is_session_current(***started));
}

}  // namespace
}  // namespace native_auth
