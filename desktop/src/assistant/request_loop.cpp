/*
 * Carries out one assistant request against a client whose conversation outlives it.
 * run_assistant_request sets up the session monitor and a scoped client, publishes that client's
 * cancel flag, and passes the request to run_send, run_retry or run_undo. A send refreshes the
 * context, from the hub's inventory or the running editor, and then run_turns alternates service
 * calls and tool runs until there is a message or a failure. The checkpoint keeps a turn that got
 * no valid reply, which is what a retry repeats. An undo goes to the editor without a service
 * turn.
 */
#include "assistant/request_loop.h"

#include <mutex>
#include <utility>
#include <variant>

#include "assistant/hub_context.h"
#include "assistant/transcript.h"
#include "native_auth/editor_peer.h"
#include "native_auth/peer_exchange.h"
#include "platform/utf8.h"

namespace assistant {

namespace na = native_auth;
using platform::json::Value;

namespace {

constexpr std::string_view kUndoCommandArguments = R"({"id":"edit.undo","params":{}})";

ReplyOutcome failed(std::string_view text) { return Failure{std::string(text)}; }

void ask_repaint(const RepaintRequest& repaint) {
    if (repaint) repaint();
}

std::optional<std::size_t> last_user_message(const std::vector<na::TurnMessage>& history) {
    // The index is tested before it is lowered, so an empty history ends the loop at once; with 3
    // messages the body sees 2, 1, 0.
    for (std::size_t i = history.size(); i-- > 0;)
        if (std::holds_alternative<na::UserMessage>(history[i])) return i;
    return std::nullopt;
}

void start_new_conversation(HubChatClient& client) {
    client.history.clear();
    client.executed.clear();
    client.conversation_id = make_unique_id("hub-chat");
}

// A result without a readable flag gives Unknown, not No.
Tristate document_flag(const Value& result) {
    const auto value = bool_member(result, "hasDocument");
    if (!value) return Tristate::Unknown;
    return *value ? Tristate::Yes : Tristate::No;
}

// What one request holds besides the conversation: its monitor, the
// scoped client made from it, and the ends it reports through.
struct RequestRun {
    HubChatClient& client;
    const AssistantRequest& request;
    platform::Sender<AssistantEvent>& events;
    const RepaintRequest& repaint;
    const RequestSeam& seam;
    na::SessionMonitorHandle monitor;
    std::uint64_t gen0 = 0;
    na::ScopedClientHandle scoped;  // released before the monitor handle

    std::optional<std::string> guard() const { return check_assistant_step(client, request, *monitor, gen0); }
    // Returned by reference, so the fallback clock is static and lives on after the request.
    const platform::MonotonicClock& editor_clock() const {
        static const platform::SteadyClock steady;
        return seam.editor_clock != nullptr ? *seam.editor_clock : steady;
    }
};

// Every call makes a new turn id; a retry sends the checkpoint instead and so keeps the id of the
// turn it repeats.
na::TurnRequest new_turn_request(const HubChatClient& client) {
    na::TurnRequest turn;
    turn.app = std::string(chat_target_app_id(client.target));
    turn.version = client.version;
    turn.conversation_id = client.conversation_id;
    turn.turn_id = make_unique_id("hub-turn");
    turn.active_document = client.active_document;
    turn.context = client.context;
    turn.messages = client.history;
    return turn;
}

// The final answer leaves the history as the user's message and the answer:
// the calls and results that led to it are dropped.
ReplyOutcome keep_answer(HubChatClient& client, const std::string& answer) {
    // This append lasts only when the history holds no user message; otherwise the resize below
    // removes it. With user, calls, results the user is at 0, so the size becomes 1, and then 2
    // with the answer.
    client.history.push_back(na::AssistantMessage{answer, {}});
    if (const auto user = last_user_message(client.history)) {
        client.history.resize(*user + 1);
        client.history.push_back(na::AssistantMessage{answer, {}});
    }
    return Message{answer};
}

ReplyOutcome run_turns(RequestRun& run, bool retrying) {
    HubChatClient& client = run.client;
    for (std::size_t turn = 0;;) {
        // The guard runs before the service call and again after it, since what it checks may
        // change while the service answers.
        if (auto stop = run.guard()) return failed(*stop);
        ++turn;
        if (auto refused = apply_history_window(client.history)) return failed(*refused);
        // Only the first turn of a retry repeats the checkpoint; after its reply the history has
        // grown, so later turns are built from it.
        na::TurnRequest request = (retrying && turn == 1) ? *client.checkpoint : new_turn_request(client);
        if (!na::validate_turn_request(request)) return failed(kTurnRequestInvalidText);
        // Saved before the call, so that a failed call or an invalid reply can be retried. When
        // turn 1 ran tools and the call of turn 2 fails, the checkpoint is that of turn 2, and a
        // retry resumes there instead of repeating turn 1.
        client.checkpoint = request;
        (void)run.events.try_send(AssistantEvent{run.request.seq, StatusEvent{std::string(kThinkingText)}});
        ask_repaint(run.repaint);
        auto reply = run.seam.call_turn(*run.scoped, request);
        if (!reply) return failed(kTurnCallFailedText);
        if (auto stop = run.guard()) return failed(*stop);
        if (!na::validate_turn_reply(*reply, request)) return failed(kReplyInvalidText);
        // From here the reply may lead to tool runs, so this turn must not be repeated; the next
        // turn sets its own checkpoint.
        client.checkpoint.reset();
        if (reply->execution == na::Execution::None) return keep_answer(client, reply->answer);

        client.history.push_back(na::AssistantMessage{std::string(), reply->tool_calls});
        const std::vector<packages::AppSnapshot> installed = packages::installed_apps_snapshot();
        const ToolCallsOutcome outcome = run.seam.run_tools(client, run.request, reply->tool_calls, installed,
                                                            run.events, run.repaint, *run.monitor, run.gen0);
        // Waiting for the user ends the request as a message, not a failure, and the calls stay in
        // the history because keep_answer isn't reached.
        if (outcome.pending_user_input) {
            push_history_note(client.history, kPendingUserInputText);
            return Message{std::string(kPendingUserInputText)};
        }
        if (outcome.stop_reason) return failed(*outcome.stop_reason);
        // Tested after the tools ran, so the calls of the last allowed turn are still carried out
        // but no further turn is sent.
        if (turn >= kMaxTurnsPerRequest) return failed(kTurnsUsedUpText);
    }
}

// Reads the editor's open document over a new trusted connection; the
// connection is kept only once the running editor is the installed one.
std::optional<ReplyOutcome> read_editor_context(RequestRun& run, const std::optional<na::ActiveDocument>& remembered,
                                                const std::string& remembered_instance) {
    HubChatClient& client = run.client;
    const packages::AppDescriptor* row = find_target_app(client.target);
    if (row == nullptr) return failed(kNoTargetAppText);
    auto installed = packages::check_app_for_assistant(*row);
    if (!installed) return failed(installed.error().message);
    // The connection stays local until the checks below pass; an early return leaves client.peer
    // as it was.
    auto peer = na::connect_editor_peer(row->id, installed->exe_path, run.monitor, run.editor_clock());
    if (!peer) return failed(peer_unavailable_text(client.target));
    auto reply = na::peer_exchange(*peer, na::PeerMethod::Context, std::nullopt, std::nullopt, &run.request.cancel,
                                   run.editor_clock());
    if (!reply) return failed(peer_not_ready_text(client.target));
    if (reply->app_version != installed->version) return failed(kEditorVersionMismatchText);
    // The conversation goes on only for the same editor instance and, when a document is
    // remembered, the same document identity.
    if (reply->peer_instance != remembered_instance ||
        (remembered && document_identity_changed(reply->active_document.id, reply->active_document.epoch,
                                                 *remembered)))
        start_new_conversation(client);
    client.active_document = reply->active_document;
    client.context = reply->context;
    client.version = reply->app_version;
    client.peer_instance = reply->peer_instance;
    client.has_document = document_flag(reply->result.value());
    summarize_context_snapshot(client, run.request.seq, run.events, reply->result.value());
    client.peer = std::move(*peer);
    return std::nullopt;
}

ReplyOutcome run_send(RequestRun& run, const std::string& text) {
    HubChatClient& client = run.client;
    client.executed.clear();
    const std::vector<packages::AppSnapshot> installed = packages::installed_apps_snapshot();
    const std::optional<na::ActiveDocument> remembered = client.active_document;
    const std::string remembered_instance = client.peer_instance;
    if (run.request.target != client.target) start_new_conversation(client);
    client.target = run.request.target;
    // Cleared before the context is read, so a send that fails there leaves neither an undo nor a
    // retry for the earlier state.
    client.undo_available = false;
    client.checkpoint.reset();
    if (client.target == ChatTarget::Hub) {
        client.peer.reset();
        client.active_document.reset();
        client.context = hub_context(installed);
        client.version = std::string(settings::hub_version);
        client.peer_instance.clear();
        client.has_document = Tristate::Unknown;
        summarize_context_snapshot(client, run.request.seq, run.events, Value::make_null());
    } else if (auto refused = read_editor_context(run, remembered, remembered_instance)) {
        return std::move(*refused);
    }
    push_history_note(client.history, kPreviousStoppedNote);
    // Added after the context was read, because read_editor_context may start a new conversation
    // and empty the history.
    client.history.push_back(na::UserMessage{text});
    return run_turns(run, false);
}

ReplyOutcome run_retry(RequestRun& run) {
    HubChatClient& client = run.client;
    if (!client.checkpoint) return failed(kNothingToRetryText);
    if (run.request.target != client.target) return failed(kRetryContextChangedText);
    client.history = client.checkpoint->messages;
    return run_turns(run, true);
}

ReplyOutcome run_undo(RequestRun& run) {
    HubChatClient& client = run.client;
    if (run.request.target != client.target || client.target == ChatTarget::Hub || !client.undo_available)
        return failed(kNothingToUndoText);
    if (auto stop = run.guard()) return failed(*stop);
    auto arguments = na::parse_free_json(kUndoCommandArguments, kUndoCommandArguments.size());
    if (!arguments) return failed(kUndoFailedText);
    const na::ToolCall call{make_unique_id("hub-undo"), "command_run", std::move(*arguments)};
    if (!client.active_document) return failed(kUndoNoDocumentText);
    if (!client.peer) return failed(kEditorNotConnectedText);
    auto reply = na::peer_execute(*client.peer, call, clone_active_document(*client.active_document),
                                  &run.request.cancel, run.editor_clock());
    if (!reply) return failed(kUndoExchangeFailedText);
    // The undo is meant for the editor whose context the client holds; a reply from a restarted or
    // replaced one is a failure and leaves the stored state unchanged.
    if (reply->peer_instance != client.peer_instance || reply->app_version != client.version)
        return failed(kUndoPeerChangedText);
    const Value& result = reply->result.value();
    // A missing flag counts as failure too, because an empty optional isn't equal to true.
    if (bool_member(result, "ok") != true) {
        const auto text = string_member(result, "error");
        return failed(text ? *text : kUndoFailedText);
    }
    client.active_document = reply->active_document;
    client.context = reply->context;
    summarize_context_snapshot(client, run.request.seq, run.events, result);
    // The same undo can't be asked for twice, and the checkpoint goes because its context predates
    // the undo.
    client.undo_available = false;
    client.checkpoint.reset();
    const std::string name(chat_target_name(client.target));
    if (!client.history.empty()) {
        // The note joins the last answer, so the next turn's messages tell of the undo; a message
        // with tool calls is left as it is.
        if (auto* last = std::get_if<na::AssistantMessage>(&client.history.back()); last && last->tool_calls.empty())
            last->content += "\nผู้ใช้เลิกทำการแก้ไขล่าสุดใน " + name + " แล้ว";
    }
    return Message{"เลิกทำการแก้ไขล่าสุดใน " + name + " แล้ว"};
}

}  // namespace

ReplyOutcome run_assistant_request(HubChatClient& client, const AssistantRequest& request,
                                   platform::Sender<AssistantEvent>& events, const RepaintRequest& repaint,
                                   CancelSlot& cancel_slot, const RequestSeam& seam) {
    auto started = seam.start_monitor ? seam.start_monitor() : na::start_session_monitor();
    if (!started) return failed(kMonitorFailedText);
    // An error above means the monitor didn't start; an empty value here means nobody is signed
    // in.
    if (!started->has_value()) return failed(kNoSignInText);
    RequestRun run{client, request, events, repaint, seam, std::move(**started), 0, nullptr};
    run.gen0 = run.monitor->lease_generation->load();
    if (auto stop = run.guard()) return failed(*stop);
    auto scoped = na::new_scoped_client(run.monitor, na::ScopedService::Assistant);
    if (!scoped) return failed(kNoScopedClientText);
    run.scoped = std::move(*scoped);
    {
        // stop_assistant_request raises this flag from the UI thread under the same mutex.
        std::lock_guard lock(cancel_slot.mutex);
        cancel_slot.flag = run.scoped->cancel;
    }
    return std::visit(
        [&](const auto& kind) -> ReplyOutcome {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, SendMessage>) return run_send(run, kind.text);
            else if constexpr (std::is_same_v<Kind, RetryTurn>) return run_retry(run);
            else return run_undo(run);
        },
        request.kind);
}

// Removes the oldest turns, whole, until the message count and the serialised size both fit. No
// value means the history fits; a text is the reason for refusing it.
std::optional<std::string_view> apply_history_window(std::vector<na::TurnMessage>& history) {
    for (;;) {
        if (history.size() <= kHistoryWindowMessages) {
            const platform::SecretBuffer text = na::serialize_turn_messages(history);
            // The writer copies texts as they are: a text that is not UTF-8
            // would make a body the service cannot read.
            if (!platform::utf8::is_valid(text.view())) return kHistoryUnreadableText;
            if (text.size() <= kHistoryWindowBytes) return std::nullopt;
        }
        const auto last_user = last_user_message(history);
        if (!last_user) return kNoUserMessageText;
        // Only the current turn is left, and it can't be cut, so the request is refused.
        if (*last_user == 0) return kTurnTooLongText;
        // The user message found above lies past index 0, so this search ends. With user, answer,
        // user, calls it stops at 2 and the erase leaves the last two.
        std::size_t next_turn = 1;
        while (!std::holds_alternative<na::UserMessage>(history[next_turn])) ++next_turn;
        history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(next_turn));
    }
}

const packages::AppDescriptor* find_target_app(ChatTarget target) {
    return packages::find_suite_app(chat_target_app_id(target));
}

// For a connection that couldn't be made; peer_not_ready_text covers a connected editor whose
// context exchange failed.
std::string peer_unavailable_text(ChatTarget target) {
    return std::string(chat_target_name(target)) +
           " รุ่นที่เปิดอยู่ยังเชื่อมต่อผู้ช่วยไม่ได้ เปิดหรืออัปเดตแอปแล้วลองใหม่ โดยไม่ต้องปิดงานที่ยังไม่บันทึก";
}

std::string peer_not_ready_text(ChatTarget target) {
    return std::string(chat_target_name(target)) + " ยังไม่พร้อมรับคำสั่ง คุณทำงานในแอปต่อได้";
}

// Either difference is enough: an unchanged id with a new epoch counts as another document.
bool document_identity_changed(std::string_view id, std::string_view epoch, const na::ActiveDocument& stored) {
    return id != stored.id || epoch != stored.epoch;
}

}  // namespace assistant
