// The stand-in auth service at the HTTP level: what later tests of the
// sign-in library rely on.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "dev_services.h"
#include "started_services.h"
#include "platform/https.h"
#include "result_checks.h"
#include "settings/settings.h"

namespace {

using namespace std::chrono_literals;
using dev::DevServices;
using nlohmann::json;
using platform::https::Agent;
using platform::https::Method;
using platform::https::Request;

// A PKCE pair: the challenge is base64url(SHA-256(verifier)), worked out with the openssl tool.
constexpr const char* verifier = "dBjftJeZ4CVP-mpPPb-lL7sHhwCHk_EZ16sufaAWNcE";
// start() sends this challenge and the token request later sends the verifier, so the two
// constants must change together. A verifier that doesn't match is answered 400, as the device
// flow test checks.
constexpr const char* challenge = "VdcdOc4yylW_ICfTwGM_8L1DomUBIaVnJlRaf2WtoOI";

// A reply reduced to what the tests compare. A status of 0 is no HTTP answer: call() returns it
// when the fetch itself failed. value() parses without throwing, so a body that isn't JSON becomes
// a discarded value instead of an exception at the parse.
struct Answer {
    int status = 0;
    std::string body;
    json value() const { return json::parse(body, nullptr, false); }
};

// Comparing the result with a literal set pins the exact members of a reply: an extra member fails
// the test just as a missing one does, while their order doesn't matter.
std::set<std::string> keys(const json& object) {
    std::set<std::string> out;
    for (const auto& [k, _] : object.items()) out.insert(k);
    return out;
}

// Every test gets an instance of its own, so counters start from nothing and settings, codes and
// tokens never leak from one test to another. Tests may therefore compare exact counts.
class AuthServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An ASSERT inside the helper only returns from the helper. The wrapper makes SetUp stop
        // as well; otherwise the next line would dereference an empty optional.
        ASSERT_NO_FATAL_FAILURE(dev::start_services(services));
        // The instance must be running first, because the agent is given the CA file that instance
        // reports, and the requests below go to it over https.
        auto made = Agent::create({"Savoli-Native-Auth/1", 10s, 5s, {.pem = {}, .pem_file = services->ca_file()}});
        ASSERT_TRUE(succeeded(made));
        agent.emplace(std::move(made).value());
    }

    // Gives back any HTTP status, refusals included, for the caller to judge; only a fetch that
    // brings no reply marks the test as failed. The request merely points at `body` and `bearer`,
    // so both must live until fetch returns. A null `bearer` stands for a request without a token.
    Answer call(Method method, const std::string& url, const std::string& body = {},
                const platform::SecretBuffer* bearer = nullptr) {
        Request r;
        r.method = method;
        r.url = url;
        if (method == Method::Post) r.headers = {{"content-type", "application/json"}};
        r.body = {reinterpret_cast<const unsigned char*>(body.data()), body.size()};
        r.bearer = bearer;
        auto reply = agent->fetch(r, 1 << 20);
        EXPECT_TRUE(succeeded(reply));
        if (!reply) return {};
        return {reply->head.status, std::string(reply->body.view())};
    }

    // For the endpoints that carry their codes and tokens in the JSON body; no bearer is sent.
    Answer post(const std::string& endpoint, const json& body) {
        return call(Method::Post, services->base_url() + "/native-auth/v1/" + endpoint, body.dump());
    }

    // The session check is the one auth endpoint here that reads the access token from the bearer,
    // not from a body. The buffer is a local that outlives the call using its address.
    Answer session(const std::string& access) {
        platform::SecretBuffer bearer(access);
        return call(Method::Get, services->base_url() + "/native-auth/v1/session", {}, &bearer);
    }

    // Opens a new pending sign-in on each call. It uses EXPECT because gtest's ASSERT macros need
    // a function returning void, so after a failure it still returns whatever was parsed.
    json start() {
        const Answer a = post("start", {{"client_id", "iusdtk-clpfi-wrt"}, {"code_challenge", challenge},
                                        {"code_challenge_method", "S256"}, {"device_name", "Savoli Desktop"}});
        EXPECT_EQ(a.status, 200) << a.body;
        return a.value();
    }

    // Signs in all the way and gives the token reply.
    json sign_in() {
        // This setting stays in force for the rest of the test that calls sign_in(), so a test of
        // early polling must not use this helper.
        EXPECT_TRUE(succeeded(services->configure({.enforce_interval = false})));
        const json started = start();
        // No account is named, so the instance's default one approves; the device flow test shows
        // that to be emp-0001. Approval has to come before the token request, which is otherwise
        // refused as still pending.
        EXPECT_TRUE(succeeded(services->approve(started["user_code"].get<std::string>())));
        const Answer token = post("token", {{"code_verifier", verifier},
                                            {"device_code", started["device_code"]}, {"grant_type", "device_code"}});
        EXPECT_EQ(token.status, 200) << token.body;
        return token.value();
    }

    // Declared before the agent and so destroyed after it: the child process is still running
    // while the agent is torn down.
    std::optional<DevServices> services;
    std::optional<Agent> agent;
};

TEST_F(AuthServiceTest, StartAnswersTheStartReplyWithTheApprovalLink) {
    const json reply = start();
    EXPECT_EQ(keys(reply), (std::set<std::string>{"device_code", "user_code", "expires_in", "interval",
                                                    "verification_uri_complete"}));
    const std::string user_code = reply["user_code"];
    ASSERT_EQ(user_code.size(), 9u);
    // The accepted shape is four characters, a hyphen at index 4, then four more, as in
    // "AB12-CD34". Lowercase letters fail the check.
    for (std::size_t i = 0; i < user_code.size(); ++i) {
        const char c = user_code[i];
        if (i == 4)
            EXPECT_EQ(c, '-');
        else
            EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) << user_code;
    }
    // The code goes into the query as it stands, which works because digits, capitals and a hyphen
    // need no percent-encoding.
    EXPECT_EQ(reply["verification_uri_complete"],
              "https://" + services->signin_host() + "/native-auth/approve?code=" + user_code);
    EXPECT_EQ(reply["interval"], 5);
    EXPECT_EQ(reply["expires_in"], 300);

    // The approval page on the sign-in host shows the code.
    const Answer page = call(Method::Get, reply["verification_uri_complete"].get<std::string>());
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find(user_code), std::string::npos);

    auto counters = services->counters();
    ASSERT_TRUE(succeeded(counters));
    // Still one record after the approval page was opened: looking at the page starts no second
    // sign-in.
    ASSERT_EQ(counters->sign_ins.size(), 1u);
    EXPECT_EQ(counters->sign_ins[0].device_name, "Savoli Desktop");
    EXPECT_EQ(counters->sign_ins[0].client_id, "iusdtk-clpfi-wrt");
}

TEST_F(AuthServiceTest, StartWithoutS256IsRefused) {
    // The fields are those start() sends except for the method, so the 400 can only come from
    // "plain".
    const Answer a = post("start", {{"client_id", "iusdtk-clpfi-wrt"}, {"code_challenge", challenge},
                                    {"code_challenge_method", "plain"}, {"device_name", "Savoli Desktop"}});
    EXPECT_EQ(a.status, 400);
}

TEST_F(AuthServiceTest, DeviceFlowFromPendingToTokensAndSession) {
    // Without this the first poll below would get 429, since it follows the start at once.
    ASSERT_TRUE(succeeded(services->configure({.enforce_interval = false})));
    const json started = start();
    const json poll_body = {{"device_code", started["device_code"]}};
    const json grant = {{"code_verifier", verifier}, {"device_code", started["device_code"]}, {"grant_type", "device_code"}};

    Answer polled = post("poll", poll_body);
    EXPECT_EQ(polled.status, 200);
    EXPECT_EQ(polled.value(), (json{{"status", "pending"}, {"interval", 5}}));
    // Asking for tokens too early is refused but doesn't use up the code: the very same grant
    // succeeds further down, once approved.
    Answer early = post("token", grant);
    EXPECT_EQ(early.status, 400);
    EXPECT_EQ(early.value()["error"], "authorization_pending");

    ASSERT_TRUE(succeeded(services->approve(started["user_code"].get<std::string>())));
    polled = post("poll", poll_body);
    EXPECT_EQ(polled.value()["status"], "approved");

    json wrong = grant;
    // The filler has 43 characters, as many as the real verifier, so it is refused for its value
    // and not its length. The failed try also leaves the code usable for the correct grant that
    // follows.
    wrong["code_verifier"] = std::string(43, 'A');
    EXPECT_EQ(post("token", wrong).status, 400);

    const Answer token = post("token", grant);
    ASSERT_EQ(token.status, 200) << token.body;
    const json reply = token.value();
    EXPECT_EQ(keys(reply), (std::set<std::string>{"access_token", "refresh_token", "token_type", "expires_in",
                                                    "refresh_expires_in", "scope", "account"}));
    EXPECT_EQ(reply["token_type"], "Bearer");
    EXPECT_EQ(reply["scope"], "suite.use");
    EXPECT_TRUE(reply["access_token"].get<std::string>().starts_with(settings::access_token_prefix()));
    EXPECT_TRUE(reply["refresh_token"].get<std::string>().starts_with(settings::refresh_token_prefix()));
    EXPECT_EQ(reply["account"], (json{{"id", "emp-0001"}, {"name", "สมหญิง ใจดี"}}));

    EXPECT_EQ(post("token", grant).status, 400) << "a device code is used once";

    const Answer checked = session(reply["access_token"]);
    ASSERT_EQ(checked.status, 200) << checked.body;
    const json s = checked.value();
    EXPECT_EQ(keys(s), (std::set<std::string>{"authenticated", "client_id", "scope", "account", "expires_in"}));
    EXPECT_EQ(s["authenticated"], true);
    EXPECT_EQ(s["client_id"], "iusdtk-clpfi-wrt");
    EXPECT_EQ(s["account"], reply["account"]);
    // A range, not one value, because the reply counts down the time left and some may have passed
    // since the token was issued.
    EXPECT_GE(s["expires_in"].get<int>(), 1);
    EXPECT_LE(s["expires_in"].get<int>(), 900);
}

// Each case starts a fresh sign-in, since a code that has been denied or expired can't be brought
// back. Polling names the outcome, while the token request tells the two apart by status: 403 for
// denied, 400 for expired.
TEST_F(AuthServiceTest, DeniedAndExpiredCodesEndTheSignIn) {
    ASSERT_TRUE(succeeded(services->configure({.enforce_interval = false})));
    struct Case {
        bool deny;
        std::string status;
        int token_status;
    };
    for (const Case& c : {Case{true, "denied", 403}, Case{false, "expired", 400}}) {
        SCOPED_TRACE(c.status);
        const json started = start();
        const std::string code = started["user_code"];
        ASSERT_TRUE(succeeded(c.deny ? services->deny(code) : services->expire(code)));
        EXPECT_EQ(post("poll", {{"device_code", started["device_code"]}}).value()["status"], c.status);
        EXPECT_EQ(post("token", {{"code_verifier", verifier}, {"device_code", started["device_code"]},
                                 {"grant_type", "device_code"}})
                      .status,
                  c.token_status);
        EXPECT_FALSE(services->approve(code)) << "only a pending code can be approved";
    }
}

TEST_F(AuthServiceTest, PollBeforeTheIntervalIsSlowDownWithOrWithoutRetryAfter) {
    // Enforcement is left at its default here. The first poll is already too early, so the
    // interval is counted from the start and not just between polls.
    const json started = start();
    const json body = {{"device_code", started["device_code"]}};
    Answer a = post("poll", body);
    EXPECT_EQ(a.status, 429);
    EXPECT_EQ(a.value(), (json{{"error", "slow_down"}}));

    // The value is wrapped because the field is an optional inside an optional: the outer one says
    // "change this", the inner one holds the new value. A bare std::nullopt would empty the outer
    // one and leave the setting as it was.
    ASSERT_TRUE(succeeded(services->configure({.retry_after = std::optional<std::uint64_t>(30)})));
    a = post("poll", body);
    EXPECT_EQ(a.status, 429);
    EXPECT_EQ(a.value(), (json{{"error", "slow_down"}, {"retry_after", 30}}));
}

// The request id decides what a spent refresh token gets. The same id is taken as a retry of the
// same request and gets the stored outcome; a different id is a reuse and is refused.
TEST_F(AuthServiceTest, RefreshRotatesAndARetryWithTheSameIdIsAnsweredAlike) {
    const json first = sign_in();
    const json refresh = {{"grant_type", "refresh_token"}, {"refresh_token", first["refresh_token"]},
                          {"request_id", "id-one"}};
    const Answer a = post("token", refresh);
    ASSERT_EQ(a.status, 200) << a.body;
    const Answer again = post("token", refresh);
    EXPECT_EQ(again.status, 200);
    // The whole body is compared, so the retry must carry the same new tokens and not a second
    // fresh pair.
    EXPECT_EQ(again.body, a.body) << "the same request id gets the same reply";

    json other = refresh;
    other["request_id"] = "id-two";
    const Answer refused = post("token", other);
    EXPECT_EQ(refused.status, 401) << "a spent refresh token with another id";

    const json second = a.value();
    EXPECT_NE(second["refresh_token"], first["refresh_token"]);
    const Answer next = post("token", {{"grant_type", "refresh_token"}, {"refresh_token", second["refresh_token"]},
                                       {"request_id", "id-three"}});
    EXPECT_EQ(next.status, 200);
    // The second access token still works although its refresh token was just spent: rotation
    // doesn't end access tokens already issued.
    EXPECT_EQ(session(second["access_token"]).status, 200);

    auto counters = services->counters();
    ASSERT_TRUE(succeeded(counters));
    // Traced through the calls above: id-one and id-three each spend a token (2), the repeated
    // id-one is a replay (1), and id-two is refused (1).
    EXPECT_EQ(counters->refreshes_spent, 2u);
    EXPECT_EQ(counters->refresh_replays, 1u);
    EXPECT_EQ(counters->refreshes_refused, 1u);
}

TEST_F(AuthServiceTest, SessionAnswersFollowTheSettings) {
    const json tokens = sign_in();
    const std::string access = tokens["access_token"];

    // Both settings change what the session check reports for a token issued earlier, so no new
    // sign-in is needed. The fixed 30 also allows an exact comparison, where the default reply can
    // only be checked as a range.
    ASSERT_TRUE(succeeded(services->configure({.session_expires_in = std::optional<std::uint64_t>(30),
                                     .session_account = std::optional<dev::Account>({"emp-9999", "Other Person"})})));
    json s = session(access).value();
    EXPECT_EQ(s["expires_in"], 30);
    EXPECT_EQ(s["account"], (json{{"id", "emp-9999"}, {"name", "Other Person"}}));

    ASSERT_TRUE(succeeded(services->expire_access_tokens()));
    // A token that was good a moment ago now gets the same 401 as one that was never issued.
    EXPECT_EQ(session(access).status, 401);
    EXPECT_EQ(session("sa.unknown-token-000000000").status, 401);
}

TEST_F(AuthServiceTest, RevokeAnswersTheConfiguredStatusAndEndsTheRefreshToken) {
    const json tokens = sign_in();
    ASSERT_TRUE(succeeded(services->configure({.revoke_status = 204})));
    EXPECT_EQ(post("revoke", {{"refresh_token", tokens["refresh_token"]}}).status, 204);
    // A 204 alone would prove little; using the revoked token shows that it really has ended.
    EXPECT_EQ(post("token", {{"grant_type", "refresh_token"}, {"refresh_token", tokens["refresh_token"]},
                             {"request_id", "x"}})
                  .status,
              401);
    ASSERT_TRUE(succeeded(services->configure({.revoke_status = 200})));
    // This token was never issued, yet the answer is the configured status: revoking doesn't tell
    // the caller whether the token existed.
    EXPECT_EQ(post("revoke", {{"refresh_token", "sr.whatever-0000000000"}}).status, 200);
}

}  // namespace

namespace {

TEST_F(AuthServiceTest, EachScopedServiceIssuesItsOwnCapabilityAndTakesOnlyThat) {
    const std::string access = sign_in()["access_token"].get<std::string>();
    // Takes the token as text so that access tokens and both kinds of capability can be tried on
    // any path. A POST carries "{}" and a GET carries no body.
    const auto scoped = [&](const std::string& path, const std::string& token, Method method = Method::Post) {
        platform::SecretBuffer bearer(token);
        return call(method, services->base_url() + path, method == Method::Post ? "{}" : "", &bearer);
    };
    // Read before the sessions are requested, so the lower bound on expires_at below holds however
    // long the calls take. With now_ms at 1,000,000, the accepted expiry runs from 1,300,000 up to
    // 1,309,999, which leaves ten seconds for slow calls.
    const auto now_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());

    const json cloud = scoped("/cloud/savoli/v1/session", access).value();
    const json assistant = scoped("/api/native-assistant/v1/session", access).value();
    ASSERT_TRUE(cloud.is_object() && assistant.is_object());
    EXPECT_EQ(keys(cloud), (std::set<std::string>{"capability", "expires_at", "account", "root"}));
    EXPECT_EQ(keys(assistant), keys(cloud));
    const std::string cloud_token = cloud["capability"].get<std::string>();
    const std::string assistant_token = assistant["capability"].get<std::string>();
    EXPECT_TRUE(cloud_token.starts_with(settings::cloud_capability_prefix()));
    EXPECT_TRUE(assistant_token.starts_with(settings::assistant_capability_prefix()));
    EXPECT_EQ(cloud_token.size(), 83u);
    EXPECT_EQ(assistant_token.size(), 83u);
    EXPECT_GE(cloud["expires_at"].get<std::uint64_t>(), now_ms + 300'000);
    EXPECT_LT(cloud["expires_at"].get<std::uint64_t>(), now_ms + 310'000);
    EXPECT_EQ(cloud["account"], (json{{"id", "emp-0001"}, {"name", "สมหญิง ใจดี"}}));
    EXPECT_EQ(cloud["root"]["name"], "Savoli");
    const std::string root = cloud["root"]["id"].get<std::string>();
    std::string share = root;
    std::erase(share, '-');  // the web drive's share ids hold no hyphen
    EXPECT_EQ(cloud["root"]["link"], "https://" + services->webdrive_host() + "/s/" + share);
    // The member is present but null, which is why the key sets above are equal.
    EXPECT_TRUE(assistant["root"].is_null());

    EXPECT_EQ(scoped("/cloud/savoli/v1/session", "sa.not-issued").status, 401);
    EXPECT_EQ(scoped("/cloud/savoli/v1/session", cloud_token).status, 401) << "a capability is no access token";

    const std::string listing = "/cloud/savoli/v1/list?folder=" + root;
    EXPECT_EQ(scoped(listing, cloud_token, Method::Get).status, 200);
    EXPECT_EQ(scoped(listing, assistant_token, Method::Get).status, 401);
    // 404 and not 401: the capability was accepted and only the folder is unknown.
    EXPECT_EQ(scoped("/cloud/savoli/v1/list?folder=" + std::string(36, '0'), cloud_token, Method::Get).status, 404);
    // "{}" is no turn request: a capability passes it to the strict reader.
    EXPECT_EQ(scoped("/api/native-assistant/v2/turn", assistant_token).status, 400);
    // The same "{}" that earned a 400 just above gets 401 here, so the capability is checked
    // before the body is judged.
    EXPECT_EQ(scoped("/api/native-assistant/v2/turn", cloud_token).status, 401);
}

TEST_F(AuthServiceTest, TheTurnServiceTakesOnlyTheExactCompactRequestAndAnswersItsScript) {
    const std::string access = sign_in()["access_token"].get<std::string>();
    platform::SecretBuffer access_bearer(access);
    const json session = json::parse(
        call(Method::Post, services->base_url() + "/api/native-assistant/v1/session", "{}", &access_bearer).body);
    platform::SecretBuffer capability(session["capability"].get<std::string>());
    const auto turn = [&](const std::string& body, const platform::SecretBuffer* bearer) {
        return call(Method::Post, services->base_url() + "/api/native-assistant/v2/turn", body, bearer);
    };
    // Stops right after "messages": so that each body appends its own array and the closing brace.
    // The turn id t7 set here is what the reply's call ids are built from.
    const std::string head = R"({"protocolVersion":2,"app":"desktop","version":"1.0","conversationId":"c1",)"
                             R"("turnId":"t7","activeDocument":null,"context":{},"messages":)";
    const std::string exact = head + R"([{"role":"user","content":"a\tb\u0001é"},)"
                                     R"({"role":"assistant","content":"","toolCalls":[{"id":"t6/0","name":"command_run",)"
                                     R"("arguments":{"A":1,"a":{"b":[],"c":1.50}}}]},)"
                                     R"({"role":"tool","callId":"t6/0","name":"command_run","result":null}]})";
    // Changes the first match only, so each case differs from the accepted body in one place.
    // `from` must occur in it: otherwise find gives npos and replace throws.
    const auto with = [&](std::string_view from, std::string_view to) {
        std::string s = exact;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    struct Case {
        const char* what;
        std::string body;
        int status;
    };
    const Case cases[] = {
        {"the exact form", exact, 200},
        {"a space between tokens", with(R"("turnId":"t7")", R"("turnId": "t7")"), 400},
        {"members out of order", with(R"("app":"desktop","version":"1.0")", R"("version":"1.0","app":"desktop")"), 400},
        {"free-form keys unsorted", with(R"({"b":[],"c":1.50})", R"({"c":1.50,"b":[]})"), 400},
        {"a key repeated", with(R"("A":1,)", R"("A":1,"A":1,)"), 400},
        {"the version as text", with(R"("protocolVersion":2)", R"("protocolVersion":"2")"), 400},
        {"an undeclared member", with(R"("context":{})", R"("context":{},"extra":1)"), 400},
        {"an escaped solidus", with(R"("1.0")", R"("1\/0")"), 400},
        {"an uppercase escape", with(R"(\u0001)", R"(\u001F)"), 400},
        {"a tab unescaped", with(R"(a\tb)", "a\tb"), 400},
        {"a character escaped", with("\xC3\xA9", R"(\u00e9)"), 400},
        {"a second value", exact + "{}", 400},
    };
    // The order of the cases matters, because the checks below look up the recorded turns by
    // index: 0 is the exact form, 1 the one with a space.
    for (const Case& c : cases) EXPECT_EQ(turn(c.body, &capability).status, c.status) << c.what;
    EXPECT_EQ(turn(exact, &access_bearer).status, 401) << "an access token is no capability";
    EXPECT_EQ(turn(exact, nullptr).status, 401);
    const auto seen = services->counters();
    ASSERT_TRUE(succeeded(seen));
    // Fourteen requests were sent but only the twelve cases are recorded: the two without a valid
    // capability were turned away before being read as turns.
    ASSERT_EQ(seen->assistant_turns.size(), std::size(cases));
    EXPECT_TRUE(seen->assistant_turns[0].valid);
    EXPECT_EQ(seen->assistant_turns[1].reason, "not the compact form");

    // The default: the user's turn gets one hub tool call, a result an answer.
    const std::string user_turn = head + R"([{"role":"user","content":"hi"}]})";
    const json called = json::parse(turn(user_turn, &capability).body);
    // The call id is the request's turn id, a slash and the call's position, so the first call of
    // t7 is t7/0.
    EXPECT_EQ(called["toolCalls"], json::parse(R"([{"id":"t7/0","name":"command_list","arguments":{}}])"));
    EXPECT_EQ(called["execution"], "pending");
    // The last message in this body is a tool result, so the default reply is a final answer with
    // no calls.
    const json answered = json::parse(turn(exact, &capability).body);
    EXPECT_EQ(answered["execution"], "none");
    EXPECT_EQ(answered["toolCalls"], json::array());

    // Each turn takes the next step, so the five requests below must stay in the order of these
    // five entries.
    ASSERT_TRUE(succeeded(services->script_assistant({
        R"({"calls":[{"name":"doc_inspect"},{"name":"command_run","arguments":{"command":"hub.apps.list"}}]})",
        R"({"answer":"x","form":"array","fault":"provider"})",
        R"({"status":429,"error":"slow_down"})",
        R"({"answer":"x","pad_to":65537})",
        R"({"answer":"x","fault":"second_value"})",
    })));
    const json two = json::parse(turn(user_turn, &capability).body);
    EXPECT_EQ(two["toolCalls"][0]["id"], "t7/0");
    EXPECT_EQ(two["toolCalls"][1]["id"], "t7/1");
    EXPECT_EQ(two["toolCalls"][1]["arguments"]["command"], "hub.apps.list");
    const json array = json::parse(turn(user_turn, &capability).body);
    ASSERT_TRUE(array.is_array());
    EXPECT_EQ(array.size(), 8u);
    EXPECT_EQ(array[1], "another-provider");
    const Answer slow = turn(user_turn, &capability);
    EXPECT_EQ(slow.status, 429);
    EXPECT_EQ(json::parse(slow.body)["error"], "slow_down");
    // 65,537 is one byte more than 64 KiB (65,536), and the padded reply has to hit that size
    // exactly.
    EXPECT_EQ(turn(user_turn, &capability).body.size(), 65'537u);
    // Checked as text because the body is an object followed by a second one, which json::parse
    // would reject by throwing.
    const std::string two_values = turn(user_turn, &capability).body;
    EXPECT_TRUE(two_values.ends_with("}{}"));
}

}  // namespace
