// What the assistant page does to its panel besides drawing: taking the
// worker's events of the current request, the New chat and target resets,
// and the sizes of its columns. Pure, so that tables can drive them.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "assistant/assistant_panel.h"

namespace assistant {

// The worker side ended while a request ran; the same words in both languages.
inline constexpr std::string_view kWorkerGoneText = "ผู้ช่วยหยุดตอบ กรุณาลองส่งข้อความใหม่ งานและบัญชีของคุณยังอยู่";

inline constexpr float kWidePageMinWidth = 1040;
inline constexpr float kPaneWidth = 242;
inline constexpr float kPaneReserve = 266;
inline constexpr float kPaneGap = 18;
inline constexpr float kMinColumnSize = 220;
inline constexpr float kChatContentMaxWidth = 860;
inline constexpr std::chrono::milliseconds kBusyPageRepaint{100};

// Applies, in arrival order, every waiting event of the current request and
// discards the rest; never waits. A worker side that is gone drops the link,
// with the worker-gone failure in the transcript when a request was running.
void drain_assistant_events(AssistantPanel& panel);

// One event, applied when it belongs to the current request (a snapshot also
// to the current target); otherwise nothing changes.
void apply_assistant_event(AssistantPanel& panel, AssistantEvent event);

// New chat: an empty conversation with a new worker to come; the language,
// the target and the account stay. Sends no stop (the button is disabled
// while busy).
void apply_new_chat_reset(AssistantPanel& panel);

// Another target was chosen: the request stopped, the conversation cleared;
// the composer text stays.
void apply_target_reset(AssistantPanel& panel);

// The columns for the space below the header, in points.
struct AssistantColumns {
    bool wide = false;  // the workspace pane at the right instead of the strip above
    float pane_width = 0;
    float reserve = 0;
    float chat_width = 0;
    float height = 0;
};

bool is_wide_assistant_page(float available_width);
AssistantColumns size_assistant_columns(bool wide, float available_width, float available_height);

// The chat content's width and its left margin inside a chat column this
// wide: at most 860, centred, the margin rounded to 1/32 point.
struct ChatContentPlace {
    float left_margin = 0;
    float width = 0;
};
ChatContentPlace place_chat_content(float chat_width);

// A repaint after 100 ms while a request runs, besides the worker's own requests.
std::optional<std::chrono::milliseconds> assistant_repaint_delay(const AssistantPanel& panel);

}  // namespace assistant
