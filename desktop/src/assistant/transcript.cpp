/*
 * Adds the outcome of a turn to the transcript and prepares text for display and history. A retry
 * first looks for the newest open failure, and whether the new outcome is a failure decides if
 * that entry is overwritten or resolved. Both text functions share one loop that counts characters
 * and differ only in which characters they keep.
 */
#include "assistant/transcript.h"

#include "platform/utf8.h"

namespace assistant {

namespace {

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

const std::string& outcome_text(const ReplyOutcome& outcome) {
    if (const auto* message = std::get_if<Message>(&outcome)) return message->text;
    return std::get<Failure>(outcome).text;
}

// Copies characters that `keep` accepts until `max_chars` are copied.
template <class Keep>
std::string copy_characters(std::string_view text, std::size_t max_chars, Keep keep) {
    std::string out;
    std::size_t copied = 0;
    for (std::size_t pos = 0; pos < text.size() && copied < max_chars;) {
        // Invalid bytes and rejected characters are passed over without counting towards the
        // limit.
        const auto decoded = platform::utf8::decode(text, pos);
        if (decoded.valid && keep(decoded.code_point)) {
            out.append(text.substr(pos, decoded.length));
            ++copied;
        }
        pos += decoded.length;
    }
    return out;
}

}  // namespace

void append_assistant_message(Transcript& transcript, const std::vector<ActionStep>& steps,
                              ReplyOutcome outcome, bool retrying) {
    const bool failure = std::holds_alternative<Failure>(outcome);
    if (retrying) {
        // Counts down from the last index to 0 without the unsigned index wrapping inside the
        // loop; an empty transcript skips it.
        for (std::size_t entry = transcript.size(); entry-- > 0;) {
            if (!transcript[entry].is_error || transcript[entry].resolved) continue;
            ChatItem& item = transcript.edit(entry);
            // The entry stays open with its new text, so the next retry finds it again.
            if (failure) {
                item.text = outcome_text(outcome);
                item.steps = steps;
                return;
            }
            item.resolved = true;
            break;
        }
    }
    transcript.push_back(ChatItem{outcome_text(outcome), steps, false, failure, false});
}

std::string clip_label(std::string_view text) {
    return copy_characters(text, kMaxStepLabelChars, [](char32_t) { return true; });
}

void push_history_note(std::vector<native_auth::TurnMessage>& history, std::string_view note) {
    // Keeps the note from opening the history or following another assistant message.
    if (history.empty() || std::holds_alternative<native_auth::AssistantMessage>(history.back())) return;
    history.push_back(native_auth::AssistantMessage{std::string(note), {}});
}

std::string sanitize_display_text(std::string_view text, std::size_t max_chars) {
    return copy_characters(text, max_chars, [](char32_t c) { return !is_control(c); });
}

}  // namespace assistant
