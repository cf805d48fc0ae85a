#include "assistant/tool_calls.h"

#include <gtest/gtest.h>

#include "bridge_testing.h"
#include "free_json_text.h"

#include <functional>
#include <string>
#include <vector>

#include "assistant/hub_commands.h"
#include "native_auth/peer_exchange.h"
#include "platform/sha256.h"
#include "result_checks.h"

namespace assistant {
namespace {

using native_auth::FreeJson;
using native_auth::ToolCall;
using native_auth_test::compact_text;

const std::string kAccount = "emp-4711";
// The longer text is the stop reason and goes to the skipped calls. The shorter one below is the
// step label of the call that is waiting, so the two are not interchangeable.
const std::string kWaiting = "กำลังรอให้คุณเลือกข้อมูลในหน้าต่างของแอป";
const std::string kWaitingLabel = "กำลังรอให้คุณเลือกข้อมูล";
const std::string kStopped = "หยุดคำขอแล้ว";
const std::string kAccountChanged = "บัญชีเปลี่ยนแล้ว หยุดคำสั่งของผู้ช่วย คุณยังทำงานต่อได้";
const std::string kNotAHubCommand = "ผู้ช่วยในศูนย์รวมแอปทำคำสั่งนี้ไม่ได้ เลือก Ravik เพื่อทำงานกับเอกสารที่เปิดอยู่";

using native_auth_test::free_json;

ToolCall call(std::string id, std::string name, std::string_view arguments) {
    return {std::move(id), std::move(name), free_json(arguments)};
}

// The text goes in without JSON escaping, so it must not hold quotes, backslashes or control
// characters. The keys stand in alphabetical order because the results are compared as compact
// text, which comes out in that order.
std::string error_text(const std::string& text) { return R"({"error":")" + text + R"(","ok":false})"; }
std::string skipped_text(const std::string& text) { return R"({"error":")" + text + R"(","ok":false,"skipped":true})"; }

std::string repeated(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// One turn's surroundings: the conversation, the request, the page's end of
// the event channel and a signed-in monitor for the step guard.
struct Turn {
    HubChatClient client = new_hub_chat_client(kAccount);
    AssistantRequest request{SendMessage{"q"}, platform::CancelFlag(), 41, ChatTarget::Hub};
    // Both ends live in the Turn and the channel has no limit, so a run can send its events on the
    // test's own thread before anything reads them.
    platform::Channel<AssistantEvent> channel = platform::make_unbounded_channel<AssistantEvent>();
    int repaints = 0;
    native_auth::SessionMonitorHandle monitor = bridge_test::signed_in_monitor(kAccount);

    ToolCallsOutcome run(const std::vector<ToolCall>& calls,
                         std::span<const packages::AppSnapshot> installed = {}) {
        // Read anew for each run from whichever monitor is in place. A test that replaces the
        // monitor first is thus measured against the new monitor's generation, and the stop it
        // sees comes from the sign-in state and not from a stale number.
        const std::uint64_t gen0 = monitor->lease_generation->load();
        // The stand-in tools' clock: the bridge's budgets are not what these tests are about.
        return run_tool_calls(client, request, calls, installed, channel.sender, [this] { ++repaints; }, *monitor,
                              gen0, bridge_test::tool_clock());
    }

    // "snapshot", or "step <done> <label>", in the order sent; every event
    // must carry the request's seq.
    std::vector<std::string> events() {
        std::vector<std::string> seen;
        // Reading takes the events out, so a second call returns just those sent since the first.
        // Tests use this to drop the events of a preparing run.
        for (auto event = channel.receiver.try_receive(); event.ok(); event = channel.receiver.try_receive()) {
            EXPECT_EQ(event->seq, request.seq);
            if (std::holds_alternative<SnapshotEvent>(event->payload)) {
                seen.push_back("snapshot");
            } else if (const auto* step = std::get_if<StepEvent>(&event->payload)) {
                // done is a bool and is printed as 1 or 0, so "step 0" marks a step that failed,
                // was skipped or still waits.
                seen.push_back("step " + std::to_string(step->step.done) + " " + step->step.label);
            } else {
                // Keeps an unexpected kind of event visible in the list, where it breaks the
                // comparison instead of going unnoticed.
                seen.push_back("other");
            }
        }
        return seen;
    }

    // The tool messages of the history from `from` on, as "callId name result".
    std::vector<std::string> tool_messages(std::size_t from = 0) const {
        std::vector<std::string> out;
        for (std::size_t i = from; i < client.history.size(); ++i) {
            const auto* tool = std::get_if<native_auth::ToolMessage>(&client.history[i]);
            // A message of another kind gets a placeholder and is not left out, so the list keeps
            // one entry per history message and a stray one shows up in the comparison.
            out.push_back(tool ? tool->call_id + " " + tool->name + " " + compact_text(tool->result) : "not a tool message");
        }
        return out;
    }
};

std::string hub_result(const ToolCall& c) {
    // Runs the command directly, with no installed apps and a cancel flag that is not raised,
    // which matches the defaults of Turn::run. The expected text then follows the command list
    // when that grows.
    auto result = run_desktop_command(c, {}, platform::CancelFlag());
    EXPECT_TRUE(succeeded(result));
    return result.ok() ? compact_text(*result) : std::string();
}

TEST(ToolCalls, HubCallsRunInOrderAndAFailingCommandIsNoStop) {
    Turn turn;
    turn.client.undo_available = true;  // nothing here lowers it
    const std::vector<ToolCall> calls = {
        call("t1/0", "command_list", R"({"filter":"openapp"})"),
        call("t1/1", "command_run", R"({"id":"edit.undo","params":{}})"),
        call("t1/2", "doc_inspect", "{}"),
    };
    const ToolCallsOutcome outcome = turn.run(calls);
    EXPECT_EQ(outcome.stop_reason, std::nullopt);
    EXPECT_FALSE(outcome.pending_user_input);

    const std::string inspect =
        R"({"activeDocument":null,"apps":[],"editing":"Only a connected Ravik peer can edit its actual open document; )"
        R"(other apps support launch only.","ok":true,"scope":"desktop"})";
    EXPECT_EQ(turn.tool_messages(), (std::vector<std::string>{
                                        "t1/0 command_list " + hub_result(calls[0]),
                                        "t1/1 command_run " + error_text(kNotAHubCommand),
                                        "t1/2 doc_inspect " + inspect,
                                    }));
    // The snapshots of the batch come first, one per answered call, and the steps follow in call
    // order. The failed command in the middle still has its snapshot and does not hold back the
    // third call.
    EXPECT_EQ(turn.events(), (std::vector<std::string>{
                                 "snapshot", "snapshot", "snapshot",
                                 "step 1 อ่านรายการคำสั่งแล้ว",
                                 "step 0 " + kNotAHubCommand,
                                 "step 1 อ่านงานที่เปิดอยู่แล้ว",
                             }));
    // Three repaints for six events: the count follows the snapshots, and the steps do not add one
    // each.
    EXPECT_EQ(turn.repaints, 3);
    EXPECT_TRUE(turn.client.undo_available);

    // A failed command is recorded like any other, with the digest of its
    // name and arguments in their compact form.
    ASSERT_EQ(turn.client.executed.size(), 3u);
    const ExecutedCommand& failed = turn.client.executed.at("t1/1");
    // The digest covers an array of name and arguments. The call id is left out because it is
    // already the key of the record, which is what lets a repeated id be checked for the same
    // content.
    EXPECT_EQ(failed.digest, platform::sha256_hex(std::string_view(R"(["command_run",{"id":"edit.undo","params":{}}])")));
    EXPECT_EQ(compact_text(failed.result), error_text(kNotAHubCommand));
}

TEST(ToolCalls, RepeatedIdIsAnsweredFromTheRecordOrStopsTheTurn) {
    Turn turn;
    ASSERT_FALSE(turn.run({call("t1/0", "command_list", R"({"enabled_only":true,"filter":"hub.apps"})")}).stop_reason);
    // Marks the record, so an answer taken from it is told apart from a new run.
    turn.client.executed.at("t1/0").result = free_json(R"({"from":"record","ok":true})");
    (void)turn.events();
    // Remembers where the history ends, so the next check sees just the messages of the repeated
    // call.
    const std::size_t before = turn.client.history.size();

    // Keys in another order are the same arguments.
    const ToolCallsOutcome same =
        turn.run({call("t1/0", "command_list", R"({"filter":"hub.apps","enabled_only":true})")});
    EXPECT_EQ(same.stop_reason, std::nullopt);
    EXPECT_EQ(turn.tool_messages(before), (std::vector<std::string>{R"(t1/0 command_list {"from":"record","ok":true})"}));
    // An answer from the record still sends its snapshot and step like a fresh run, so the page
    // shows the repeat too.
    EXPECT_EQ(turn.events(), (std::vector<std::string>{"snapshot", "step 1 อ่านรายการคำสั่งแล้ว"}));
    EXPECT_EQ(turn.client.executed.size(), 1u);

    const std::string mismatch = "รหัสคำสั่งซ้ำแต่ข้อมูลไม่ตรง จึงหยุดรอบนี้";
    const std::size_t middle = turn.client.history.size();
    // The same id now comes with another filter, so the digest differs. Neither the old answer nor
    // a new run would be right for it, and the turn stops there without any snapshot.
    const ToolCallsOutcome other = turn.run({
        call("t1/0", "command_list", R"({"filter":"hub"})"),
        call("t2/1", "doc_inspect", "{}"),
    });
    EXPECT_EQ(other.stop_reason, mismatch);
    EXPECT_FALSE(other.pending_user_input);
    EXPECT_EQ(turn.tool_messages(middle), (std::vector<std::string>{
                                              "t1/0 command_list " + error_text(mismatch),
                                              "t2/1 doc_inspect " + skipped_text(mismatch),
                                          }));
    EXPECT_EQ(turn.events(), (std::vector<std::string>{"step 0 " + mismatch, "step 0 " + mismatch}));
    // The refused call must not overwrite the record: the marked answer stays, and neither id of
    // this run adds an entry.
    EXPECT_EQ(compact_text(turn.client.executed.at("t1/0").result), R"({"from":"record","ok":true})");
    EXPECT_EQ(turn.client.executed.size(), 1u);
}

TEST(ToolCalls, ThirtyThirdDistinctCallStopsWhileRepeatsAreStillAnswered) {
    Turn turn;
    // Eight runs of four calls give 32 distinct ids. The record stays with the client between
    // runs, so the limit counts the calls of all eight together.
    for (int t = 1; t <= 8; ++t) {
        std::vector<ToolCall> calls;
        for (int i = 0; i < 4; ++i) calls.push_back(call("t" + std::to_string(t) + "/" + std::to_string(i), "doc_inspect", "{}"));
        ASSERT_FALSE(turn.run(calls).stop_reason) << t;
    }
    ASSERT_EQ(turn.client.executed.size(), 32u);
    (void)turn.events();

    const std::string used_up = "ครบจำนวนคำสั่งในรอบนี้แล้ว";
    const std::size_t before = turn.client.history.size();
    // The order matters here: t3/2 is already recorded and must be answered although the limit is
    // reached, which means the record is looked up before the count is checked. t9/0 would be the
    // 33rd entry and stops the turn.
    const ToolCallsOutcome outcome = turn.run({call("t3/2", "doc_inspect", "{}"), call("t9/0", "doc_inspect", "{}")});
    EXPECT_EQ(outcome.stop_reason, used_up);
    const auto messages = turn.tool_messages(before);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[0].starts_with(R"(t3/2 doc_inspect {"activeDocument":null)")) << messages[0];
    EXPECT_EQ(messages[1], "t9/0 doc_inspect " + error_text(used_up));
    EXPECT_EQ(turn.events(), (std::vector<std::string>{"snapshot", "step 1 อ่านงานที่เปิดอยู่แล้ว", "step 0 " + used_up}));
    // The refused call leaves no entry, so the record stays at 32.
    EXPECT_EQ(turn.client.executed.count("t9/0"), 0u);
}

TEST(ToolCalls, AStopBeforeACallSkipsEveryLaterOne) {
    struct Case {
        const char* what;
        std::function<void(Turn&)> setup;
        std::string text;
    };
    // Each setup acts before the run, so even the first call must not start. The last row sets
    // both causes at once and expects the page's stop, which fixes the order in which the two are
    // checked.
    const Case cases[] = {
        {"stopped by the page", [](Turn& t) { t.request.cancel.raise(); }, kStopped},
        {"another account", [](Turn& t) { t.monitor = bridge_test::signed_in_monitor("emp-0002"); }, kAccountChanged},
        {"signed out", [](Turn& t) { t.monitor = bridge_test::signed_out_monitor(); }, kAccountChanged},
        {"both", [](Turn& t) {
             t.request.cancel.raise();
             t.monitor = bridge_test::signed_in_monitor("emp-0002");
         }, kStopped},
    };
    for (const Case& c : cases) {
        // A fresh Turn per row is needed because a raised cancel flag or a swapped monitor would
        // carry over to the next one.
        Turn turn;
        c.setup(turn);
        const ToolCallsOutcome outcome =
            turn.run({call("t1/0", "doc_inspect", "{}"), call("t1/1", "command_list", "{}"), call("t1/2", "doc_inspect", "{}")});
        EXPECT_EQ(outcome.stop_reason, c.text) << c.what;
        EXPECT_EQ(turn.tool_messages(), (std::vector<std::string>{
                                            "t1/0 doc_inspect " + error_text(c.text),
                                            "t1/1 command_list " + skipped_text(c.text),
                                            "t1/2 doc_inspect " + skipped_text(c.text),
                                        }))
            << c.what;
        // The round brackets choose the constructor that repeats one text three times. No snapshot
        // is expected, since no call was answered.
        EXPECT_EQ(turn.events(), std::vector<std::string>(3, "step 0 " + c.text)) << c.what;
        EXPECT_TRUE(turn.client.executed.empty()) << c.what;
    }
}

TEST(ToolCalls, ACallWithoutAJsonFormStopsTheTurn) {
    Turn turn;
    const std::string unreadable = "อ่านคำสั่งไม่ได้";
    // The byte FF never occurs in valid UTF-8, so this name cannot be written as JSON. The second
    // call is well formed and is still skipped.
    const ToolCallsOutcome outcome = turn.run({call("t1/0", "doc_\xFF", "{}"), call("t1/1", "doc_inspect", "{}")});
    EXPECT_EQ(outcome.stop_reason, unreadable);
    ASSERT_EQ(turn.client.history.size(), 2u);
    // Starts at 1 to pass over the message with the unreadable name. The size check above already
    // shows that it was added to the history.
    EXPECT_EQ(turn.tool_messages(1), (std::vector<std::string>{"t1/1 doc_inspect " + skipped_text(unreadable)}));
    EXPECT_TRUE(turn.client.executed.empty());
}

TEST(ToolCalls, EditorTargetNeedsADocumentAndAConnection) {
    struct Case {
        bool document;
        std::string text;
    };
    // Neither row connects a peer. In the first, the document and the connection are both missing
    // and the document's text is expected, so the document is checked first. The second adds a
    // document and gets as far as the missing connection.
    const Case cases[] = {{false, "ไม่พบเอกสารของแอปที่เลือก"}, {true, "แอปที่เลือกยังไม่เชื่อมต่อ"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Turn turn;
        turn.client.target = ChatTarget::ImageEditor;
        if (c.document) turn.client.active_document = native_auth::ActiveDocument{"doc-1", "1", "1"};
        const ToolCallsOutcome outcome = turn.run({call("t1/0", "doc_inspect", "{}"), call("t1/1", "doc_inspect", "{}")});
        EXPECT_EQ(outcome.stop_reason, c.text);
        EXPECT_EQ(turn.tool_messages(), (std::vector<std::string>{"t1/0 doc_inspect " + error_text(c.text),
                                                                  "t1/1 doc_inspect " + skipped_text(c.text)}));
        EXPECT_EQ(turn.events(), std::vector<std::string>(2, "step 0 " + c.text));
        EXPECT_TRUE(turn.client.executed.empty());
    }
}

TEST(ToolCallStep, TheFirstRuleThatAppliesPicksTheLabel) {
    struct Case {
        const char* name;
        const char* arguments;
        std::string result;
        std::string label;
        bool done;
    };
    // Labels are cut after 256 letters, not bytes. This letter takes three bytes in UTF-8, so the
    // expected label has 768 bytes, and a cut at byte 256 would fall inside the 86th letter.
    const std::string thai_300 = repeated("ก", 300);
    // The rules in order: a pendingUserInput of exactly true, at the top or inside result, wins
    // whatever ok says. Then, if ok is exactly true, comes launchRequested, then a commandLabel
    // that is not blank and is kept with its spaces, then a text for the command's name or id.
    // Otherwise a string in error is used, even an empty one, and failing that a general failure
    // text. A value of the wrong type counts as absent, and ids are case-sensitive: File.save gets
    // the general text.
    const Case cases[] = {
        {"command_run", "{}", R"({"ok":true,"pendingUserInput":true,"launchRequested":true})", kWaitingLabel, false},
        {"command_run", "{}", R"({"ok":false,"result":{"pendingUserInput":true}})", kWaitingLabel, false},
        {"command_run", "{}", R"({"ok":"yes","pendingUserInput":true,"error":"e"})", kWaitingLabel, false},
        {"command_run", "{}", R"({"ok":true,"launchRequested":true,"commandLabel":"Cut"})",
         "ส่งคำขอเปิดแอปแล้ว · ยังไม่ได้ยืนยันหน้าโปรแกรมพร้อม", true},
        {"doc_inspect", "{}", R"({"ok":true,"launchRequested":"yes","commandLabel":"Cut"})", "Cut", true},
        {"doc_inspect", "{}", "{\"ok\":true,\"commandLabel\":\"  Trim \u3000\"}", "  Trim \u3000", true},
        {"doc_inspect", "{}", R"({"ok":true,"commandLabel":""})", "อ่านงานที่เปิดอยู่แล้ว", true},
        {"command_list", "{}", "{\"ok\":true,\"commandLabel\":\" \u00a0\\t\u3000\"}", "อ่านรายการคำสั่งแล้ว", true},
        {"command_run", R"({"id":"file.newBin"})", R"({"ok":true,"commandLabel":7})", "สร้างโฟลเดอร์ในโปรเจกต์แล้ว", true},
        {"command_run", R"({"id":"edit.undo","params":{}})", R"({"ok":true})", "เลิกทำคำสั่งแล้ว", true},
        {"command_run", R"({"id":"file.save"})", R"({"ok":true,"pendingUserInput":"true"})", "บันทึกงานแล้ว", true},
        {"command_run", R"({"id":"File.save"})", R"({"ok":true})", "แอปดำเนินการคำสั่งแล้ว", true},
        {"command_run", R"({"id":5})", R"({"ok":true})", "แอปดำเนินการคำสั่งแล้ว", true},
        {"command_run", "{}", R"({"error":"the editor said no"})", "the editor said no", false},
        {"doc_inspect", "{}", R"({"ok":false,"error":""})", "", false},
        {"doc_inspect", "{}", R"({"ok":false,"error":3})", "ทำคำสั่งไม่สำเร็จ", false},
        {"doc_inspect", "{}", R"({"ok":1})", "ทำคำสั่งไม่สำเร็จ", false},
        {"doc_inspect", "{}", R"(["ok",true])", "ทำคำสั่งไม่สำเร็จ", false},
        {"doc_inspect", "{}", R"("done")", "ทำคำสั่งไม่สำเร็จ", false},
        {"doc_inspect", "{}", R"({"ok":true,"commandLabel":")" + thai_300 + R"("})", repeated("ก", 256), true},
        {"doc_inspect", "{}", R"({"ok":false,"error":")" + thai_300 + R"("})", repeated("ก", 256), false},
    };
    for (const Case& c : cases) {
        const ActionStep step = tool_call_step(call("t/0", c.name, c.arguments), free_json(c.result).value());
        EXPECT_EQ(step.label, c.label) << c.name << " " << c.arguments << " " << c.result;
        EXPECT_EQ(step.done, c.done) << c.name << " " << c.arguments << " " << c.result;
    }
}

// The conversation connected to the stand-in editor as a Send leaves it:
// trusted peer, its instance and version, its document and context.
class EditorToolCallsTest : public bridge_test::BridgeTest {
protected:
    // A skip or a fatal failure in here keeps the test body from running, so the tests can use the
    // editor and the client's peer without checking them first.
    void SetUp() override {
        BridgeTest::SetUp();
        if (!bridge_test::listener_owners_known) GTEST_SKIP() << bridge_test::no_listener_owner_reason;
        // A fatal failure inside a helper returns from that helper alone. The wrapper makes SetUp
        // stop as well.
        ASSERT_NO_FATAL_FAILURE(make_private_folder());
        bridge_test::StandInEditorOptions options;
        options.account_id = kAccount;
        options.executable = installed_executable();
        auto started = bridge_test::StandInEditor::start(options);
        ASSERT_TRUE(succeeded(started));
        editor.emplace(std::move(*started));
        // Looks for the editor under the same executable it was started with, and uses the Turn's
        // own monitor, so the account matches on both sides.
        auto found = native_auth::connect_editor_peer("ravik", installed_executable(), turn.monitor,
                                                      bridge_test::tool_clock());
        ASSERT_TRUE(succeeded(found));
        // Asks for the context before any call is made. This is the first request the editor logs,
        // which executes_seen relies on.
        auto reply = native_auth::peer_exchange(*found, native_auth::PeerMethod::Context, std::nullopt, std::nullopt,
                                                nullptr, bridge_test::tool_clock());
        ASSERT_TRUE(succeeded(reply));
        HubChatClient& client = turn.client;
        client.target = ChatTarget::VideoEditor;
        // The peer is moved into the client only after the exchange above has used it, because
        // found is empty of its connection afterwards.
        client.peer.emplace(std::move(*found));
        // Instance and version are kept from this first reply. Later replies are compared with
        // them, and a difference stops the turn.
        client.peer_instance = reply->peer_instance;
        client.version = reply->app_version;
        client.active_document = reply->active_document;
        client.context = reply->context;
    }

    // Leaves out the Context request from SetUp. The log must hold at least that line, since the
    // subtraction is unsigned and would wrap on an empty one.
    std::size_t executes_seen() const { return editor->request_lines().size() - 1; }

    // Starts empty because the editor can be made only in SetUp. It is declared before turn, so
    // turn and the client's connection in it are destroyed first.
    std::optional<bridge_test::StandInEditor> editor;
    Turn turn;
};

TEST_F(EditorToolCallsTest, CarriedOutCallTakesTheEditorsDocumentAndResult) {
    editor->fault(R"({"set":{"context":{"title":"Cut project","dirty":true},)"
                  R"("result":{"ok":true,"commandLabel":"ตัดคลิปแล้ว","undoAvailable":true,"hasDocument":false}}})");
    // The keys are given with params first on purpose: the request checked below has id first, so
    // the order in which they were written does not reach the editor.
    const ToolCall cut = call("t1/0", "command_run", R"({"params":{"at":12},"id":"clip.cut"})");
    const ToolCallsOutcome outcome = turn.run({cut});
    EXPECT_EQ(outcome.stop_reason, std::nullopt);
    const std::string result = R"({"commandLabel":"ตัดคลิปแล้ว","hasDocument":false,"ok":true,"undoAvailable":true})";
    EXPECT_EQ(turn.tool_messages(), (std::vector<std::string>{"t1/0 command_run " + result}));
    EXPECT_EQ(turn.events(), (std::vector<std::string>{"snapshot", "step 1 ตัดคลิปแล้ว"}));
    EXPECT_TRUE(turn.client.undo_available);
    // The revision moves from 1 to 2 with the editor's reply, and the next call has to be sent
    // with the new one. The request below still carries 1.
    EXPECT_EQ(turn.client.active_document, (native_auth::ActiveDocument{"doc-1", "1", "2"}));
    EXPECT_EQ(turn.client.context.title, "Cut project");
    EXPECT_EQ(turn.client.context.dirty, true);
    // Follows the hasDocument flag in the result, although the reply also names an active
    // document. The two are kept as separate facts.
    EXPECT_EQ(turn.client.has_document, Tristate::No);

    // The editor was sent the call and the document as they stood.
    const auto lines = editor->request_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find(R"("activeDocument":{"id":"doc-1","epoch":"1","revision":"1"},)"
                            R"("call":{"id":"t1/0","name":"command_run","arguments":{"id":"clip.cut","params":{"at":12}}}})"),
              std::string::npos)
        << lines[1];

    // The same call again is answered from the record, not run twice.
    editor->clear();
    const ToolCallsOutcome again = turn.run({cut});
    EXPECT_EQ(again.stop_reason, std::nullopt);
    EXPECT_EQ(turn.tool_messages(1), (std::vector<std::string>{"t1/0 command_run " + result}));
    EXPECT_EQ(turn.events(), (std::vector<std::string>{"snapshot", "step 1 ตัดคลิปแล้ว"}));
    // The count proves it: the repeated call gave the same message and step, yet the editor still
    // saw a single execute request.
    EXPECT_EQ(executes_seen(), 1u);
}

TEST_F(EditorToolCallsTest, WaitingForTheUserSkipsTheRestOfTheTurn) {
    // The flag sits inside the inner result and ok is true, so the call itself succeeded. It must
    // still end the turn, because the user has to choose something in the app first.
    editor->fault(R"({"set":{"result":{"ok":true,"result":{"pendingUserInput":true}}}})");
    const ToolCallsOutcome outcome = turn.run({
        call("t1/0", "command_run", R"({"id":"file.export","params":{}})"),
        call("t1/1", "command_run", R"({"id":"file.save","params":{}})"),
        call("t1/2", "doc_inspect", "{}"),
    });
    EXPECT_TRUE(outcome.pending_user_input);
    EXPECT_EQ(outcome.stop_reason, kWaiting);
    // Unlike the other stops, the first call keeps the editor's own result, and only the two later
    // ones carry the waiting text.
    EXPECT_EQ(turn.tool_messages(), (std::vector<std::string>{
                                        R"(t1/0 command_run {"ok":true,"result":{"pendingUserInput":true}})",
                                        "t1/1 command_run " + skipped_text(kWaiting),
                                        "t1/2 doc_inspect " + skipped_text(kWaiting),
                                    }));
    EXPECT_EQ(turn.events(), (std::vector<std::string>{"snapshot", "step 0 " + kWaitingLabel, "step 0 " + kWaiting,
                                                       "step 0 " + kWaiting}));
    // The later calls never reached the editor. The waiting call did and stays in the record, so
    // its id would be answered from there.
    EXPECT_EQ(executes_seen(), 1u);
    EXPECT_EQ(turn.client.executed.size(), 1u);
}

TEST_F(EditorToolCallsTest, AnEditorThatFailsOrChangedStopsTheTurn) {
    const std::string silent = "แอปไม่ตอบหรือบริบทเปลี่ยนแล้ว หยุดรอบนี้ กรุณาตรวจงานในแอปที่เลือก";
    const std::string changed = "แอปเปลี่ยนโปรเซสหรือรุ่นแล้ว จึงหยุดรอบนี้";
    struct Case {
        const char* what;
        const char* fault;
        std::function<void(HubChatClient&)> setup;
        std::string text;
    };
    // The second row changes what the client remembers and the third what the editor reports. Both
    // lead to the same text, since either side of the comparison may differ.
    const Case cases[] = {
        {"connection closed", R"({"kind":"close"})", [](HubChatClient&) {}, silent},
        {"another instance", "{}", [](HubChatClient& c) { c.peer_instance = "instance-before"; }, changed},
        {"another version", R"({"set":{"appVersion":"1.4.1"}})", [](HubChatClient&) {}, changed},
    };
    for (const Case& c : cases) {
        // The rows share one connected client, so the instance is saved here and put back at the
        // end. Without that, the value from the second row would decide the third one as well.
        const std::string instance = turn.client.peer_instance;
        const auto document = turn.client.active_document;
        const std::size_t before = turn.client.history.size();
        editor->fault(c.fault);
        c.setup(turn.client);
        const ToolCallsOutcome outcome =
            turn.run({call("t1/0", "doc_inspect", "{}"), call("t1/1", "command_run", R"({"id":"file.save","params":{}})")});
        EXPECT_EQ(outcome.stop_reason, c.text) << c.what;
        EXPECT_EQ(turn.tool_messages(before), (std::vector<std::string>{"t1/0 doc_inspect " + error_text(c.text),
                                                                        "t1/1 command_run " + skipped_text(c.text)}))
            << c.what;
        EXPECT_EQ(turn.events(), std::vector<std::string>(2, "step 0 " + c.text)) << c.what;
        // Nothing is recorded for a failed exchange. This also lets each row use the id t1/0 again
        // without being answered from an earlier row.
        EXPECT_TRUE(turn.client.executed.empty()) << c.what;
        // The document from before the call is kept: a reply that is missing or comes from a
        // changed app must not update the conversation.
        EXPECT_EQ(turn.client.active_document, document) << c.what;
        EXPECT_FALSE(turn.client.undo_available) << c.what;
        turn.client.peer_instance = instance;
        editor->clear();
    }
    // One request per row: the first call was sent each time, even with the wrong instance,
    // because that shows only in the reply. The skipped second calls sent nothing.
    EXPECT_EQ(executes_seen(), 3u);
}

}  // namespace
}  // namespace assistant
