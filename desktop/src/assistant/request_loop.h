// One assistant request carried out on the worker thread against its
// conversation: a new message with its turns and tool calls, a retry of the
// turn that got no valid reply, or an undo in the connected editor. Every
// outcome is an answer or a failure text for the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/assistant_records.h"
#include "assistant/chat_client.h"
#include "assistant/tool_calls.h"
#include "native_auth/auth_error.h"
#include "native_auth/editor_document.h"
#include "native_auth/scoped_client.h"
#include "native_auth/session_monitor.h"
#include "native_auth/turn_protocol.h"
#include "packages/app_table.h"
#include "packages/installed_state.h"
#include "platform/channel.h"
#include "platform/clock.h"
#include "platform/result.h"

namespace assistant {

inline constexpr std::size_t kMaxTurnsPerRequest = 8;
inline constexpr std::size_t kHistoryWindowMessages = 28;
inline constexpr std::size_t kHistoryWindowBytes = 12'288;

inline constexpr std::string_view kMonitorFailedText = "ผู้ช่วยยังเข้าถึงบัญชี Savoli ไม่ได้ คุณทำงานต่อได้";
inline constexpr std::string_view kNoSignInText = "ผู้ช่วยยังยืนยันบัญชีไม่ได้ คุณทำงานต่อได้";
inline constexpr std::string_view kNoScopedClientText = "ยังเชื่อมต่อผู้ช่วยไม่ได้ คุณทำงานต่อได้";
inline constexpr std::string_view kNothingToRetryText = "ไม่มีคำขอที่ส่งซ้ำได้";
inline constexpr std::string_view kRetryContextChangedText = "บริบทเปลี่ยนแล้ว กรุณาส่งคำขอใหม่";
inline constexpr std::string_view kNothingToUndoText = "ไม่มีการแก้ไขล่าสุดในแอปที่เลือกให้เลิกทำ";
inline constexpr std::string_view kUndoNoDocumentText = "ไม่พบเอกสารที่เชื่อมต่อ";
inline constexpr std::string_view kUndoExchangeFailedText = "งานเปลี่ยนหรือแอปไม่ตอบ กรุณาตรวจงานในแอปที่เลือก";
inline constexpr std::string_view kUndoPeerChangedText = "แอปที่เชื่อมต่อเปลี่ยนแล้ว จึงไม่ทำคำสั่งต่อ";
inline constexpr std::string_view kUndoFailedText = "เลิกทำไม่สำเร็จ";
inline constexpr std::string_view kNoTargetAppText = "ไม่พบแอปที่เลือก";
inline constexpr std::string_view kEditorVersionMismatchText =
    "แอปที่เปิดอยู่ไม่ตรงกับรุ่นที่ติดตั้ง กรุณาตรวจแอปที่เปิดอยู่";
inline constexpr std::string_view kHistoryUnreadableText = "อ่านประวัติไม่ได้";
inline constexpr std::string_view kNoUserMessageText = "ไม่พบคำขอ";
inline constexpr std::string_view kTurnTooLongText =
    "ข้อมูลคำสั่งในรอบนี้ยาวเกินไป กรุณาขอเฉพาะคำสั่งหรือส่วนงานที่ต้องการ ผลที่ทำไปแล้วจะไม่ถูกเรียกซ้ำอัตโนมัติ";
inline constexpr std::string_view kTurnRequestInvalidText = "ข้อมูลแชตไม่ตรงกับบริบท กรุณาเริ่มข้อความใหม่";
inline constexpr std::string_view kTurnCallFailedText =
    "ติดต่อ DeepSeek ไม่ได้ กดลองใหม่ได้ งานและบัญชีของคุณยังอยู่ตามเดิม";
inline constexpr std::string_view kReplyInvalidText = "คำตอบไม่ตรงกับคำขอ จึงไม่ได้ทำคำสั่ง";
inline constexpr std::string_view kTurnsUsedUpText = "ครบจำนวนขั้นตอนในรอบนี้แล้ว กรุณาตรวจงานก่อนส่งคำขอถัดไป";
inline constexpr std::string_view kPendingUserInputText =
    "เปิดหน้าต่างในแอปที่เลือกให้คุณดำเนินการแล้ว ยังไม่ได้ยืนยันว่าบันทึกงานสำเร็จ";
inline constexpr std::string_view kPreviousStoppedNote = "คำขอก่อนหน้าหยุดแล้ว";
inline constexpr std::string_view kThinkingText = "DeepSeek กำลังคิด…";

using MonitorStart =
    std::function<platform::Result<std::optional<native_auth::SessionMonitorHandle>, native_auth::AuthError>()>;
using TurnCall = std::function<platform::Result<native_auth::TurnReply, native_auth::AuthError>(
    native_auth::ScopedClient&, const native_auth::TurnRequest&)>;
using ToolCallRunner = std::function<ToolCallsOutcome(
    HubChatClient&, const AssistantRequest&, std::span<const native_auth::ToolCall>,
    std::span<const packages::AppSnapshot>, platform::Sender<AssistantEvent>&, const RepaintRequest&,
    const native_auth::SessionMonitor&, std::uint64_t)>;

// What a request reaches the world through. The real one starts the session
// monitor, calls the turn service and runs the tool calls; a test gives its
// own monitor clock, or a turn call that does what the service cannot.
// `editor_clock` times the editor exchanges of a request's own (the context
// read and the undo); none is the system's clock.
struct RequestSeam {
    MonitorStart start_monitor;
    TurnCall call_turn;
    ToolCallRunner run_tools;
    const platform::MonotonicClock* editor_clock = nullptr;
};

// Carries out one request; the answer as a Message, any failure as a
// Failure. Fills `cancel_slot` with its scoped client's flag; the thread body
// empties it.
ReplyOutcome run_assistant_request(HubChatClient& client, const AssistantRequest& request,
                                   platform::Sender<AssistantEvent>& events, const RepaintRequest& repaint,
                                   CancelSlot& cancel_slot, const RequestSeam& seam);

// Drops whole turns from the front until at most 28 messages remain whose
// compact form is at most 12,288 bytes; the failure text when it cannot.
std::optional<std::string_view> apply_history_window(std::vector<native_auth::TurnMessage>& history);

// The catalog row of an editor target; none for the hub.
const packages::AppDescriptor* find_target_app(ChatTarget target);

std::string peer_unavailable_text(ChatTarget target);
std::string peer_not_ready_text(ChatTarget target);

// Another document, not merely a newer revision of the stored one.
bool document_identity_changed(std::string_view id, std::string_view epoch,
                               const native_auth::ActiveDocument& stored);

}  // namespace assistant
