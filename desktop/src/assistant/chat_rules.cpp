/*
 * Holds the chat page's decisions apart from its drawing: labels, which actions stand under an
 * entry, when Enter sends, and bubble sizes. Marks found in the transcript are kept per revision
 * and feed the choice of actions. Input method notices become events that update the composing
 * flag before Enter is considered. Accepted requests then go to the start callback, whose errors
 * end up in the status or in the transcript.
 */
#include "assistant/chat_rules.h"

#include <algorithm>
#include <utility>

#include "assistant/transcript.h"
#include "native_auth/text_checks.h"

namespace assistant {

std::string action_steps_heading(bool working, bool english, std::size_t steps) {
    std::string heading((working ? kWorking : kActionsTaken).pick(english));
    if (steps > 0) heading += " · " + std::to_string(steps);
    return heading;
}

std::string undo_label(ChatTarget target, bool english) {
    std::string label(kUndoLastEdit.pick(english));
    label += " · ";
    label += chat_target_name(target);
    return label;
}

// Walks back from the newest entry, skipping user and resolved ones. For an unresolved error at 1
// and an unresolved answer at 2, undo is 2 and retry is 1. An error also takes the undo mark if
// that is still free, so once retry is found both are set and the walk can end.
TranscriptMarks find_transcript_marks(const Transcript& transcript) {
    TranscriptMarks marks;
    for (std::size_t i = transcript.size(); i-- > 0;) {
        const ChatItem& item = transcript[i];
        if (item.is_user || item.resolved) continue;
        if (!marks.undo_entry) marks.undo_entry = i;
        if (!marks.retry_entry && item.is_error) marks.retry_entry = i;
        if (marks.retry_entry) break;
    }
    return marks;
}

// Searches again only when the revision differs, so a change to an entry must also change the
// revision. The reference points into the panel and its marks are replaced by the next search.
const TranscriptMarks& transcript_marks(AssistantPanel& panel) {
    auto& kept = panel.kept_marks;
    if (!kept || kept->first != panel.transcript.revision())
        kept.emplace(panel.transcript.revision(), find_transcript_marks(panel.transcript));
    return kept->second;
}

MessageActions message_actions(const AssistantPanel& panel, const TranscriptMarks& marks, std::size_t entry) {
    MessageActions actions;
    const ChatItem& item = panel.transcript[entry];
    if (item.is_user) return actions;
    if (item.is_error) {
        actions.try_again = marks.retry_entry == entry && panel.retry_available && !panel.busy;
    } else {
        actions.copy = true;
    }
    // Undo may stand under a failure as well as an answer; an empty mark equals no entry.
    actions.undo = marks.undo_entry == entry && panel.undo_available && !panel.busy;
    return actions;
}

std::string_view copy_label(const AssistantPanel& panel, std::size_t entry) {
    return (panel.copied_item == entry ? kCopied : kCopy).pick(panel.english);
}

// A started composition is reported as Composition, not Started, because take_send_keys ignores
// Started and sets its flag from the text of Composition.
std::vector<ImeEvent> ime_events_of(std::span<const platform::InputMethodNotice> notices) {
    std::vector<ImeEvent> events;
    for (const platform::InputMethodNotice notice : notices) {
        switch (notice) {
            case platform::InputMethodNotice::CompositionStarted:
            case platform::InputMethodNotice::CompositionEnter:
                events.push_back(ImeEvent{ImeEventKind::Composition, std::string(kWindowComposition)});
                break;
            case platform::InputMethodNotice::CompositionEnded: events.push_back(ImeEvent{ImeEventKind::Ended, {}}); break;
        }
    }
    return events;
}

// Events are applied before the focus check, so the composing flag stays right while another field
// has the focus.
bool take_send_keys(ComposerInput& input, bool composer_focused, bool& composing) {
    bool counted_ime = false;
    for (const ImeEvent& event : input.ime) {
        switch (event.kind) {
            case ImeEventKind::Started: break;
            case ImeEventKind::Composition:
                composing = !event.text.empty();
                counted_ime = true;
                break;
            case ImeEventKind::Ended:
                composing = false;
                counted_ime = true;
                break;
        }
    }
    // An Enter that ends a composition arrives with Ended, when composing is already false;
    // counted_ime keeps that key from sending the message.
    if (!composer_focused || counted_ime || composing) return false;
    const auto plain_enter = [](const KeyEvent& key) {
        return key.enter && key.pressed && !key.repeat && !key.alt && !key.ctrl && !key.shift && !key.command;
    };
    const auto before = input.keys.size();
    // Several plain presses in one repaint are all removed but count as one send.
    std::erase_if(input.keys, plain_enter);
    return input.keys.size() != before;
}

std::string_view trimmed_message(std::string_view composer) { return native_auth::trim_white_space(composer); }

bool act_on_chat_requests(AssistantPanel& panel, const ChatRequests& requests, const StartRequest& start) {
    if (requests.retry) {
        if (auto started = start(panel, RetryTurn{}); !started) panel.status = started.error();
    }
    if (requests.undo) {
        if (auto started = start(panel, UndoEdit{}); !started) panel.status = started.error();
    }
    if (!requests.send || panel.busy) return false;
    std::string message(trimmed_message(panel.composer));
    if (message.empty()) return false;
    // The limit is in bytes, so Thai text, at three bytes a character in UTF-8, reaches it sooner
    // than English. The composer keeps its text on this path.
    if (message.size() > kMaxMessageBytes) {
        panel.status = kTooLong.pick(panel.english);
        return false;
    }
    panel.steps.clear();
    panel.transcript.push_back(ChatItem{message, {}, true, false, false});
    panel.composer.clear();
    panel.copied_item.reset();
    // The user's entry stays; a start that is refused is answered under it.
    if (auto started = start(panel, SendMessage{std::move(message)}); !started)
        append_assistant_message(panel.transcript, panel.steps, Failure{started.error()}, false);
    // True means the entry was added and the composer emptied, even when the start was refused.
    return true;
}

float message_list_height(float available_height) {
    return std::max(available_height - kComposerReserve, kMinMessageListHeight);
}

// In a column of 1000 a user's bubble may be 880 wide; at 200 the share is 176, so the floor of
// 180 applies.
float bubble_max_width(bool from_user, float column_width) {
    return from_user ? std::max(0.88f * column_width, 180.0f) : column_width;
}

// Takes off 32 for the sides: 880 leaves 848, while 120 would leave 88 and is raised to 100.
float bubble_content_width(float bubble_width) { return std::max(bubble_width - 32.0f, 100.0f); }

}  // namespace assistant
