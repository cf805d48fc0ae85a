// Runs inside dev/with-secret-service: one assistant turn over HTTPS to the
// stand-in, whose answers the test sets through faults on the turn path.
#include "native_auth/turn_call.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dev_services.h"
#include "freed_memory.h"
#include "local_app_data.h"
#include "native_auth/credential_storage.h"
#include "result_checks.h"
#include "scoped_fixture.h"
#include "stored_sign_in.h"

namespace native_auth {
namespace {

// Answers turn_request() below: same conversation and turn, no active document. A pending reply
// carries its call with an empty answer, and the call id is the turn id followed by a slash and
// the index.
const std::string kReply =
    R"({"protocolVersion":2,"provider":"deepseek","conversationId":"c1","turnId":"t7","activeDocument":null,)"
    R"("answer":"","toolCalls":[{"id":"t7/0","name":"command_list","arguments":{}}],"execution":"pending"})";

TurnRequest turn_request() {
    TurnRequest r;
    r.app = "desktop";
    r.version = "1.0.0";
    r.conversation_id = "c1";
    r.turn_id = "t7";
    // UTF-8 text outside ASCII, three bytes to a character, so the comparison of the sent body
    // covers multi-byte text as well.
    r.messages = {UserMessage{"\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5"}};
    return r;
}

// Gives each test a fresh sign-in and a running monitor, from which client() makes handles. Tests
// set the next answer with answer_once() and then make the call that consumes it.
class TurnCallTest : public native_auth_test::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before services_ is used.
        if (HasFatalFailure()) return;
        // Stored credentials are removed before the new sign-in, so that one left by an earlier
        // run cannot take its place.
        ASSERT_TRUE(succeeded(delete_credentials()));
        ASSERT_NO_FATAL_FAILURE(native_auth_test::sign_in_by_hand(*services_));
        ASSERT_NO_FATAL_FAILURE(monitor_.start());
    }

    // Uses EXPECT because ASSERT needs a function returning void. On failure it returns a null
    // handle, which is why the callers assert the handle before they dereference it.
    ScopedClientHandle client(ScopedService service) {
        auto made = new_scoped_client(monitor_.handle, service);
        EXPECT_TRUE(succeeded(made));
        return made ? std::move(*made) : nullptr;
    }

    // The next turn is answered with this status and body.
    void answer_once(int status, std::string body) {
        // The fault applies to one request on the turn path only. An ASSERT that fails here leaves
        // just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_NO_FATAL_FAILURE(fault({.path = std::string(kAssistantTurnPath), .kind = dev::FaultKind::Status,
                                       .status = status,
                                       .headers = {{"Content-Type", "application/json"}},
                                       .body = std::move(body), .once = true}));
    }

    // Clients are made from its handle, so it must be started first. They are locals of the test
    // bodies and are destroyed before this member.
    native_auth_test::Monitor monitor_;
};

TEST_F(TurnCallTest, PostsTheCompactRequestAndReturnsTheCheckedReply) {
    auto assistant = client(ScopedService::Assistant);
    ASSERT_TRUE(assistant);
    ASSERT_NO_FATAL_FAILURE(answer_once(200, kReply));
    const TurnRequest request = turn_request();
    auto reply = call_assistant_turn(*assistant, request);
    ASSERT_TRUE(succeeded(reply));
    ASSERT_EQ(reply->tool_calls.size(), 1u);
    EXPECT_EQ(reply->tool_calls[0].id, "t7/0");

    const auto sent = counters().requests_to(kAssistantTurnPath);
    // Exactly one request: a silent second attempt would fail here.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    // Serializing the same request again must give the same bytes, so this compares the body on
    // the wire with the serializer's output, byte for byte.
    EXPECT_EQ(sent[0].body, serialize_turn_request(request)->view());
}

TEST_F(TurnCallTest, EachAnswerGivesItsResult) {
    // Trailing spaces are legal JSON white space, so only the size changes. size must not be below
    // the body's length, or the unsigned subtraction wraps.
    const auto padded = [](std::string body, std::size_t size) {
        body.append(size - body.size(), ' ');
        return body;
    };
    std::string other_turn = kReply;
    // With both quotes the search matches only the turnId value; the call id t7/0 has a slash
    // after t7 and stays as it is.
    other_turn.replace(other_turn.find("\"t7\""), 4, "\"t8\"");
    std::string undeclared = kReply;
    undeclared.insert(1, R"("model":"x",)");
    struct Case {
        const char* what;
        int status;
        std::string body;
        std::optional<AuthError> error;  // nullopt: a reply
    };
    // A success body may hold 65,536 bytes and an error body 16,384, each inclusive. The 503 needs
    // no error member, while the 400 and 429 cases take their result from it and become
    // InvalidResponse without one.
    const Case cases[] = {
        {"200 of 65,536 bytes", 200, padded(kReply, 65'536), std::nullopt},
        {"200 of 65,537 bytes", 200, padded(kReply, 65'537), AuthError::InvalidResponse},
        {"a line feed after the reply", 200, kReply + "\n", std::nullopt},
        {"a second value", 200, kReply + "{}", AuthError::InvalidResponse},
        {"an undeclared member", 200, undeclared, AuthError::InvalidResponse},
        {"another turn's reply", 200, other_turn, AuthError::InvalidResponse},
        {"204", 204, "", AuthError::InvalidResponse},
        {"401", 401, R"({"error":"invalid_capability"})", AuthError::AccessDenied},
        {"503", 503, "{}", AuthError::ServiceUnavailable},
        {"429 slow_down", 429, R"({"error":"slow_down"})", AuthError::SlowDown},
        {"429 slow_down in 16,384 bytes", 429, padded(R"({"error":"slow_down"})", 16'384), AuthError::SlowDown},
        {"429 slow_down in 16,385 bytes", 429, padded(R"({"error":"slow_down"})", 16'385), AuthError::InvalidResponse},
        {"429 without the member", 429, "{}", AuthError::InvalidResponse},
        {"400 that is not JSON", 400, "not json", AuthError::InvalidResponse},
        {"400 expired_token", 400, R"({"error":"expired_token"})", AuthError::Expired},
    };
    // One client serves all cases, so a refused answer must leave it usable for the next call.
    auto assistant = client(ScopedService::Assistant);
    ASSERT_TRUE(assistant);
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(answer_once(c.status, c.body));
        auto reply = call_assistant_turn(*assistant, turn_request());
        if (!c.error) {
            EXPECT_TRUE(succeeded(reply)) << c.what;
            continue;
        }
        EXPECT_FALSE(reply) << c.what;
        if (reply) continue;
        EXPECT_EQ(reply.error(), *c.error) << c.what;
    }
}

TEST_F(TurnCallTest, NothingIsSentForARefusedRequestOrACloudClient) {
    auto assistant = client(ScopedService::Assistant);
    auto cloud = client(ScopedService::Cloud);
    ASSERT_TRUE(assistant && cloud);
    TurnRequest blank = turn_request();
    // A single space counts as blank, so the request is refused before it is sent.
    blank.messages = {UserMessage{" "}};
    const auto refused = call_assistant_turn(*assistant, blank);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AuthError::InvalidRequest);
    const auto wrong_client = call_assistant_turn(*cloud, turn_request());
    ASSERT_FALSE(wrong_client);
    EXPECT_EQ(wrong_client.error(), AuthError::InvalidRequest);
    // The counters are read after both calls and cover the making of the clients too. Zero hits on
    // the session path means that no capability was asked for either.
    const auto seen = counters();
    EXPECT_EQ(seen.hits_of(std::string(kAssistantTurnPath)), 0u);
    EXPECT_EQ(seen.hits_of("/api/native-assistant/v1/session"), 0u);
}

TEST_F(TurnCallTest, AnErrorBodyIsZeroedBeforeItIsFreed) {
    if (!native_auth_test::FreedMemoryWatch::available()) GTEST_SKIP() << "no watch on freed memory in this build";
    static constexpr std::string_view kMarker = "Q7errorBodyMarkerZ9";
    auto assistant = client(ScopedService::Assistant);
    ASSERT_TRUE(assistant);
    // The capability first, so that only the turn runs under the watch.
    ASSERT_NO_FATAL_FAILURE(answer_once(503, "{}"));
    (void)call_assistant_turn(*assistant, turn_request());
    // Set before the watch starts, so that the test's own handling of the marker is not counted.
    // The literal must contain kMarker exactly.
    ASSERT_NO_FATAL_FAILURE(answer_once(429, R"({"error":"slow_down","detail":"Q7errorBodyMarkerZ9"})"));
    // These outlive the block below, because the counts can be read only while the watch exists.
    std::size_t leaked = 0;
    std::size_t freed = 0;
    std::optional<AuthError> error;
    {
        native_auth_test::FreedMemoryWatch watch(kMarker);
        auto reply = call_assistant_turn(*assistant, turn_request());
        if (!reply) error = reply.error();
        leaked = watch.blocks_with_marker();
        freed = watch.blocks_freed();
    }
    // An empty optional differs from every error, so an unexpected reply fails here. SlowDown also
    // shows that the body with the marker was really read.
    EXPECT_EQ(error, AuthError::SlowDown);
    EXPECT_GT(freed, 0u);
    EXPECT_EQ(leaked, 0u);
}

}  // namespace
}  // namespace native_auth
