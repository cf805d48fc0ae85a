// The tool calls of one turn's reply, carried out in reply order by the hub's
// own commands or by the connected editor, with the request's limits, one
// Step event and one tool message per call. Runs on the worker thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "assistant/assistant_records.h"
#include "assistant/chat_client.h"
#include "native_auth/editor_document.h"
#include "native_auth/session_monitor.h"
#include "packages/installed_state.h"
#include "platform/channel.h"
#include "platform/clock.h"
#include "platform/json.h"

namespace assistant {

// Also the answer of an undo when no editor is connected.
inline constexpr std::string_view kEditorNotConnectedText = "แอปที่เลือกยังไม่เชื่อมต่อ";

struct ToolCallsOutcome {
    std::optional<std::string> stop_reason;  // the request ends with it when set
    bool pending_user_input = false;         // the app waits for the user
};

// Called after the assistant message that carries `calls` was appended to the
// history; `installed` is the snapshot the turn took once.
ToolCallsOutcome run_tool_calls(HubChatClient& client, const AssistantRequest& request,
                                std::span<const native_auth::ToolCall> calls,
                                std::span<const packages::AppSnapshot> installed,
                                platform::Sender<AssistantEvent>& events, const RepaintRequest& repaint,
                                const native_auth::SessionMonitor& monitor, std::uint64_t gen0);
// The same with the editor's exchanges timed on `bridge_clock`.
ToolCallsOutcome run_tool_calls(HubChatClient& client, const AssistantRequest& request,
                                std::span<const native_auth::ToolCall> calls,
                                std::span<const packages::AppSnapshot> installed,
                                platform::Sender<AssistantEvent>& events, const RepaintRequest& repaint,
                                const native_auth::SessionMonitor& monitor, std::uint64_t gen0,
                                const platform::MonotonicClock& bridge_clock);

// The step line of one call with its result: the first rule that applies
// picks the label, which is clipped to 256 characters.
ActionStep tool_call_step(const native_auth::ToolCall& call, const platform::json::Value& result);

}  // namespace assistant
