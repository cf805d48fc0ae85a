/*
 * Carries out the tool calls of one reply in two passes. The first pass runs the calls in order,
 * on the hub or in the connected editor, and keeps one result for each; once a stop reason is set,
 * the remaining calls get a skipped result without being tried. The second pass turns each result
 * into a step event and a tool message in the history. Both passes work on the same client, whose
 * record of executed calls lets a repeated call be answered without running it again.
 */
#include "assistant/tool_calls.h"

#include <utility>
#include <vector>

#include "assistant/hub_commands.h"
#include "assistant/transcript.h"
#include "native_auth/peer_exchange.h"
#include "native_auth/text_checks.h"
#include "platform/json.h"
#include "platform/secret.h"
#include "platform/sha256.h"
#include "platform/utf8.h"

namespace assistant {

using native_auth::FreeJson;
using native_auth::ToolCall;
using platform::SecretBuffer;
using platform::json::Member;
using platform::json::Value;

namespace {

// Compared with the number of stored results, not with the calls in one reply. With 32 stored, the
// next new id stops the turn, while a repeat of a stored call is still answered.
constexpr std::size_t kMaxExecutedCalls = 32;

constexpr std::string_view kUnreadableCallText = "อ่านคำสั่งไม่ได้";
constexpr std::string_view kRepeatedIdText = "รหัสคำสั่งซ้ำแต่ข้อมูลไม่ตรง จึงหยุดรอบนี้";
constexpr std::string_view kCallsUsedUpText = "ครบจำนวนคำสั่งในรอบนี้แล้ว";
constexpr std::string_view kNoEditorDocumentText = "ไม่พบเอกสารของแอปที่เลือก";
constexpr std::string_view kEditorSilentText = "แอปไม่ตอบหรือบริบทเปลี่ยนแล้ว หยุดรอบนี้ กรุณาตรวจงานในแอปที่เลือก";
constexpr std::string_view kEditorChangedText = "แอปเปลี่ยนโปรเซสหรือรุ่นแล้ว จึงหยุดรอบนี้";
constexpr std::string_view kWaitingForUserText = "กำลังรอให้คุณเลือกข้อมูลในหน้าต่างของแอป";

constexpr std::string_view kWaitingLabel = "กำลังรอให้คุณเลือกข้อมูล";
constexpr std::string_view kLaunchLabel = "ส่งคำขอเปิดแอปแล้ว · ยังไม่ได้ยืนยันหน้าโปรแกรมพร้อม";
constexpr std::string_view kInspectLabel = "อ่านงานที่เปิดอยู่แล้ว";
constexpr std::string_view kCommandListLabel = "อ่านรายการคำสั่งแล้ว";
constexpr std::string_view kNewBinLabel = "สร้างโฟลเดอร์ในโปรเจกต์แล้ว";
constexpr std::string_view kUndoLabel = "เลิกทำคำสั่งแล้ว";
constexpr std::string_view kSaveLabel = "บันทึกงานแล้ว";
constexpr std::string_view kCarriedOutLabel = "แอปดำเนินการคำสั่งแล้ว";
constexpr std::string_view kFailedLabel = "ทำคำสั่งไม่สำเร็จ";

// {"error": text, "ok": false}, and "skipped" for a call never tried.
FreeJson error_result(std::string_view text, bool skipped) {
    std::vector<Member> members;
    members.push_back(Member{SecretBuffer(std::string_view("error")), Value::make_string(text)});
    members.push_back(Member{SecretBuffer(std::string_view("ok")), Value::make_bool(false)});
    if (skipped) members.push_back(Member{SecretBuffer(std::string_view("skipped")), Value::make_bool(true)});
    return FreeJson(Value::make_object(std::move(members)));
}

// Top level, or inside the member "result" that editors wrap answers in.
bool waits_for_user(const Value& result) {
    // Comparing the optional with true makes a missing flag count as not waiting.
    if (bool_member(result, "pendingUserInput") == true) return true;
    const Value* inner = result.find("result");
    return inner != nullptr && bool_member(*inner, "pendingUserInput") == true;
}

// Name and arguments as a compact two-element array; none when the call
// holds text that is not UTF-8 and so has no JSON form.
std::optional<std::string> call_digest(const ToolCall& call) {
    SecretBuffer out;
    // The name is part of the digest, so an id reused for another command with equal arguments
    // does not match. The array form keeps the name apart from the arguments.
    platform::json::Writer(out).begin_array().string(call.name).value(call.arguments.value()).end_array();
    // Must come before hashing: the caller treats an empty digest as an unreadable call and stops
    // the turn before anything is run.
    if (!platform::utf8::is_valid(out.view())) return std::nullopt;
    return platform::sha256_hex(out.view());
}

std::string_view success_label(const ToolCall& call, const Value& result) {
    // The order matters: a requested launch has its own text, then a label supplied in the result
    // wins over the fixed ones unless it is blank. Only after that do the call's name and the id
    // in its arguments decide.
    if (bool_member(result, "launchRequested") == true) return kLaunchLabel;
    if (const auto label = string_member(result, "commandLabel"); label && native_auth::has_non_white_space(*label))
        return *label;
    if (call.name == "doc_inspect") return kInspectLabel;
    if (call.name == "command_list") return kCommandListLabel;
    // An absent id equals none of the strings below, so such a call gets the general label.
    const auto command = string_member(call.arguments.value(), "id");
    if (command == "file.newBin") return kNewBinLabel;
    if (command == "edit.undo") return kUndoLabel;
    if (command == "file.save") return kSaveLabel;
    return kCarriedOutLabel;
}

using CallResult = platform::Result<FreeJson, std::string>;

CallResult stop_with(std::string_view text) { return platform::fail(std::string(text)); }

// One call in the connected editor's open document; a failure stops the turn.
CallResult run_in_editor(HubChatClient& client, const AssistantRequest& request, const ToolCall& call,
                         platform::Sender<AssistantEvent>& events, const platform::MonotonicClock& clock) {
    // The document is checked before the connection, so when both are missing the user reads about
    // the document.
    if (!client.active_document) return stop_with(kNoEditorDocumentText);
    if (!client.peer) return stop_with(kEditorNotConnectedText);
    auto reply = native_auth::peer_execute(*client.peer, call, *client.active_document, &request.cancel, clock);
    if (!reply) return stop_with(kEditorSilentText);
    // Compared before any client state is replaced, so a document or context reported by a
    // different process or version is never taken over.
    if (reply->peer_instance != client.peer_instance || reply->app_version != client.version)
        return stop_with(kEditorChangedText);
    // The next editor call is sent with this document, so it follows on from the state that this
    // reply reported.
    client.active_document = std::move(reply->active_document);
    client.context = std::move(reply->context);
    // Has to read the result before the return below moves it away.
    summarize_context_snapshot(client, request.seq, events, reply->result.value());
    return std::move(reply->result);
}

// One call of the hub's own commands; a failing command is an answer for
// the service, not a stop.
FreeJson run_on_hub(HubChatClient& client, const AssistantRequest& request, const ToolCall& call,
                    std::span<const packages::AppSnapshot> installed, platform::Sender<AssistantEvent>& events) {
    auto outcome = run_desktop_command(call, installed, request.cancel);
    // The error carries no "skipped", because the command was tried. The caller stores it like a
    // success, so repeating the call gives the same error again without a second run.
    FreeJson result = outcome ? std::move(outcome).value() : error_result(outcome.error(), false);
    summarize_context_snapshot(client, request.seq, events, result.value());
    return result;
}

// Shared by all calls of the first pass. A set stop_reason is what makes first_pass skip the calls
// after it.
struct TurnState {
    std::optional<std::string> stop_reason;
    bool pending_user_input = false;
};

// The result of one call in the first pass; a stop sets the turn's reason.
FreeJson first_pass(HubChatClient& client, const AssistantRequest& request, const ToolCall& call,
                    std::span<const packages::AppSnapshot> installed, platform::Sender<AssistantEvent>& events,
                    const native_auth::SessionMonitor& monitor, std::uint64_t gen0, const platform::MonotonicClock& clock,
                    TurnState& turn) {
    if (turn.stop_reason) return error_result(*turn.stop_reason, true);
    // Answers the call that caused the stop. It is not marked as skipped, unlike the calls that
    // follow it.
    auto stop = [&turn](std::string_view text) {
        turn.stop_reason = std::string(text);
        return error_result(text, false);
    };
    // Repeated for each call, because the request or the session may have changed while the
    // previous call ran.
    if (auto guard = check_assistant_step(client, request, monitor, gen0)) return stop(*guard);
    auto digest = call_digest(call);
    if (!digest) return stop(kUnreadableCallText);
    // The same id with the same digest is a repeat and gets the stored result, so a command with
    // side effects does not run twice. The same id with another digest is ambiguous and stops the
    // turn.
    if (const auto done = client.executed.find(call.id); done != client.executed.end()) {
        if (done->second.digest != *digest) return stop(kRepeatedIdText);
        // A copy, so the stored result stays available for further repeats.
        FreeJson stored = done->second.result;
        summarize_context_snapshot(client, request.seq, events, stored.value());
        return stored;
    }
    // Placed after the lookup so that repeats are answered even when the limit is reached.
    if (client.executed.size() >= kMaxExecutedCalls) return stop(kCallsUsedUpText);
    FreeJson result;
    if (client.target == ChatTarget::Hub) {
        result = run_on_hub(client, request, call, installed, events);
    } else {
        auto carried = run_in_editor(client, request, call, events, clock);
        // Returns before the call is stored, so an editor call that stopped the turn leaves no
        // result to repeat.
        if (!carried) return stop(carried.error());
        result = std::move(carried).value();
    }
    // The map gets its own copy of the result. A result that waits for the user is stored too, so
    // repeating that call reports the waiting again.
    client.executed[call.id] = ExecutedCommand{std::move(*digest), result};
    return result;
}

}  // namespace

// Waiting outranks success: {"ok": true, "pendingUserInput": true} gives the waiting label and a
// step that is not done. A skipped call has "ok" false and an "error", so its step shows the stop
// reason.
ActionStep tool_call_step(const ToolCall& call, const Value& result) {
    const std::optional<bool> ok = bool_member(result, "ok");
    const bool waiting = waits_for_user(result);
    if (ok && waiting) return {std::string(kWaitingLabel), false};
    if (ok == true) return {clip_label(success_label(call, result)), true};
    if (waiting) return {std::string(kWaitingLabel), false};
    if (const auto error = string_member(result, "error")) return {clip_label(*error), false};
    return {std::string(kFailedLabel), false};
}

ToolCallsOutcome run_tool_calls(HubChatClient& client, const AssistantRequest& request,
                                std::span<const native_auth::ToolCall> calls,
                                std::span<const packages::AppSnapshot> installed,
                                platform::Sender<AssistantEvent>& events, const RepaintRequest& repaint,
                                const native_auth::SessionMonitor& monitor, std::uint64_t gen0) {
    // Passed on by reference, so it has to live until the call below returns.
    const platform::SteadyClock clock;
    return run_tool_calls(client, request, calls, installed, events, repaint, monitor, gen0, clock);
}

ToolCallsOutcome run_tool_calls(HubChatClient& client, const AssistantRequest& request,
                                std::span<const native_auth::ToolCall> calls,
                                std::span<const packages::AppSnapshot> installed,
                                platform::Sender<AssistantEvent>& events, const RepaintRequest& repaint,
                                const native_auth::SessionMonitor& monitor, std::uint64_t gen0,
                                const platform::MonotonicClock& bridge_clock) {
    TurnState turn;
    std::vector<FreeJson> results;
    results.reserve(calls.size());
    for (const ToolCall& call : calls) {
        FreeJson result = first_pass(client, request, call, installed, events, monitor, gen0, bridge_clock, turn);
        // Waiting is a valid result but still ends the turn. With three calls of which the second
        // waits, the first keeps its result, the second keeps the waiting one, and the third is
        // answered as skipped with the waiting text. The history still gets three tool messages.
        if (waits_for_user(result.value())) {
            turn.pending_user_input = true;
            turn.stop_reason = std::string(kWaitingForUserText);
        }
        results.push_back(std::move(result));
    }
    // Every call gets its step and its tool message, so the history stays a
    // complete exchange even when the turn stopped part way.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const ToolCall& call = calls[i];
        // A reference into results, valid for the label and the undo check only until the result
        // is moved into the history below.
        const Value& result = results[i].value();
        // Only ever set here; a later result without the flag does not take the undo away.
        if (bool_member(result, "undoAvailable") == true) client.undo_available = true;
        (void)events.try_send(AssistantEvent{request.seq, StepEvent{tool_call_step(call, result)}});
        // The callback may be empty. It runs after the event was offered to the channel, so a
        // repaint can already find the step.
        if (repaint) repaint();
        client.history.emplace_back(native_auth::ToolMessage{call.id, call.name, std::move(results[i])});
    }
    return {std::move(turn.stop_reason), turn.pending_user_input};
}

}  // namespace assistant
