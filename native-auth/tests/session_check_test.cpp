#include "native_auth/session_check.h"

#include <gtest/gtest.h>

#include "result_checks.h"
#include "sign_in_fixture.h"

namespace native_auth {
namespace {

constexpr std::string_view kSessionPath = "/native-auth/v1/session";
constexpr std::uint64_t kNow = 1000;

class SessionCheckTest : public native_auth_test::SignInTest {
protected:
    // Clears the faults first, so that an earlier answer on the same path cannot be served again.
    // EXPECT is used because the fatal ASSERT macros need a function returning void. Recorded
    // requests are not cleared, which lets a test count them over several calls.
    platform::Result<ValidatedSession, AuthError> check_answer(int status, const std::string& body) {
        EXPECT_TRUE(succeeded(services().clear_faults()));
        fault({.path = std::string(kSessionPath), .kind = dev::FaultKind::Status, .status = status, .body = body});
        return check_session(client_, token_, kNow);
    }

    SecretText token_{std::string(access_token_prefix()) + "0123456789abcdefghij"};
};

// Fragments go in verbatim, so callers supply JSON quotes themselves. This allows a wrong type, as
// with "1" for authenticated, or extra members: expires_in given as 30,"extra":1 adds a sixth one.
std::string reply(std::string_view authenticated, std::string_view client_id, std::string_view scope,
                  std::string_view account, std::string_view expires_in) {
    return std::string(R"({"authenticated":)") + std::string(authenticated) + R"(,"client_id":)" +
           std::string(client_id) + R"(,"scope":)" + std::string(scope) + R"(,"account":)" + std::string(account) +
           R"(,"expires_in":)" + std::string(expires_in) + "}";
}

constexpr std::string_view kId = R"("iusdtk-clpfi-wrt")";
constexpr std::string_view kScope = R"("suite.use")";
constexpr std::string_view kAccount = R"({"id":"emp-7","name":"Somchai"})";

TEST_F(SessionCheckTest, SendsTheTokenAsBearerAndTrustsAtMost60Seconds) {
    auto long_lived = check_answer(200, reply("true", kId, kScope, kAccount, "900"));
    ASSERT_TRUE(succeeded(long_lived));
    EXPECT_EQ(long_lived->account.id, "emp-7");
    EXPECT_EQ(long_lived->account.name, "Somchai");
    EXPECT_EQ(long_lived->checked_at, kNow);
    // The service grants 900 s, but only 60 are trusted: 1000 + 60 = 1060. At 1010 that leaves 50,
    // and at 1061 the result is 0 rather than an unsigned wrap-around.
    EXPECT_EQ(long_lived->valid_until, kNow + 60);
    EXPECT_EQ(time_left(*long_lived, kNow + 10), 50u);
    EXPECT_EQ(time_left(*long_lived, kNow + 61), 0u);

    auto short_lived = check_answer(200, reply("true", kId, kScope, kAccount, "30"));
    ASSERT_TRUE(succeeded(short_lived));
    // Below the limit the service's own figure counts: 1000 + 30 = 1030.
    EXPECT_EQ(short_lived->valid_until, kNow + 30);

    const auto sent = requests_to(kSessionPath);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer " + std::string(token_.view()));
    EXPECT_EQ(token_.view().substr(0, 3), access_token_prefix());  // the caller's token is left as it was
}

TEST_F(SessionCheckTest, RepliesThatAreRefused) {
    struct Case { int status; std::string body; AuthError expected; };
    // expires_in must be a whole number from 1 to 900; the test above accepts 900.
    // "authenticated": false is decided before the ranges of the other values, so it gives
    // AccessDenied even with expires_in 0 or an empty name. Client and scope must match exactly,
    // including case, with no further scope. Missing, extra or repeated members, trailing text and
    // a control character in the name (U+0085) make the reply invalid, as does an array without
    // its fifth element. Other statuses are judged without a valid body.
    const Case cases[] = {
        {200, reply("true", kId, kScope, kAccount, "0"), AuthError::InvalidResponse},
        {200, reply("true", kId, kScope, kAccount, "901"), AuthError::InvalidResponse},
        {200, reply("true", kId, kScope, kAccount, "-1"), AuthError::InvalidResponse},
        {200, reply("true", kId, kScope, kAccount, "30.5"), AuthError::InvalidResponse},
        {200, reply("false", kId, kScope, kAccount, "30"), AuthError::AccessDenied},
        {200, reply("false", kId, kScope, kAccount, "0"), AuthError::AccessDenied},
        {200, reply("false", kId, kScope, R"({"id":"emp-7","name":""})", "30"), AuthError::AccessDenied},
        {200, reply("true", R"("other-client")", kScope, kAccount, "30"), AuthError::AccessDenied},
        {200, reply("true", kId, R"("suite.use admin")", kAccount, "30"), AuthError::AccessDenied},
        {200, reply("true", kId, R"("Suite.use")", kAccount, "30"), AuthError::AccessDenied},
        {200, reply("true", kId, kScope, R"({"id":"emp-7","name":""})", "30"), AuthError::InvalidResponse},
        {200, reply("true", kId, kScope, R"({"id":"emp-7","name":"a\u0085b"})", "30"), AuthError::InvalidResponse},
        {200, reply("true", kId, kScope, R"({"id":"emp-7"})", "30"), AuthError::InvalidResponse},
        {200, reply("1", kId, kScope, kAccount, "30"), AuthError::InvalidResponse},
        {200, R"({"authenticated":true,"client_id":"iusdtk-clpfi-wrt","scope":"suite.use","expires_in":30})",
         AuthError::InvalidResponse},
        {200, reply("true", kId, kScope, kAccount, R"(30,"extra":1)"), AuthError::InvalidResponse},
        {200, reply("true", kId, kScope, kAccount, R"(30,"expires_in":30)"), AuthError::InvalidResponse},
        {200, reply("true", kId, kScope, kAccount, "30") + " x", AuthError::InvalidResponse},
        {200, R"([true,"iusdtk-clpfi-wrt","suite.use",{"id":"emp-7","name":"Somchai"}])", AuthError::InvalidResponse},
        {200, "", AuthError::InvalidResponse},
        {200, "  ", AuthError::InvalidResponse},
        {401, R"({"error":"invalid_token"})", AuthError::Expired},
        {403, "", AuthError::AccessDenied},
        {500, "", AuthError::ServiceUnavailable},
        {404, "<html></html>", AuthError::InvalidResponse},
    };
    for (const auto& c : cases) {
        auto result = check_answer(c.status, c.body);
        EXPECT_FALSE(result) << c.status << " " << c.body;
        // A success has no error() to read; it is already reported above.
        if (result) continue;
        EXPECT_EQ(result.error(), c.expected) << c.status << " " << c.body;
    }
}

TEST_F(SessionCheckTest, ArrayFormAndSurroundingBlanksRead) {
    // The array lists the values in the order of the object's members, with the account as a
    // nested array of id and name. 45 is under the 60 s limit, so the session lasts until 1045.
    auto result =
        check_answer(200, " \t\r\n[true,\"iusdtk-clpfi-wrt\",\"suite.use\",[\"emp-7\",\"Somchai\"],45]\n");
    ASSERT_TRUE(succeeded(result));
    EXPECT_EQ(result->account.id, "emp-7");
    EXPECT_EQ(result->valid_until, kNow + 45);
}

TEST_F(SessionCheckTest, ServiceDownIsUnavailable) {
    // Set directly, since check_answer would arrange a status reply instead.
    fault({.path = std::string(kSessionPath), .kind = dev::FaultKind::Drop});
    EXPECT_EQ(check_session(client_, token_, kNow).error(), AuthError::ServiceUnavailable);
}

}  // namespace
}  // namespace native_auth
