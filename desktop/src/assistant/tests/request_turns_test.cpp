// Requests whose turns carry tool calls, and the histories they send, over
// HTTPS against the stand-in turn service.
#include <gtest/gtest.h>

#include "assistant/hub_commands.h"
#include "assistant/hub_context.h"
#include "assistant_service_fixture.h"
#include "free_json_text.h"

namespace assistant_test {
namespace {

namespace na = native_auth;
using assistant::RetryTurn;
using assistant::SendMessage;
using History = std::vector<na::TurnMessage>;

// A reply step with `n` calls of the command list.
std::string list_calls(int n, const std::string& name = "command_list") {
    // Starts as an explicit array, so that n = 0 gives an empty list and not null. With n = 2 the
    // step holds two equal calls, each with empty arguments.
    nlohmann::json calls = nlohmann::json::array();
    for (int i = 0; i < n; ++i) calls.push_back({{"name", name}, {"arguments", nlohmann::json::object()}});
    return nlohmann::json{{"calls", calls}}.dump();
}

// Calls that fail at once with a short result, so that many fit the window.
std::string short_calls(int n) { return list_calls(n, "command_run"); }

class RequestTurnsTest : public AssistantServiceTest {};

TEST_F(RequestTurnsTest, AToolTurnThenAnAnswerLeavesTheQuestionAndTheAnswer) {
    // The stand-in's default: one hub tool call, then the answer.
    ASSERT_NO_FATAL_FAILURE(script({}));
    // The first request takes two turns, one that ends in the call and one with the answer, so the
    // second request's turn is the third the service sees.
    TestWorker worker(kAccount, seam());
    const Reply reply = worker.ask(SendMessage{"มีแอปอะไรบ้าง"});
    EXPECT_FALSE(reply.failed()) << reply.text();
    const auto steps = reply.all<assistant::StepEvent>();
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].step.label, "อ่านรายการคำสั่งแล้ว");
    EXPECT_TRUE(steps[0].step.done);
    EXPECT_EQ(reply.all<assistant::StatusEvent>().size(), 2u);  // one per turn

    ASSERT_NO_FATAL_FAILURE(script({answer("ต่อ")}));
    worker.ask(SendMessage{"ต่อไป"});
    const auto seen = turns();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].messages(), 3u);  // question, the calls, their result
    // A call's id is its turn's id, a slash and its position in that turn; the result sent back in
    // the next turn must name the same id.
    EXPECT_EQ(seen[0].turn_id() + "/0", seen[1].body["messages"][2]["callId"]);
    // The calls of the first request are gone from the history.
    ASSERT_EQ(seen[2].messages(), 3u);
    // Once a request is over, its calls and their results are cut out and only the question and
    // the final answer stay, so later requests do not spend the window on them.
    EXPECT_EQ(seen[2].body["messages"][0]["content"], "มีแอปอะไรบ้าง");
    EXPECT_EQ(seen[2].body["messages"][1]["content"], "เรียบร้อยแล้ว");
    EXPECT_FALSE(seen[2].body["messages"][1].contains("toolCalls"));
}

TEST_F(RequestTurnsTest, TheEighthTurnEndingInCallsUsesTheRequestUp) {
    // Eight turns of one call each. The eighth sends 1 + 7 × 2 = 15 messages, well within the
    // window of 28, so it is the number of turns that ends the request.
    ASSERT_NO_FATAL_FAILURE(script(std::vector<std::string>(8, list_calls(1))));
    TestWorker worker(kAccount, seam());
    const Reply reply = worker.ask(SendMessage{"วนไป"});
    EXPECT_EQ(reply.text(), assistant::kTurnsUsedUpText);
    EXPECT_FALSE(reply.finished().retry_available);
    // The last turn's call is still carried out; what is missing is a ninth turn to report its
    // result.
    EXPECT_EQ(reply.all<assistant::StepEvent>().size(), 8u);
    EXPECT_EQ(turns().size(), 8u);
}

// Each turn of four calls adds five messages to the one user message, so the
// window of 28 ends the request at the head of its seventh turn, after 24
// calls: short of the 32 that the record of executed calls allows.
TEST_F(RequestTurnsTest, TheWindowEndsALongRequestBeforeItsCallsRunOut) {
    ASSERT_NO_FATAL_FAILURE(script(std::vector<std::string>(8, short_calls(4))));
    TestWorker worker(kAccount, seam());
    const Reply reply = worker.ask(SendMessage{"ทำเยอะ ๆ"});
    EXPECT_EQ(reply.text(), assistant::kTurnTooLongText);
    EXPECT_FALSE(reply.finished().retry_available);
    const auto steps = reply.all<assistant::StepEvent>();
    // Six turns of four calls each were carried out before the window closed.
    ASSERT_EQ(steps.size(), 24u);
    EXPECT_EQ(steps.back().step.label, assistant::kNoCommandText);  // carried out, and failed
    const auto seen = turns();
    ASSERT_EQ(seen.size(), 6u);
    // The sixth turn sends 1 + 5 × 5 = 26 messages. A seventh would need 31, and since they all
    // belong to the one question there is no older turn to drop.
    EXPECT_EQ(seen.back().messages(), 26u);
}

TEST_F(RequestTurnsTest, OpenAppStartsTheInstalledCopy) {
    // The planted program records its starts, so the test can tell a real launch from a step that
    // only claims one.
    const auto exe = plant_recording_exe(app("kelto"), "1.2.0");
    ASSERT_NO_FATAL_FAILURE(script({
        R"({"calls":[{"name":"command_run","arguments":{"id":"hub.openApp","params":{"appId":"kelto"}}}]})",
        answer("เปิดให้แล้ว")}));
    TestWorker worker(kAccount, seam());
    const Reply reply = worker.ask(SendMessage{"เปิด Kelto"});
    EXPECT_EQ(reply.text(), "เปิดให้แล้ว");
    const auto steps = reply.all<assistant::StepEvent>();
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].step.label, "ส่งคำขอเปิดแอปแล้ว · ยังไม่ได้ยืนยันหน้าโปรแกรมพร้อม");
    EXPECT_EQ(recorded_start(exe).size(), 1u);
    // The hub's context named it installed.
    const auto seen = turns();
    ASSERT_FALSE(seen.empty());
    // Stays false if the app has no row at all, so a missing entry fails the test just as a wrong
    // one does.
    bool listed = false;
    for (const auto& row : seen[0].body["context"]["selection"]["apps"])
        if (row["id"] == "kelto") listed = row["installed"] == true && row["version"] == "1.2.0";
    EXPECT_TRUE(listed);
}

TEST_F(RequestTurnsTest, AStopAroundTheToolCallsEndsTheRequestWithNoTurnToRetry) {
    enum class When { BeforeTheCalls, AfterTheCalls };
    for (const When when : {When::BeforeTheCalls, When::AfterTheCalls}) {
        SCOPED_TRACE(when == When::BeforeTheCalls ? "cancelled before the calls" : "cancelled after the calls");
        ASSERT_NO_FATAL_FAILURE(script({list_calls(2), answer("unused")}));
        const auto before = turns().size();
        const platform::CancelFlag cancel;
        assistant::RequestSeam s = seam();
        // Wraps the real tool run so that the stop lands at a fixed point on either side of it.
        // Raising the flag again afterwards makes no difference in the first case.
        s.run_tools = [cancel, when](auto& client, const auto& request, auto calls, auto installed, auto& events,
                                     const auto& repaint, const auto& monitor, std::uint64_t gen0) {
            if (when == When::BeforeTheCalls) cancel.raise();
            auto outcome = assistant::run_tool_calls(client, request, calls, installed, events, repaint, monitor, gen0);
            cancel.raise();
            return outcome;
        };
        TestWorker worker(kAccount, s);
        worker.send(SendMessage{"สองคำสั่ง"}, ChatTarget::Hub, cancel);
        const Reply reply = worker.collect();
        EXPECT_EQ(reply.text(), assistant::kStepStoppedText);
        // Unlike a stop right after a plain answer, this one leaves nothing to retry, even where
        // the calls were never carried out.
        EXPECT_FALSE(reply.finished().retry_available);
        // Both calls still report a step; stopped ones as not done.
        const auto steps = reply.all<assistant::StepEvent>();
        EXPECT_EQ(steps.size(), 2u);
        if (steps.size() != 2u) continue;
        // Calls that ran before the stop keep their done mark, although the request itself ends
        // with the stopped text in both cases.
        EXPECT_EQ(steps[0].step.done, when == When::AfterTheCalls);
        EXPECT_EQ(steps[1].step.done, when == When::AfterTheCalls);
        EXPECT_EQ(turns().size() - before, 1u);
    }
}

// Histories padded or counted to the window's edges, as the turn sends them.
TEST_F(RequestTurnsTest, TheHistoryWindowDropsTheOldestTurnBeforeTheTurnIsSent) {
    const auto call = [](const std::string& id) {
        return na::ToolCall{id, "command_list", native_auth_test::free_json("{}")};
    };
    // Takes the history by value and adds 2n messages to the copy: 5 + 2 × 11 = 27 for the first
    // history and 4 + 2 × 12 = 28 for the second.
    const auto pairs = [](History h, int n) {
        for (int i = 0; i < n; ++i) {
            h.push_back(na::UserMessage{"q" + std::to_string(i)});
            h.push_back(na::AssistantMessage{"a" + std::to_string(i), {}});
        }
        return h;
    };
    const auto result = native_auth_test::free_json(R"({"ok":true})");
    // 27 before the message: 28 go out whole.
    const History two_calls = pairs({na::UserMessage{"first"}, na::AssistantMessage{"", {call("x/0"), call("x/1")}},
                                     na::ToolMessage{"x/0", "command_list", result},
                                     na::ToolMessage{"x/1", "command_list", result}, na::AssistantMessage{"ok", {}}},
                                    11);
    // 28 before it: the 29 lose their first turn of four.
    const History one_call = pairs({na::UserMessage{"first"}, na::AssistantMessage{"", {call("x/0")}},
                                    na::ToolMessage{"x/0", "command_list", result}, na::AssistantMessage{"ok", {}}},
                                   12);
    // A first turn padded so that, with the message "again", 12,288 or 12,289 bytes go.
    const auto padded = [](std::size_t total) {
        // Measures the serialized size with an empty answer and the coming message in place, then
        // fills the answer with one-byte characters up to `total`. The message is taken off again
        // because the request adds it itself.
        History h{na::UserMessage{std::string(6'000, 'u')}, na::AssistantMessage{"", {}},
                  na::UserMessage{"again"}};
        const std::size_t base = na::serialize_turn_messages(h).size();
        std::get<na::AssistantMessage>(h[1]).content = std::string(total - base, 'a');
        h.pop_back();
        return h;
    };
    struct Case {
        const char* what;
        History before;
        std::size_t sent;
    };
    // Whole turns are dropped, not single messages: 29 messages lose the first turn's four and 25
    // go out. One byte over the size limit costs the padded question and its answer together,
    // which leaves only the new message.
    const Case cases[] = {
        {"28 messages", two_calls, 28},
        {"29 messages", one_call, 25},
        {"12,288 bytes", padded(12'288), 3},
        {"12,289 bytes", padded(12'289), 1},
    };
    // The rows hold only if the histories start at exactly these sizes, so that the new message
    // makes 28 and 29.
    ASSERT_EQ(two_calls.size(), 27u);
    ASSERT_EQ(one_call.size(), 28u);
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(script({answer("ok")}));
        const auto before = turns().size();
        // Calls the request on a client of its own instead of through a worker, because the
        // history has to be planted beforehand.
        assistant::HubChatClient client = assistant::new_hub_chat_client(kAccount);
        client.history = c.before;
        const auto outcome = run(client, SendMessage{"again"});
        EXPECT_TRUE(std::holds_alternative<assistant::Message>(outcome)) << c.what;
        const auto seen = turns();
        EXPECT_EQ(seen.size(), before + 1) << c.what;
        if (seen.size() != before + 1) continue;
        EXPECT_EQ(seen.back().messages(), c.sent) << c.what;
        // Whatever is dropped from the front, the new message must still be the last one sent.
        EXPECT_EQ(seen.back().body["messages"].back()["content"], "again") << c.what;
    }
}

TEST_F(RequestTurnsTest, NoTextTheWorkerSendsHoldsTheCapability) {
    ASSERT_NO_FATAL_FAILURE(script({list_calls(2), answer("ครบ"), R"({"status":401,"error":"invalid_capability"})"}));
    TestWorker worker(kAccount, seam());
    // Braces evaluate their elements from left to right, so the first request takes the calls and
    // the answer and the second meets the 401.
    std::vector<Reply> replies{worker.ask(SendMessage{"hi"}), worker.ask(SendMessage{"again"})};
    const auto seen = turns();
    ASSERT_FALSE(seen.empty());
    const std::string bearer = seen[0].authorization;
    ASSERT_TRUE(bearer.starts_with("Bearer "));
    // Skips the seven characters of "Bearer ", leaving the bare value to search for.
    const std::string capability = bearer.substr(7);
    // An empty string is found at position 0 of any text, so the searches below mean something
    // only for a value that is not empty.
    ASSERT_FALSE(capability.empty());
    for (const Reply& reply : replies) {
        EXPECT_EQ(reply.text().find(capability), std::string::npos);
        for (const auto& step : reply.all<assistant::StepEvent>())
            EXPECT_EQ(step.step.label.find(capability), std::string::npos);
        for (const auto& status : reply.all<assistant::StatusEvent>())
            EXPECT_EQ(status.text.find(capability), std::string::npos);
        for (const auto& snapshot : reply.all<assistant::SnapshotEvent>())
            EXPECT_EQ(snapshot.snapshot.title.find(capability), std::string::npos);
    }
    // The value belongs in the authorization header alone, so the bodies of the turns are searched
    // as well as the texts shown to the user.
    for (const auto& turn : seen) EXPECT_EQ(turn.body.dump().find(capability), std::string::npos);
    // Confirms that a failed request was among the replies searched, so error texts were covered
    // and not only answers.
    EXPECT_TRUE(replies[1].failed());
}

}  // namespace
}  // namespace assistant_test
