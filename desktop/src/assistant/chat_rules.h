// The chat column's rules, apart from its drawing (chat_column.h): which
// entries carry Try again and Undo last edit, the Enter key of the composer
// and the input method, and what the requests raised in one repaint do to
// the panel. Also the column's texts and sums.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/assistant_panel.h"
#include "assistant/assistant_records.h"
#include "assistant/page_text.h"
#include "platform/input_method.h"
#include "platform/result.h"

namespace assistant {

inline constexpr std::size_t kMaxMessageBytes = 4096;

inline constexpr TextPair kUserLabel{"YOU", "คุณ"};
inline constexpr TextPair kInterruptedLabel{"REQUEST INTERRUPTED", "คำขอยังไม่สำเร็จ"};
inline constexpr std::string_view kAssistantLabel = "SAVOLI";
inline constexpr TextPair kResolvedNote{"Continued successfully · Previous issue",
                                        "ดำเนินการต่อสำเร็จ · ดูเหตุขัดข้องก่อนหน้า"};
inline constexpr TextPair kTryAgain{"Try again", "ลองอีกครั้ง"};
inline constexpr TextPair kTryAgainNote{"Continues the same request without repeating completed actions",
                                        "ใช้คำขอเดิมและไม่ทำคำสั่งซ้ำ"};
inline constexpr TextPair kCopy{"Copy", "คัดลอก"};
inline constexpr TextPair kCopied{"Copied", "คัดลอกแล้ว"};
inline constexpr TextPair kUndoLastEdit{"Undo last edit", "เลิกทำการแก้ไขล่าสุด"};
inline constexpr TextPair kComposerHint{"Describe what you want to create or change…",
                                        "บอกสิ่งที่อยากสร้างหรือแก้ไข…"};
inline constexpr TextPair kKeyHint{"Enter to send · Shift+Enter for a new line",
                                   "Enter ส่ง · Shift+Enter ขึ้นบรรทัดใหม่"};
inline constexpr TextPair kStop{"Stop", "หยุด"};
inline constexpr TextPair kSend{"Send", "ส่งคำขอ"};
inline constexpr TextPair kTooLong{"This message is too long. Please split it into shorter requests.",
                                   "ข้อความยาวเกินไป กรุณาแบ่งเป็นคำขอสั้นลง"};
inline constexpr TextPair kWorking{"Working", "กำลังดำเนินการ"};
inline constexpr TextPair kActionsTaken{"Actions taken", "ขั้นตอนที่ดำเนินการ"};
inline constexpr TextPair kDoneTag{"Done", "สำเร็จ"};
inline constexpr TextPair kStatusTag{"Status", "สถานะ"};

// The step block's title: working or done, then " · " and the count when
// there are steps.
std::string action_steps_heading(bool working, bool english, std::size_t steps);

// "Undo last edit · " and the target's name.
std::string undo_label(ChatTarget target, bool english);

TranscriptMarks find_transcript_marks(const Transcript& transcript);

// The same, found again only when the transcript changed since last asked.
const TranscriptMarks& transcript_marks(AssistantPanel& panel);

// The buttons of the action row under an assistant entry.
struct MessageActions {
    bool try_again = false;
    bool copy = false;
    bool undo = false;
};
MessageActions message_actions(const AssistantPanel& panel, const TranscriptMarks& marks, std::size_t entry);

// Copy, or Copied under the entry whose text was copied last.
std::string_view copy_label(const AssistantPanel& panel, std::size_t entry);

// One repaint's input as the composer would see it. The window library
// (GLFW 3.3) reports no input-method events: on Windows they come from the
// window's own messages (`ime_events_of`), elsewhere `ime` stays empty.
enum class ImeEventKind { Started, Composition, Ended };
struct ImeEvent {
    ImeEventKind kind = ImeEventKind::Started;
    std::string text;  // the composition text, for Composition
};
struct KeyEvent {
    bool enter = false;  // the Enter key (either one)
    bool pressed = false;
    bool repeat = false;
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool command = false;
};
struct ComposerInput {
    std::vector<ImeEvent> ime;
    std::vector<KeyEvent> keys;
};

// The window's input-method notices as those events. A composition begun
// carries composition text, which the window's message does not give:
// `kWindowComposition` stands for it. So does the Enter the input method
// took, the one that ends a composition; the end ends it.
inline constexpr std::string_view kWindowComposition = "\xE2\x80\xA6";  // U+2026
std::vector<ImeEvent> ime_events_of(std::span<const platform::InputMethodNotice> notices);

// Tracks the input method in `composing`, then, when the composer had
// keyboard focus and nothing is being composed, takes every plain Enter
// press out of `input.keys`. True when one was taken: send is requested.
// Shift+Enter and Enter with another modifier stay for the field.
bool take_send_keys(ComposerInput& input, bool composer_focused, bool& composing);

// The composer text without Unicode White_Space at either end.
std::string_view trimmed_message(std::string_view composer);

// Requests raised while one repaint drew the column.
struct ChatRequests {
    bool retry = false;
    bool undo = false;
    bool send = false;
};

// How the column starts a request; the refusal text on failure.
using StartRequest = std::function<platform::Status<std::string>(AssistantPanel&, RequestKind)>;

// Acts on the repaint's requests in order: Retry, Undo (a refusal replaces
// the status line), then Send while no request runs: a message over 4096
// bytes is refused in the status line; otherwise it becomes the user's
// entry, and a refused start is followed by an interrupted entry. True when
// a message was taken from the composer.
bool act_on_chat_requests(AssistantPanel& panel, const ChatRequests& requests, const StartRequest& start);

// Sums of the column, in points.
inline constexpr float kComposerReserve = 142;
inline constexpr float kMinMessageListHeight = 115;
float message_list_height(float available_height);
// How wide a bubble may be in a column this wide: a user's at most 88 % of
// it (never below 180), an assistant's all of it.
float bubble_max_width(bool from_user, float column_width);
// Its text column inside the 16-point side margins, never below 100.
float bubble_content_width(float bubble_width);

}  // namespace assistant
