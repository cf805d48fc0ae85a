// The page's transcript and the turn history's bookkeeping: assistant items
// and failures, a failure resolved by a successful retry, step labels and
// notes in the history.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "assistant/assistant_records.h"
#include "assistant/chat_transcript.h"
#include "native_auth/turn_protocol.h"

namespace assistant {

inline constexpr std::size_t kMaxStepLabelChars = 256;

// Appends the outcome as an assistant item carrying a copy of `steps`. While
// retrying, the newest unresolved failure is overwritten by a failure, or
// marked resolved before a message is appended.
void append_assistant_message(Transcript& transcript, const std::vector<ActionStep>& steps,
                              ReplyOutcome outcome, bool retrying);

// The longest prefix of at most 256 characters.
std::string clip_label(std::string_view text);

// Appends the note as an assistant message, unless the history is empty or
// already ends with the assistant.
void push_history_note(std::vector<native_auth::TurnMessage>& history, std::string_view note);

// The text without C0 and C1 control characters, cut after `max_chars`
// characters (Unicode scalar values).
std::string sanitize_display_text(std::string_view text, std::size_t max_chars);

}  // namespace assistant
